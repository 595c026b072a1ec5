/*
 * Checks reading and writing of INI-style profile files through TProfileFile, and how
 * ProfileFilePath picks the folder. The file tests put exact bytes into a fresh temporary folder,
 * call TProfileFile and compare either the value read or the whole resulting file, so line ends,
 * byte order marks and untouched lines count too. Listing the folder afterwards shows whether a
 * write left anything behind. The path test changes process-wide environment variables, which its
 * fixture clears before and restores after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "platform/TProfileFile.h"
#include "support/WaveFiles.h"

namespace {

std::string ReadText(const std::string& path)
{
    const TBytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text)
{
    WriteBytes(path, TBytes(text.begin(), text.end()));
}

// Names are sorted because a directory iterator gives them in no fixed order; the callers compare
// with sorted lists.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TProfileFile, ParseIntTakesTheNumberTheTextStartsWith)
{
    const struct {
        const char* text;
        std::int64_t expected;
    } cases[] = {
        {"40", 40},   {"-1", -1},       {"+7", 7},         {"12abc", 12},  {"abc", 0},
        {"-", 0},     {"- 5", 0},       {"0x10", 0},       {"007", 7},     {"  33  ", 33},
        {"65535", 65535}, {"1 2", 1},   {"3.9", 3},        {"", 0},
        {"99999999999999999999999999", std::int64_t{1} << 40},
        {"-99999999999999999999999999", -(std::int64_t{1} << 40)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TProfileFile::ParseInt(c.text), c.expected) << '"' << c.text << '"';
}

TEST(TProfileFile, ReadFollowsPrivateProfileRules)
{
    TTempDir dir;
    const std::string path = dir.File("p.ini");
    // The first heading matches despite case and inner blanks, so x = 11 is the X that is read.
    // The later [SONIVAL.TFRAME] is the same name again and its Y stays hidden, while the Y under
    // [Other] is found.
    WriteText(path, "Stray=1\n"
                    "; a comment\r\n"
                    "  [ sonival.tframe ]  \r\n"
                    "#X=0\n"
                    "  x  =  11  \r\n"
                    "X=12\n"
                    "NoEquals\n"
                    "=orphan\n"
                    "Blank=\n"
                    "Text = a = b ; not a comment\n"
                    "[Other]\n"
                    "Y=6\n"
                    "[SONIVAL.TFRAME]\n"
                    "Y=5\n"
                    "[Broken\n"
                    "Z=9");
    const TProfileFile file(path);
    const struct {
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    } cases[] = {
        {"Sonival.TFrame", "X", "11"},      // case, blanks, CRLF; the first key wins
        {"Sonival.TFrame", "Blank", ""},    // present but empty
        {"Sonival.TFrame", "Text", "a = b ; not a comment"},
        {"Sonival.TFrame", "NoEquals", std::nullopt},
        {"Sonival.TFrame", "", std::nullopt},
        {"Sonival.TFrame", "Y", std::nullopt}, // only the first matching section counts
        {"Other", "y", "6"},
        {"Broken", "Z", "9"},               // heading without its bracket, last line without an end
        {"", "Stray", std::nullopt},        // keys before any heading belong to no section
        {"Missing", "X", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file.ReadString(c.section, c.key), c.expected) << c.section << " / " << c.key;

    EXPECT_EQ(file.ReadInt("Sonival.TFrame", "X"), 11);
    // A text without leading digits gives 0, while a blank or missing one gives no value, so a
    // caller can supply its own default only for the latter.
    EXPECT_EQ(file.ReadInt("Sonival.TFrame", "Text"), 0);
    EXPECT_EQ(file.ReadInt("Sonival.TFrame", "Blank"), std::nullopt); // blank reads as absent
    EXPECT_EQ(file.ReadInt("Sonival.TFrame", "Gone"), std::nullopt);
}

TEST(TProfileFile, ReadSkipsTheByteOrderMarkAndTakesEveryLineEnd)
{
    const std::string mark = "\xEF\xBB\xBF";
    // A heading needs its bracket first on the line, blanks aside, so the leftover bytes of half a
    // mark hide [A] and its key. CR, LF and CRLF each end a line: in [A] CR CR LF the first CR
    // ends the heading and the CRLF ends an empty line.
    const struct {
        const char* name;
        std::string content;
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    } cases[] = {
        {"mark before the first section", mark + "[A]\nK=1\n", "A", "K", "1"},
        {"mark and CRLF", mark + "[A]\r\nK=1\r\n", "a", "k", "1"},
        {"CR only", "[A]\rK=1\rL=2\r[B]\rM=3", "A", "L", "2"},
        {"CR only, last line without end", "[A]\rK=1\rL=2\r[B]\rM=3", "B", "M", "3"},
        {"mark and CR only", mark + "[A]\rK=1\r", "A", "K", "1"},
        {"mixed line ends", "[A]\r\nK=1\rL=2\n[B]\r\rM=3\r\n", "B", "M", "3"},
        {"CR before CRLF is a blank line", "[A]\r\r\nK=1\r\n", "A", "K", "1"},
        {"mark alone", mark, "A", "K", std::nullopt},
        {"half a mark is no mark", "\xEF\xBB[A]\nK=1\n", "A", "K", std::nullopt},
        {"a mark inside is part of the line", "[A]\n" + mark + "K=1\n", "A", "K", std::nullopt},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        const std::string path = dir.File("p.ini");
        WriteText(path, c.content);
        EXPECT_EQ(TProfileFile(path).ReadString(c.section, c.key), c.expected) << c.name;
    }
}

TEST(TProfileFile, UnreadableOrOddFilesReadAsEmpty)
{
    TTempDir dir;
    EXPECT_EQ(TProfileFile(dir.File("absent.ini")).ReadString("S", "K"), std::nullopt);
    EXPECT_EQ(TProfileFile(dir.Path()).ReadString("S", "K"), std::nullopt); // a folder

    // A FIFO must not block the read waiting for a writer.
    const std::string fifo = dir.File("fifo.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(TProfileFile(fifo).ReadString("S", "K"), std::nullopt);
    EXPECT_FALSE(TProfileFile(fifo).WriteString("S", "K", "1"));

    // Binary junk with NULs and stray brackets.
    TBytes junk = PatternBytes(4096);
    using namespace std::string_literals;
    // The s suffix takes the length from the literal; built from a plain char pointer the string
    // would end at the leading NUL and be empty.
    const std::string tail = "\0[S]\0\nK=1\n"s;
    junk.insert(junk.begin() + 100, tail.begin(), tail.end());
    const std::string binary = dir.File("binary.ini");
    WriteBytes(binary, junk);
    EXPECT_EQ(TProfileFile(binary).ReadString("S", "Missing"), std::nullopt);
}

TEST(TProfileFile, WriteChangesOnlyItsOwnLine)
{
    // A replace rewrites only the value, behind the key's own spelling and blanks, and drops
    // blanks after the old value. A new key goes right behind the section's last key, ahead of
    // blank lines and comments that lead to the next section. A new section is set off by one
    // blank line unless the file is empty or already ends with one. Added lines take the file's
    // first line end, or LF when it has none.
    const struct {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"replace keeps spelling and spacing", "; c\n[A]\n  Key = 5 \nK2=1\n\n[B]\nKey=7\n", "a", "KEY", "-1",
         "; c\n[A]\n  Key = -1\nK2=1\n\n[B]\nKey=7\n"},
        {"first duplicate replaced", "[A]\nK=1\nK=2\n", "A", "K", "3", "[A]\nK=3\nK=2\n"},
        {"new key after the section's last key", "[A]\nK=1\n\n; about B\n[B]\nL=2\n", "A", "N", "4",
         "[A]\nK=1\nN=4\n\n; about B\n[B]\nL=2\n"},
        {"new key under an empty heading", "[A]\n[B]\n", "A", "N", "4", "[A]\nN=4\n[B]\n"},
        {"new key in a last line without end", "[A]\nK=1", "A", "N", "4", "[A]\nK=1\nN=4\n"},
        {"new section at the end", "; only a comment", "S", "K", "1", "; only a comment\n\n[S]\nK=1\n"},
        {"new section after a blank line", "[A]\nK=1\n\n", "S", "K", "1", "[A]\nK=1\n\n[S]\nK=1\n"},
        {"empty file", "", "S", "K", "1", "[S]\nK=1\n"},
        {"CRLF file keeps CRLF", "[A]\r\nK = 1\r\n", "A", "K", "2", "[A]\r\nK = 2\r\n"},
        {"CRLF file gets CRLF lines", "[A]\r\nK=1\r\n", "A", "N", "2", "[A]\r\nK=1\r\nN=2\r\n"},
        {"CRLF last line without end", "[A]\r\nK=1", "A", "K", "2", "[A]\r\nK=2"},
        {"CR file keeps CR", "[A]\rK = 1\r[B]\r", "A", "K", "2", "[A]\rK = 2\r[B]\r"},
        {"CR file gets CR lines", "[A]\rK=1\r[B]\r", "A", "N", "2", "[A]\rK=1\rN=2\r[B]\r"},
        {"CR file gets a CR section", "[A]\rK=1", "S", "K", "1", "[A]\rK=1\r\r[S]\rK=1\r"},
        {"mixed file follows its first line end", "[A]\nK=1\r\n", "A", "N", "2", "[A]\nK=1\r\nN=2\n"},
        {"mark kept on a replace", "\xEF\xBB\xBF[A]\nK=1\n", "A", "K", "2", "\xEF\xBB\xBF[A]\nK=2\n"},
        {"mark: the first section takes the key", "\xEF\xBB\xBF[A]\r\nK=1\r\n", "A", "N", "2",
         "\xEF\xBB\xBF[A]\r\nK=1\r\nN=2\r\n"},
        {"mark kept on a new section", "\xEF\xBB\xBF[A]\nK=1\n", "S", "K", "1", "\xEF\xBB\xBF[A]\nK=1\n\n[S]\nK=1\n"},
        {"mark alone", "\xEF\xBB\xBF", "S", "K", "1", "\xEF\xBB\xBF[S]\nK=1\n"},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder, so the listing below can expect p.ini alone.
        TTempDir dir;
        const std::string path = dir.File("p.ini");
        WriteText(path, c.before);
        EXPECT_TRUE(TProfileFile(path).WriteString(c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(ReadText(path), c.after) << c.name;
        EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"p.ini"}) << c.name; // no temporary left
    }
}

TEST(TProfileFile, WriteCreatesFolderAndFile)
{
    TTempDir dir;
    const std::string path = dir.File("a/b/c/p.ini");
    const TProfileFile file(path);
    ASSERT_TRUE(file.WriteString("Sonival.TFrame", "X", "-1"));
    EXPECT_EQ(ReadText(path), "[Sonival.TFrame]\nX=-1\n");
    // The object was made before the file existed and still finds the value it wrote, under a
    // different upper and lower case.
    EXPECT_EQ(file.ReadInt("sonival.tframe", "x"), -1);
}

TEST(TProfileFile, WriteReplacesTheFileAsAWhole)
{
    TTempDir dir;
    const std::string path = dir.File("p.ini");
    WriteText(path, "[A]\nK=1\n");
    // Set by hand so that the umask of the test run has no say in the permissions compared below.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    ASSERT_TRUE(TProfileFile(path).WriteString("A", "K", "2"));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // A new file took the name (so a reader never sees half of one), with the old permissions.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadText(path), "[A]\nK=2\n");
}

TEST(TProfileFile, WriteThroughASymbolicLinkKeepsTheLink)
{
    TTempDir dir;
    const std::string real = dir.File("real.ini");
    const std::string link = dir.File("link.ini");
    WriteText(real, "[A]\nK=1\n");
    std::filesystem::create_symlink(real, link);
    // Putting a new file over the link's own name would turn the link into a plain file and leave
    // real.ini with its old text, so the write has to go to the link's target.
    ASSERT_TRUE(TProfileFile(link).WriteString("A", "K", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadText(real), "[A]\nK=2\n");
}

TEST(TProfileFile, WriteFailsCleanly)
{
    TTempDir dir;
    WriteText(dir.File("plain"), "x");
    // A folder that cannot exist: its parent is a file (this holds even for root).
    EXPECT_FALSE(TProfileFile(dir.File("plain/sub/p.ini")).WriteString("S", "K", "1"));
    // A folder in the profile's place is never replaced.
    ASSERT_TRUE(std::filesystem::create_directory(dir.File("p.ini")));
    EXPECT_FALSE(TProfileFile(dir.File("p.ini")).WriteString("S", "K", "1"));
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"p.ini", "plain"}));

    // Names and values that would not read back from one line are refused,
    // and the file stays as it was.
    const std::string path = dir.File("q.ini");
    WriteText(path, "[S]\nK=1\n");
    const TProfileFile file(path);
    // Written out, K= would split at its first equals sign, a leading blank would be trimmed, [K
    // would look like a heading, ;K like a comment, and a newline would start another line. The
    // string built with a length keeps its NUL, which a plain literal would cut off.
    const struct {
        std::string section, key, value;
    } refused[] = {
        {"S", "K\nX", "1"}, {"S", "K=", "1"},  {"S", "", "1"},   {"S", " K", "1"},     {"S", "[K", "1"},
        {"S", ";K", "1"},   {"S]", "K", "1"},  {"S\n", "K", "1"}, {"", "K", "1"},      {"S", "K", "1\n2"},
        {"S", "K", " 1"},   {"S", std::string("K\0", 2), "1"},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(file.WriteString(r.section, r.key, r.value)) << r.section << " / " << r.key << " / " << r.value;
    EXPECT_EQ(ReadText(path), "[S]\nK=1\n");
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"p.ini", "plain", "q.ini"}));
}

// Runs the path test with the three variables unset, so that the user's own settings cannot steer
// the result, and puts the environment back afterwards.
class TProfileFilePathTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : Names) {
            // The value is copied into a string before unsetenv, since the pointer from getenv may
            // not stay valid once the environment changes.
            if (const char* value = std::getenv(name))
                saved.emplace_back(name, value);
            unsetenv(name);
        }
    }
    // Unsets all three first: a variable the test set but the user did not have has no entry in
    // saved and would otherwise leak into later tests.
    void TearDown() override
    {
        for (const char* name : Names)
            unsetenv(name);
        for (const auto& [name, value] : saved)
            setenv(name.c_str(), value.c_str(), 1);
    }
    static constexpr const char* Names[] = {"SONIVAL_PROFILE_DIR", "XDG_CONFIG_HOME", "HOME"};
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(TProfileFilePathTest, FolderComesFromTheEnvironmentInOrder)
{
    // The steps add variables of higher rank while the lower ones stay set, so each result shows
    // which one wins: SONIVAL_PROFILE_DIR before XDG_CONFIG_HOME before HOME.
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(ProfileFilePath("Sonival.ini"), "/home/u/.config/Sonival.ini");
    setenv("XDG_CONFIG_HOME", "relative/conf", 1); // invalid, ignored
    EXPECT_EQ(ProfileFilePath("Sonival.ini"), "/home/u/.config/Sonival.ini");
    // The trailing slash is not doubled in the result, and no .config is added as it is under
    // HOME.
    setenv("XDG_CONFIG_HOME", "/xdg/", 1);
    EXPECT_EQ(ProfileFilePath("Sonival.ini"), "/xdg/Sonival.ini");
    setenv("SONIVAL_PROFILE_DIR", "", 1); // set but empty: not a folder
    EXPECT_EQ(ProfileFilePath("Sonival.ini"), "/xdg/Sonival.ini");
    setenv("SONIVAL_PROFILE_DIR", "/own", 1);
    EXPECT_EQ(ProfileFilePath("Sonival.ini"), "/own/Sonival.ini");
}

} // namespace
