/*
 * Checks what TError and InternalFailure show and store, by recording message boxes instead of
 * waiting for a user. A fixture test binds a TError to a window, calls Error, Warning or Question,
 * then reads the recorded box and the number left in the window's Status. The recorded list keeps
 * growing within a test, so checks that expect a single box depend on nothing having been shown
 * before. Two tests do without the fixture: one needs the application to be absent, the other
 * calls FormatMessage directly.
 */
#include <gtest/gtest.h>

#include "foundation/TError.h"
#include "support/TRecordingMessageBox.h"

namespace {

// GoogleTest builds a new fixture for each test, so boxes and Status never carry over from one
// test to the next.
class TErrorTest : public testing::Test {
protected:
    TRecordingMessageBox boxes;
    TTestApplication application;
    // Must stay below application: members are built in order of declaration, and the window is
    // given the application's address.
    TTestApplication::TTestWindow owner{&application};

    // EXPECT is used because the ASSERT macros need a function returning void. The result refers
    // into the recorder's list, so fetch it again after the list is cleared or another box is
    // shown.
    const TRecordingMessageBox::TBox& OnlyBox()
    {
        EXPECT_EQ(boxes.boxes.size(), 1u);
        return boxes.boxes.back();
    }
};

TEST_F(TErrorTest, ErrorFillsPlaceholderAndStoresNumberInOwner)
{
    TError error(&owner);
    EXPECT_EQ(error.Error(10, "take1.wav"), ID::Ok);
    const auto& box = OnlyBox();
    EXPECT_EQ(box.caption, "Sonival 1.1: Error #10");
    EXPECT_EQ(box.text, "No file \"take1.wav\" exists");
    EXPECT_EQ(box.style, MB::Ok | MB::IconExclamation);
    EXPECT_EQ(box.parent, application.MainWindow());
    // One number, two ways to read it: with an owner, the error number lives in the owner's
    // Status.
    EXPECT_EQ(owner.Status, 10);
    EXPECT_EQ(error.GetErrorNumber(), 10);
}

// The RIFF file layer's message says what failed in this program's words.
TEST_F(TErrorTest, TheWaveFileLayersMessageIsPlain)
{
    TError error(&owner);
    error.Error(30, "take1.wav");
    EXPECT_EQ(OnlyBox().caption, "Sonival 1.1: Error #30");
    EXPECT_EQ(OnlyBox().text, "Reading or writing the structure of a wave file failed: \"take1.wav\"");
}

TEST_F(TErrorTest, QuestionShowsNoNumberAndAnswersAsPressed)
{
    TError error(&owner);
    for (int answer : {ID::Yes, ID::No, ID::Cancel}) {
        // The answer has to be queued before the question is asked. Boxes pile up over the three
        // rounds, hence back() below and not OnlyBox().
        boxes.answers.push_back(answer);
        EXPECT_EQ(error.Question(102, "a.wav", MB::YesNoCancel), answer);
        EXPECT_EQ(boxes.boxes.back().caption, "Sonival 1.1: Question");
        EXPECT_EQ(boxes.boxes.back().style, MB::YesNoCancel | MB::IconQuestion);
        EXPECT_EQ(boxes.boxes.back().text, "The file \"a.wav\" has been modified.\nDo you wish to save it at this time?");
    }
    // Only errors mark the owner; a question leaves Status at 0.
    EXPECT_EQ(owner.Status, 0);
}

TEST_F(TErrorTest, WarningFillsThreePlaceholdersInOrder)
{
    TError error(&owner);
    // The style stands between the first filler and the other two, so the placeholders receive
    // "X", "-1" and the path, in that order.
    error.Warning(114, "X", MB::Ok, "-1", "/home/u/.config/Sonival.ini");
    const auto& box = OnlyBox();
    EXPECT_EQ(box.caption, "Sonival 1.1: Warning #114");
    EXPECT_EQ(box.text, "Unable to write profile entry \"X\" = \"-1\" to profile file \"/home/u/.config/Sonival.ini\".");
    EXPECT_EQ(box.style, MB::Ok | MB::IconInformation);
    EXPECT_EQ(owner.Status, 0);
}

TEST_F(TErrorTest, NumberPlaceholderTakesANumber)
{
    TError error(&owner);
    error.Warning(117, 3);
    EXPECT_EQ(OnlyBox().text, "The Waveform driver for this soundcard uses an unknown time format (wType == 3).  "
                              "Sonival cannot compute an accurate current play position.");
}

TEST_F(TErrorTest, FreeTextErrorStoresTwo)
{
    TError error(&owner);
    // Number 0 means the text itself is the message: it is shown unchanged and the caption carries
    // no number.
    error.Error(0, "The device is busy.");
    const auto& box = OnlyBox();
    EXPECT_EQ(box.caption, "Sonival 1.1: Error");
    EXPECT_EQ(box.text, "The device is busy.");
    // Storing 2 and not the 0 that was passed keeps a free-text error distinct from a Status where
    // nothing happened.
    EXPECT_EQ(owner.Status, 2);
    // Without a text nothing is shown.
    EXPECT_EQ(error.Warning(0), 0);
    // Still the one box from Error above, so the empty warning added none.
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(TErrorTest, NumberedMessageWithoutOwnerBecomesInternalFailure)
{
    TError error;
    // Message 10 is not shown; an internal failure box takes its place, and the result is 0
    // instead of a button.
    EXPECT_EQ(error.Error(10, "x.wav"), 0);
    const auto& box = OnlyBox();
    EXPECT_EQ(box.caption, "Sonival: Exception raised ");
    // rfind with position 0 matches only at the start, so this checks the opening words and leaves
    // the rest of the text open.
    EXPECT_EQ(box.text.rfind("Sorry, Internal failure \"TError::ShowMessage unable to determine Application Window.\"", 0),
              0u);
    EXPECT_EQ(box.style, MB::Ok);
    EXPECT_EQ(error.GetErrorNumber(), 10); // its own cell
    // Unnumbered messages still show, with an empty caption and no parent.
    boxes.boxes.clear();
    error.Warning(0, "plain");
    EXPECT_EQ(OnlyBox().caption, "");
    EXPECT_EQ(OnlyBox().parent, nullptr);
}

TEST_F(TErrorTest, OwnerWithoutMainWindowIsLikeNoOwner)
{
    // The owner is still there, so the number reaches its Status even though the box turns into
    // the internal failure.
    application.mainWindow = nullptr;
    TError error(&owner);
    EXPECT_EQ(error.Error(19, "x.wav"), 0);
    EXPECT_EQ(OnlyBox().caption, "Sonival: Exception raised ");
    EXPECT_EQ(owner.Status, 19);
}

TEST_F(TErrorTest, InternalFailureTexts)
{
    // An unknown reason number drops the given text, 0 shows it as it is, and 2 and 3 build a
    // sentence around it.
    InternalFailure(99, "anything");
    EXPECT_EQ(boxes.boxes.back().text, "Unknown reason");
    InternalFailure(0, "TBlockList::Empty() ReferenceCount <= 0");
    EXPECT_EQ(boxes.boxes.back().text, "TBlockList::Empty() ReferenceCount <= 0");
    InternalFailure(2, "here");
    EXPECT_NE(boxes.boxes.back().text.find("  You should save your edited files now, before proceeding."),
              std::string::npos);
    EXPECT_EQ(boxes.boxes.back().parent, application.MainWindow());
    InternalFailure(3, "Run()");
    EXPECT_EQ(boxes.boxes.back().caption, "Sonival: Exception raised ");
    EXPECT_EQ(boxes.boxes.back().text.rfind(
                  "Sorry, A \"pure-virtual\" function was called from \"Run()\"\n Please call cusrtomer support at ", 0),
              0u);
}

TEST(TErrorNoApplication, InternalFailureBeforeTheApplicationSaysUnknownReason)
{
    TRecordingMessageBox boxes;
    // Stops the test if an application exists, since reason 2 would then give its full text and
    // not the one expected below.
    ASSERT_EQ(TheApplication, nullptr);
    InternalFailure(2, "early");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Unknown reason");
    EXPECT_EQ(boxes.boxes[0].parent, nullptr);
}

TEST_F(TErrorTest, AssociateMovesTheOwnerAndItsStatus)
{
    TTestApplication::TTestWindow first{&application};
    TError error(&first);
    error.Associate(&owner);
    EXPECT_EQ(error.GetOwner(), &owner);
    error.Error(16, "f.wav");
    EXPECT_EQ(OnlyBox().caption, "Sonival 1.1: Error #16");
    EXPECT_EQ(owner.Status, 16);
    // The first window was let go before the error, so it must stay unmarked.
    EXPECT_EQ(first.Status, 0);
    EXPECT_EQ(error.GetErrorNumber(), 16);

    // Let go of every owner, nothing is marked any more.
    owner.Status = 0;
    error.Associate(nullptr);
    error.Error(16, "f.wav");
    EXPECT_EQ(owner.Status, 0);
    EXPECT_EQ(error.GetErrorNumber(), 16);

    TError other(&owner);
    // Status was set to 0 above, so the 16 can only come from this assignment: other is bound to
    // owner when it receives the value.
    other = error; // copies the owner and the cell's value
    EXPECT_EQ(owner.Status, 16);
}

TEST(FormatMessage, LimitsAndMissingArguments)
{
    // A placeholder without an argument becomes nothing, "%%" uses up no argument, the limit
    // counts the characters of the result, and a lone "%" at the end stays.
    EXPECT_EQ(FormatMessage("%s and %s", "a", {}, {}, 100), "a and ");
    EXPECT_EQ(FormatMessage("100%% %d", 7, {}, {}, 100), "100% 7");
    EXPECT_EQ(FormatMessage("%s%s%s%s", "1", "2", "3", 100), "123");
    EXPECT_EQ(FormatMessage("%s", std::string(2000, 'x'), {}, {}, 1023).size(), 1023u);
    EXPECT_EQ(FormatMessage("trailing %", {}, {}, {}, 100), "trailing %");
}

} // namespace
