/*
 * Starts commands through StartDetachedCommand and StartRecorder and checks what the started
 * program really received. The fixture writes a small shell script that lists its arguments in a
 * file, one to a line; a test starts the script, waits for that file and compares the lines. Since
 * the program runs detached, the file is the only word back from it. Failures are judged by the
 * returned value and by the message boxes the fixture records.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "docwindow/RecorderStart.h"
#include "platform/gui/ProgramStarter.h"
#include "shell/ShellTestApp.h"
#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"

namespace {

namespace fs = std::filesystem;

class ProgramStarterTest : public testing::Test {
protected:
    void SetUp() override
    {
        script = dir.File("record args.sh");
        output = dir.File("args.txt");
        std::ofstream file(script);
        // One argument a line, written whole under another name and then
        // renamed, so the test never reads half a file.
        file << "#!/bin/sh\n"
             << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << output << ".part'\n"
             << "mv '" << output << ".part' '" << output << "'\n";
        // Closed before a test starts the script, so that its whole text is on disk by then.
        file.close();
        fs::permissions(script, fs::perms::owner_all);
    }

    // The arguments the script received, once it has written them.
    bool WaitForArguments(std::vector<std::string>& arguments)
    {
        // The twenty seconds bound a failing run; a passing one ends within about ten milliseconds
        // of the file appearing under its final name.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(output)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream file(output);
        for (std::string line; std::getline(file, line);)
            arguments.push_back(line);
        return true;
    }

    // Adds the quotes and escapes nothing, so the text itself must hold no quote.
    std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

    // Made before the recording box, which the application would otherwise replace.
    TEditorApp& app = SharedApp();
    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestApplication::TTestWindow owner{&application};
    TTempDir dir;
    std::string script;
    std::string output;
};

TEST_F(ProgramStarterTest, StartsTheProgramWithItsArguments)
{
    // The script's name holds a space ("record args.sh"), so without the quotes it would be cut
    // into two words.
    ASSERT_TRUE(StartDetachedCommand(Quoted(script) + " one two"));
    std::vector<std::string> arguments;
    ASSERT_TRUE(WaitForArguments(arguments));
    EXPECT_EQ(arguments, (std::vector<std::string>{"one", "two"}));
}

TEST_F(ProgramStarterTest, QuotedArgumentsWithSpacesArriveWhole)
{
    ASSERT_TRUE(StartDetachedCommand(Quoted(script) + " \"take one.wav\" plain \"a  b\""));
    std::vector<std::string> arguments;
    ASSERT_TRUE(WaitForArguments(arguments));
    EXPECT_EQ(arguments, (std::vector<std::string>{"take one.wav", "plain", "a  b"}));
}

TEST_F(ProgramStarterTest, ShellCharactersArriveAsPlainText)
{
    const std::string marker = dir.File("ran");
    // Four commands a shell would run, each creating its own marker file. Cut at the spaces
    // outside quotes, the line gives nine arguments: "a;touch" stays one word, the quoted "$(touch
    // ...2)" keeps its space, and the bar and the semicolon arrive as words of their own.
    const std::string line = Quoted(script) + " a;touch " + marker + "1 \"$(touch " + marker + "2)\" | touch " +
                             marker + "3 ; touch " + marker + "4";
    ASSERT_TRUE(StartDetachedCommand(line));
    std::vector<std::string> arguments;
    ASSERT_TRUE(WaitForArguments(arguments));
    EXPECT_EQ(arguments, (std::vector<std::string>{"a;touch", marker + "1", "$(touch " + marker + "2)", "|", "touch",
                                                   marker + "3", ";", "touch", marker + "4"}));
    // The script has finished by now, and a shell would have worked through the line too; a marker
    // that exists names the construct that was run.
    for (const char* n : {"1", "2", "3", "4"})
        EXPECT_FALSE(fs::exists(marker + n)) << n;
}

TEST_F(ProgramStarterTest, AMissingProgramDoesNotStart)
{
    EXPECT_FALSE(StartDetachedCommand(dir.File("no such recorder") + " x"));
    EXPECT_FALSE(StartDetachedCommand(Quoted(dir.File("no such recorder")) + " x"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ProgramStarterTest, AnEmptyLineStartsNothing)
{
    EXPECT_FALSE(StartDetachedCommand(""));
    EXPECT_FALSE(StartDetachedCommand("   "));
    // A quoted but empty program name counts as no program, even with an argument after it.
    EXPECT_FALSE(StartDetachedCommand("\"\" x"));
}

// A recorder that does not start, or none set up, is an error the user can
// mend, never an internal failure.
TEST_F(ProgramStarterTest, ARecorderThatDoesNotStartShowsMessage46AndNoneSetShowsTheSetting)
{
    const std::string line = Quoted(dir.File("no such recorder")) + " -x";
    EXPECT_FALSE(StartRecorder(line, &owner));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Unable to start recorder application \"" + line + "\"");
    EXPECT_NE(boxes.boxes[0].caption.find("Error #46"), std::string::npos) << boxes.boxes[0].caption;

    // A line of blanks counts as no recorder set up, so the message names the setting to fill in
    // and not a program.
    EXPECT_FALSE(StartRecorder("  ", &owner));
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_NE(boxes.boxes[1].text.find("\"RecorderApplication\""), std::string::npos);
    for (const auto& box : boxes.boxes)
        EXPECT_EQ(box.caption.find("Exception"), std::string::npos) << box.caption;
}

TEST_F(ProgramStarterTest, ARecorderThatStartsShowsNothing)
{
    EXPECT_TRUE(StartRecorder(Quoted(script) + " go", &owner));
    std::vector<std::string> arguments;
    ASSERT_TRUE(WaitForArguments(arguments));
    EXPECT_EQ(arguments, std::vector<std::string>{"go"});
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
