/*
 * Checks how settings are read from and written to an ini profile, by comparing returned values,
 * whole file contents and the message boxes shown. The profile functions follow
 * SONIVAL_PROFILE_DIR and ApplicationName as they stand at the call, so a test redirects them by
 * changing either one, even midway. A read of missing or damaged data quietly gives the default,
 * held within the bounds for integers. A failed write returns false, keeps what was there and
 * reports through the shared ProfileError object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "foundation/Profile.h"
#include "foundation/TError.h"
#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"

namespace {

// The bytes are taken as they are, so line ends and a missing final newline count in the
// comparisons.
std::string ReadText(const std::string& path)
{
    const TBytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text)
{
    WriteBytes(path, TBytes(text.begin(), text.end()));
}

// Every test reads and writes a profile in a folder of its own.
class ProfileTest : public testing::Test {
protected:
    ProfileTest()
    {
        // The value from outside is kept as an optional, so that a variable that was not set can
        // be told from one set to blank and is unset again afterwards.
        if (const char* value = std::getenv("SONIVAL_PROFILE_DIR"))
            savedDir = value;
        setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
    }
    ~ProfileTest() override
    {
        if (savedDir)
            setenv("SONIVAL_PROFILE_DIR", savedDir->c_str(), 1);
        else
            unsetenv("SONIVAL_PROFILE_DIR");
        // The error object outlives the test, so it must let go of the main window before the
        // application member is destroyed.
        ProfileError().Associate(nullptr);
    }

    std::string Ini() const { return dir.File("Sonival.ini"); }

    TTempDir dir;
    std::optional<std::string> savedDir;
    TRecordingMessageBox boxes;
    TTestApplication application;
};

TEST_F(ProfileTest, ReadIntClampsStoredValuesAndDefaults)
{
    // Values from 32768 to 65535 wrap to 16 bits before they are clamped: 40000 - 65536 = -25536,
    // which the bounds 10..100 raise to 10. Beyond that range plain wrapping does not apply:
    // -99999999 would wrap to 7937 and be clamped to 100, but the result has to be the lower
    // bound, -100.
    const struct {
        std::optional<const char*> stored; // nothing: the key is absent
        std::int16_t defaultValue, lower, upper, expected;
    } cases[] = {
        {std::nullopt, 40, 20, 255, 40},
        {"300", 40, 20, 255, 255},
        {"5", 40, 20, 255, 20},
        {std::nullopt, -32768, -1, 640, -1}, // a default outside the bounds is clamped too
        {std::nullopt, 0, 1, 0, 1},          // crossed bounds: lower wins
        {"-5", 0, 1, 0, 1},
        {"100", 0, 1, 0, 1},
        {"-1", 0, -32768, 32767, -1},        // a leading minus reads as negative
        {"-300", 0, -200, 200, -200},
        {"32767", 0, -32768, 32767, 32767},
        {"-32768", 0, -32768, 32767, -32768},
        {"40000", 7, 10, 100, 10},           // above 32767 reads as negative, raised to lower
        {"40000", 7, -32768, 32767, -25536},
        {"65535", 7, -32768, 32767, -1},
        {"99999999999999999999", 7, 10, 100, 10},
        {"-99999999", 7, -100, 100, -100},
        {"12abc", 7, 0, 100, 12},
        {"abc", 7, 3, 100, 3},               // present but no number reads as 0
        {"", 7, 0, 100, 7},                  // blank reads as absent
        {" 33 ", 7, 0, 100, 33},
    };
    for (const auto& c : cases) {
        // The file is rewritten or removed for each case, so no value carries over. An absent key
        // is tried here without a file at all.
        if (c.stored)
            WriteText(Ini(), std::string("[Sonival.TWaveWindow]\nKey=") + *c.stored + "\n");
        else
            std::filesystem::remove(Ini());
        EXPECT_EQ(ReadProfileInt("TWaveWindow", "Key", c.defaultValue, c.lower, c.upper), c.expected)
            << (c.stored ? *c.stored : "(absent)") << " default " << c.defaultValue << " bounds " << c.lower << ".."
            << c.upper;
    }
    // Neither clamping nor unreadable numbers bring up a message.
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ProfileTest, AbsentFileSectionOrKeyGivesTheDefault)
{
    EXPECT_EQ(ReadProfileInt("TFrame", "X", 17, 0, 100), 17);
    EXPECT_EQ(ReadProfileString("TWaveWindow", "RecorderApplication", "rec"), "rec");
    EXPECT_FALSE(std::filesystem::exists(Ini())); // reads never make the file
    // X is present twice, but under another class and under a heading without the application
    // name, so the lookup in Sonival.TFrame still misses it.
    WriteText(Ini(), "[Sonival.TOther]\nX=1\n[TFrame]\nX=2\n[Sonival.TFrame]\nY=3\n");
    EXPECT_EQ(ReadProfileInt("TFrame", "X", 17, 0, 100), 17);
    EXPECT_EQ(ReadProfileString("TFrame", "X", "d"), "d");
    EXPECT_EQ(ReadProfileInt("TFrame", "y", 17, 0, 100), 3); // key names compare case-insensitively
}

TEST_F(ProfileTest, SectionIsTheFullNameFileNameTheFirstEightLetters)
{
    // SonivalPro has ten letters, so its file name is cut to SonivalP while its section keeps the
    // full name. Sonivals has exactly eight and is not cut. Programs that agree in the first eight
    // letters thus share a file but not their sections.
    const struct {
        const char* applicationName;
        const char* fileName;
        const char* section;
    } cases[] = {
        {"Sonival", "Sonival.ini", "Sonival.TFrame"},
        {"Sonivals", "Sonivals.ini", "Sonivals.TFrame"},
        {"SonivalPro", "SonivalP.ini", "SonivalPro.TFrame"},
        {"Abc", "Abc.ini", "Abc.TFrame"},
    };
    for (const auto& c : cases) {
        // The name is looked up at each call, so changing it here is enough to switch to another
        // file and section.
        ApplicationName = c.applicationName;
        EXPECT_EQ(ProfileFileName(), c.fileName);
        EXPECT_EQ(ProfileSectionName("TFrame"), c.section);
        ASSERT_TRUE(WriteProfileInt("TFrame", "X", -1));
        // A write without an existing file makes one that holds just the heading and the entry,
        // with no blank line before them.
        EXPECT_EQ(ReadText(dir.File(c.fileName)), std::string("[") + c.section + "]\nX=-1\n") << c.applicationName;
        EXPECT_EQ(ReadProfileInt("TFrame", "X", 0, -100, 100), -1);
    }
}

TEST_F(ProfileTest, WrittenValuesReadBack)
{
    for (const std::int16_t value : {std::int16_t{-32768}, std::int16_t{-1}, std::int16_t{0}, std::int16_t{640},
                                     std::int16_t{32767}}) {
        ASSERT_TRUE(WriteProfileInt("TFrame", "W", value));
        EXPECT_EQ(ReadProfileInt("TFrame", "W", 1, -32768, 32767), value);
        // Integers are stored as plain decimal text, so the string reader sees the same digits and
        // sign.
        EXPECT_EQ(ReadProfileString("TFrame", "W", ""), std::to_string(value));
    }
    // Five writes to one key leave one line with the last value, so entries are replaced and not
    // added.
    EXPECT_EQ(ReadText(Ini()), "[Sonival.TFrame]\nW=32767\n");
}

TEST_F(ProfileTest, NothingIsCached)
{
    WriteText(Ini(), "[Sonival.TFrame]\nH=10\n");
    EXPECT_EQ(ReadProfileInt("TFrame", "H", 0, 0, 1000), 10);
    // The file is changed behind the profile functions' back, as by a hand edit, and the next read
    // must see it.
    WriteText(Ini(), "[Sonival.TFrame]\nH=20\n");
    EXPECT_EQ(ReadProfileInt("TFrame", "H", 0, 0, 1000), 20);
    std::filesystem::remove(Ini());
    EXPECT_EQ(ReadProfileInt("TFrame", "H", 0, 0, 1000), 0);
}

TEST_F(ProfileTest, StringsReadUpTo254Characters)
{
    const std::string text300(300, 'r');
    const std::string text254(254, 's');
    WriteText(Ini(), "[Sonival.TWaveWindow]\nLong=" + text300 + "\nExact=" + text254 + "\nEmpty=\nPadded =  a b  \n");
    // The value is cut to its first 254 characters without a warning; the last 46 of the 300 are
    // dropped.
    EXPECT_EQ(ReadProfileString("TWaveWindow", "Long", ""), text300.substr(0, 254));
    EXPECT_EQ(ReadProfileString("TWaveWindow", "Exact", ""), text254);
    // ReadProfileInt differs here: it takes a blank value as absent and gives the default.
    EXPECT_EQ(ReadProfileString("TWaveWindow", "Empty", "default"), ""); // present, so not the default
    // Spaces around the key and around the value are dropped, but those inside the value stay.
    EXPECT_EQ(ReadProfileString("TWaveWindow", "Padded", ""), "a b");
    // The limit holds for a default as well, so a caller can get back less than it passed in.
    EXPECT_EQ(ReadProfileString("TWaveWindow", "Absent", text300), text300.substr(0, 254));

    // The cut never splits a multi-byte character.
    const std::string accented = std::string(253, 'x') + "\xC3\xA9" + "tail";
    WriteText(Ini(), "[Sonival.TWaveWindow]\nRecorderApplication=" + accented + "\n");
    // The two-byte character takes bytes 254 and 255. A cut after 254 would keep half of it, so
    // the whole character is left out and 253 bytes remain.
    EXPECT_EQ(ReadProfileString("TWaveWindow", "RecorderApplication", ""), std::string(253, 'x'));
}

TEST_F(ProfileTest, DamagedOrBinaryProfileReadsAsDefaults)
{
    TBytes junk = PatternBytes(8192);
    // Without a '[' the pattern cannot form a section heading by chance.
    std::replace(junk.begin(), junk.end(), static_cast<unsigned char>('['), static_cast<unsigned char>(0));
    const struct {
        const char* name;
        TBytes bytes;
    } files[] = {
        {"binary", junk},
        {"truncated heading", {'[', 'S', 'o', 'n', 'i', 'v', 'a', 'l', '.', 'T', 'F'}},
        {"NUL in the heading", {'[', 'S', 'o', 'n', 'i', 'v', 'a', 'l', 0, '.', 'T', 'F', 'r', 'a', 'm', 'e', ']',
                                '\n', 'X', '=', '9', '\n'}},
    };
    for (const auto& f : files) {
        WriteBytes(Ini(), f.bytes);
        EXPECT_EQ(ReadProfileInt("TFrame", "X", 50, 0, 10), 10) << f.name; // still clamped
        EXPECT_EQ(ReadProfileInt("TFrame", "X", 5, 0, 10), 5) << f.name;
        EXPECT_EQ(ReadProfileString("TFrame", "X", "d"), "d") << f.name;
    }
    // A folder in the file's place reads as defaults too.
    std::filesystem::remove(Ini());
    std::filesystem::create_directory(Ini());
    // The default -5 is raised to the lower bound 0, as it would be with no file.
    EXPECT_EQ(ReadProfileInt("TFrame", "X", -5, 0, 10), 0);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ProfileTest, WriteKeepsEverythingElse)
{
    const std::string before = "; Sonival settings, edited by hand\r\n"
                               "[Sonival.TWaveWindow]\r\n"
                               "RecorderApplication = arecord -f cd  ; keep this\r\n"
                               "\r\n"
                               "[sonival.tframe]\r\n"
                               "  x = 12\r\n"
                               "KeepTiled=1\r\n"
                               "[Sonival.TFrame]\r\n"
                               "X=99\r\n"
                               "# trailing comment";
    WriteText(Ini(), before);
    // Section and key names match in any case, and the first matching section wins. The line under
    // [sonival.tframe] gets the new value but keeps its indent, spacing and spelling, and X=99 in
    // the later section of the same name stays.
    ASSERT_TRUE(WriteProfileInt("TFrame", "X", -3));
    // A new key goes after the last entry of that same first section, with the CRLF line end the
    // file already uses.
    ASSERT_TRUE(WriteProfileInt("TFrame", "W", 640));
    // A new section goes to the end of the file. The last line has no line end, so it is given one
    // first; otherwise the heading would become part of the comment.
    ASSERT_TRUE(WriteProfileInt("TRiffWaveEdit", "DeleteOldFile", 0));
    EXPECT_EQ(ReadText(Ini()), "; Sonival settings, edited by hand\r\n"
                               "[Sonival.TWaveWindow]\r\n"
                               "RecorderApplication = arecord -f cd  ; keep this\r\n"
                               "\r\n"
                               "[sonival.tframe]\r\n"
                               "  x = -3\r\n"
                               "KeepTiled=1\r\n"
                               "W=640\r\n"
                               "[Sonival.TFrame]\r\n"
                               "X=99\r\n"
                               "# trailing comment\r\n"
                               "\r\n"
                               "[Sonival.TRiffWaveEdit]\r\n"
                               "DeleteOldFile=0\r\n");
    // Reading picks the same first section as writing, so it finds -3 and not 99.
    EXPECT_EQ(ReadProfileInt("TFrame", "X", 0, -100, 100), -3);
    const std::vector<std::string> expected{"Sonival.ini"};
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, expected); // no temporary file left beside it
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ProfileTest, WriteReplacesTheWholeFile)
{
    WriteText(Ini(), "[Sonival.TFrame]\nX=1\n; padding that a partial write would cut\n");
    // A reader that opened the old profile still sees all of it; the name
    // then leads to the complete new one.
    std::ifstream old(Ini(), std::ios::binary);
    // The new profile takes over the name as a file of its own. Writing into the old file would
    // change or cut the text under the stream opened above.
    ASSERT_TRUE(WriteProfileInt("TFrame", "X", 2));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}),
              "[Sonival.TFrame]\nX=1\n; padding that a partial write would cut\n");
    EXPECT_EQ(ReadText(Ini()), "[Sonival.TFrame]\nX=2\n; padding that a partial write would cut\n");
}

TEST_F(ProfileTest, WriteCreatesTheFolder)
{
    // Neither folder exists yet, so the write has to make both levels.
    const std::string folder = dir.File("new/config");
    setenv("SONIVAL_PROFILE_DIR", folder.c_str(), 1);
    ASSERT_TRUE(WriteProfileInt("TFrame", "Y", -1));
    EXPECT_EQ(ReadText(folder + "/Sonival.ini"), "[Sonival.TFrame]\nY=-1\n");
}

TEST_F(ProfileTest, FailedWriteWarns114WithTheThreeTexts)
{
    WriteText(dir.File("file"), "x");
    const std::string folder = dir.File("file/sub"); // cannot be made: its parent is a file
    setenv("SONIVAL_PROFILE_DIR", folder.c_str(), 1);
    // The failure reaches the caller as false and the user as exactly one box.
    EXPECT_FALSE(WriteProfileInt("TFrame", "X", -1));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const auto& box = boxes.boxes[0];
    EXPECT_EQ(box.caption, "Sonival 1.1: Warning #114");
    // The texts fill the message in the order key, value, full path of the file.
    EXPECT_EQ(box.text, "Unable to write profile entry \"X\" = \"-1\" to profile file \"" + folder + "/Sonival.ini\".");
    EXPECT_EQ(box.style, MB::Ok | MB::IconInformation);
    EXPECT_EQ(box.parent, application.MainWindow());
    // The failed write gives the error object the main window as its owner, and it stays
    // associated after the call.
    EXPECT_EQ(ProfileError().GetOwner(), application.MainWindow());
    EXPECT_EQ(application.MainWindow()->Status, 0); // a warning stores nothing

    // The profile is still read, as defaults.
    EXPECT_EQ(ReadProfileInt("TFrame", "X", 4, 0, 10), 4);
}

TEST_F(ProfileTest, FailedWriteKeepsTheOldProfile)
{
    std::filesystem::create_directory(dir.File("locked"));
    setenv("SONIVAL_PROFILE_DIR", dir.File("locked").c_str(), 1);
    // A profile that cannot be read is never replaced by one that lost its content.
    std::filesystem::create_directory(dir.File("locked/Sonival.ini"));
    // A file inside the folder shows whether the write removed or replaced it.
    WriteText(dir.File("locked/Sonival.ini/keep"), "k");
    EXPECT_FALSE(WriteProfileInt("TFrame", "X", 1));
    EXPECT_EQ(ReadText(dir.File("locked/Sonival.ini/keep")), "k");
    // The folder in the profile's place is the one entry left, so the failed write leaves no
    // temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("locked")), {}), 1);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(ProfileTest, BlankApplicationNameTakesTheMainWindowsTitle)
{
    ApplicationName.clear();
    // A read is enough to fill in a blank name, and the result stays in ApplicationName for later
    // calls.
    EXPECT_EQ(ReadProfileInt("TFrame", "X", 5, 0, 10), 5);
    EXPECT_EQ(ApplicationName, "Sonival 1.1");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ProfileTest, BlankApplicationNameWithoutMainWindowWarns110AndGoesOnWithABlank)
{
    // An earlier failed write left the error object with a main window that is gone since.
    WriteText(dir.File("file"), "x");
    setenv("SONIVAL_PROFILE_DIR", dir.File("file/sub").c_str(), 1);
    {
        // Lives only within this block, so its main window is gone when the read below has to
        // report.
        TTestApplication earlier;
        EXPECT_FALSE(WriteProfileInt("TFrame", "X", 1));
    }
    setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
    // Drops the box of the failed write, so that the counts below concern the read alone.
    boxes.boxes.clear();

    application.mainWindow = nullptr;
    ApplicationName.clear();
    // With the name reduced to a single space, both the file name and the section heading begin
    // with that space.
    WriteText(dir.File(" .ini"), "[ .TFrame]\nX=7\n");
    EXPECT_EQ(ReadProfileInt("TFrame", "X", 5, 0, 10), 7);
    EXPECT_EQ(ApplicationName, " ");
    // The error object has no owner, so the report is an internal failure.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The caption begins with the application name, which is still empty at this point; the space
    // is stored only after the report.
    EXPECT_EQ(boxes.boxes[0].caption, ": Exception raised ");
    // Finding the text at position 0 is a prefix check; what follows it in the box is left open.
    EXPECT_EQ(boxes.boxes[0].text.rfind("Sorry, Internal failure \"TError::ShowMessage unable to determine "
                                        "Application Window.\"",
                                        0),
              0u);
    EXPECT_EQ(boxes.boxes[0].parent, nullptr);

    // Once named, later reads do not warn again.
    EXPECT_EQ(ReadProfileInt("TFrame", "X", 5, 0, 10), 7);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

// A plain TEST, because the fixture would create the application whose absence is tested here.
TEST(ProfileNoApplication, FailedWriteBeforeTheApplicationIsAnInternalFailure)
{
    TTempDir dir;
    TRecordingMessageBox boxes;
    ASSERT_EQ(TheApplication, nullptr);
    // No fixture puts the name back, so the test saves and restores it for the tests that follow.
    const std::string savedName = ApplicationName;
    ApplicationName = "Sonival";
    WriteText(dir.File("file"), "x");
    setenv("SONIVAL_PROFILE_DIR", dir.File("file/sub").c_str(), 1);
    EXPECT_FALSE(WriteProfileInt("TFrame", "X", 1));
    unsetenv("SONIVAL_PROFILE_DIR");
    ApplicationName = savedName;
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Sonival: Exception raised ");
    // Without an application there is no main window to associate, so the error object stays
    // without an owner.
    EXPECT_EQ(ProfileError().GetOwner(), nullptr);
}

} // namespace
