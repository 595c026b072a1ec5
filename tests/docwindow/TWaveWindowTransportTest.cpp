#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMdiArea>
#include <QTest>
#include <QTimer>

#include "audio/TPortAudioOutput.h"
#include "display/TRiffWaveDisplayEdit.h"
#include "docwindow/TWaveWindow.h"
#include "playback/TRiffWavePlayer.h"
#include "resources/Commands.h"
#include "support/TRecordingMessageBox.h"
#include "support/TTestStreams.h"
#include "support/TTestWaveOutput.h"
#include "support/WaveFiles.h"
#include "wave/TRiffWaveEdit.h"

namespace {

class TWaveWindowTransportTest : public testing::Test {
protected:
    void SetUp() override
    {
        // QApplication keeps references to argc and argv, so they are static and outlive this
        // call.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object in a process, so the first test makes it and it stays
        // for the later ones.
        if (!QCoreApplication::instance())
            new QApplication(argc, argv);
        // Set before the window is built, so that the settings it reads come from the temporary
        // folder.
        setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
        const std::string path = dir.File("a.wav");
        // 8-bit mono at 10 kHz: 100 us a frame.
        WriteBytes(path, WaveFileBytes({.rate = 10000}, PatternBytes(20000)));
        window = std::make_unique<TWaveWindow>(path.c_str());
        ASSERT_EQ(window->Status, 0);
        window->SetupWindow();
        window->resize(600, 300);
    }
    void TearDown() override
    {
        // The window goes while the profile folder is still set and the fake device, declared
        // before it, still exists.
        window.reset();
        unsetenv("SONIVAL_PROFILE_DIR");
    }

    // Converts through the open document, so an expected time is rounded as the window's own times
    // are. Frames(5000) is 5000 * 100 us, half a second.
    TTime Frames(std::int32_t n) { return window->Document()->SampleToTime(n); }

    // Plays every queued buffer to its end, letting the window refill, until the device closes.
    void PlayToTheEnd()
    {
        // The guard ends the loop after 1000 rounds, so a device that never closes fails the
        // caller's checks instead of hanging the run.
        for (int guard = 0; guard < 1000 && device.IsOpen(); ++guard) {
            if (!device.Queue().empty())
                device.Finish();
            QCoreApplication::processEvents();
        }
        // Closing the device can leave events behind, and these can post others, so a few more
        // rounds run before the caller looks at the state.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    // The window is declared last: members are destroyed in reverse order, so the things it uses
    // outlive it.
    TRecordingMessageBox boxes;
    TTestApplication application;
    TTempDir dir;
    TTestWaveOutput device;
    std::unique_ptr<TWaveWindow> window;
};

TEST_F(TWaveWindowTransportTest, PlayingToTheEndRewinds)
{
    TRiffWaveDisplay* display = window->Display();
    display->SetPosition(Frames(5000));
    ASSERT_TRUE(window->HandleCommand(CM::Play));
    EXPECT_TRUE(window->Player()->IsPlaying());
    // Nothing is selected, so the play has no limit and runs to the end of the document.
    EXPECT_EQ(window->Document()->Limit(), TTime::Unbounded);
    // The marker follows the device on each tick; at the end it stands at the end.
    device.position.format = TWavePosition::Samples;
    // The device counts from the start of this play, which began at frame 5000: 5000 + 15000 =
    // 20000, the end of the document.
    device.position.value = 15000;
    window->Tick();
    EXPECT_EQ(display->GetPosition(), Frames(20000));
    PlayToTheEnd();
    EXPECT_TRUE(window->Player()->IsIdle());
    // Without a selection the rewind goes to frame 0, not back to frame 5000 where the play began.
    EXPECT_EQ(display->GetPosition(), TTime());
    EXPECT_EQ(display->GetSelectionStart(), TTime());
    EXPECT_EQ(display->GetSelectionEnd(), TTime());
}

// Between the bar's ticks the marker follows the frame the device says is
// being heard, and the bar is told only at its ticks.
TEST_F(TWaveWindowTransportTest, TheMarkerFollowsTheSoundBetweenTicks)
{
    TRiffWaveDisplay* display = window->Display();
    std::vector<TTime> told;
    display->SetPositionNotify([&told](const TTime& t) { told.push_back(t); });
    ASSERT_TRUE(window->HandleCommand(CM::Play));
    device.position.format = TWavePosition::Samples;
    // The reported position and the heard frame differ, so the checks below tell which of the two
    // the marker follows.
    device.position.value = 8000;
    device.heard = 3000;
    window->FollowTheSound();
    EXPECT_EQ(display->GetPosition(), Frames(3000));
    device.heard = 3500;
    window->FollowTheSound();
    EXPECT_EQ(display->GetPosition(), Frames(3500));
    EXPECT_TRUE(told.empty());
    window->Tick();
    ASSERT_EQ(told.size(), 1u);
    // The tick reports the heard frame 3500 as well, not the 8000 of the reported position.
    EXPECT_EQ(told.back(), Frames(3500));
    window->HandleCommand(CM::Stop);
}

// However long ago the last tick moved the marker, a play that reaches
// the end of its selection or of the document rewinds.
TEST_F(TWaveWindowTransportTest, PlayingToTheEndRewindsWhateverTheLastTickSaw)
{
    TRiffWaveDisplay* display = window->Display();
    device.position.format = TWavePosition::Samples;
    const struct {
        std::int32_t from, to; // the selection; equal: none
        std::int32_t ticked;   // frames played at the last tick
        // The selection start, or 0 when there is no selection, even though that play began at
        // 5000.
        std::int32_t rewound;
    } cases[] = {{1000, 3000, 200, 1000}, {1000, 3000, 1990, 1000}, {5000, 5000, 1000, 0}};
    // The ticks leave the marker at 1200, at 2990 (ten frames short of the selection end) and at
    // 6000. The cases share one window, so each play must be drained to idle before the next
    // begins.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticked);
        display->SetSelection(Frames(c.from), Frames(c.to));
        display->SetPosition(Frames(c.from));
        ASSERT_TRUE(window->HandleCommand(CM::Play));
        device.position.value = c.ticked;
        window->Tick();
        PlayToTheEnd();
        EXPECT_TRUE(window->Player()->IsIdle());
        EXPECT_EQ(display->GetPosition(), Frames(c.rewound));
    }
}

TEST_F(TWaveWindowTransportTest, StopRewindsOnlyFromOutsideTheSelection)
{
    TRiffWaveDisplay* display = window->Display();
    const struct {
        std::int32_t played; // frames the device says it played
        bool rewinds;
    } cases[] = {{500, false}, {1500, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.played);
        display->SetSelection(Frames(1000), Frames(3000));
        display->SetPosition(Frames(1000));
        ASSERT_TRUE(window->HandleCommand(CM::Play));
        // With a selection, the play is limited to the selection's end.
        EXPECT_EQ(window->Document()->Limit(), Frames(3000));
        // A marker moved outside the selection (by the user) rewinds; one inside stays.
        display->SetPosition(c.rewinds ? Frames(4000) : Frames(1000 + c.played));
        // Stop must come before the drain: a play left to run on to frame 3000 would rewind in
        // both cases. Stopped at 1500, inside 1000 to 3000, the marker stays; stopped at 4000 it
        // goes back to 1000.
        window->HandleCommand(CM::Stop);
        PlayToTheEnd();
        EXPECT_TRUE(window->Player()->IsIdle());
        EXPECT_EQ(display->GetPosition(), c.rewinds ? Frames(1000) : Frames(1000 + c.played));
    }
}

TEST_F(TWaveWindowTransportTest, BeginningAndEnd)
{
    TRiffWaveDisplay* display = window->Display();
    window->HandleCommand(CM::End);
    EXPECT_EQ(display->GetPosition(), Frames(20000));
    // Without a selection, End also moves the selection start to the end of the document.
    EXPECT_EQ(display->GetSelectionStart(), Frames(20000));
    window->HandleCommand(CM::Beginning);
    EXPECT_EQ(display->GetPosition(), TTime());
    display->SetSelection(Frames(100), Frames(200));
    // With a selection, End and Beginning go to its two ends, 200 and 100, instead of those of the
    // document.
    window->HandleCommand(CM::End);
    EXPECT_EQ(display->GetPosition(), Frames(200));
    window->HandleCommand(CM::Beginning);
    EXPECT_EQ(display->GetPosition(), Frames(100));
    EXPECT_EQ(window->Document()->Limit(), Frames(200));
}

// Space: Play when idle, Stop while playing.
TEST_F(TWaveWindowTransportTest, PlayStopTogglesPlaying)
{
    ASSERT_TRUE(window->HandleCommand(CM::PlayStop));
    EXPECT_TRUE(window->Player()->IsPlaying());
    ASSERT_TRUE(window->HandleCommand(CM::PlayStop));
    // Playing ends at once, but the player is idle only after the queued buffers have come back
    // and the device has closed.
    EXPECT_FALSE(window->Player()->IsPlaying());
    PlayToTheEnd();
    EXPECT_TRUE(window->Player()->IsIdle());
    ASSERT_TRUE(window->HandleCommand(CM::PlayStop));
    EXPECT_TRUE(window->Player()->IsPlaying());
    window->HandleCommand(CM::Stop);
    PlayToTheEnd();
}

TEST_F(TWaveWindowTransportTest, EditsWaitWhilePlaying)
{
    ASSERT_TRUE(window->HandleCommand(CM::Play));
    window->Display()->SetSelection(Frames(0), Frames(99));
    window->HandleCommand(CM::EditDelete);
    // A delete sent during the play leaves the document as it was; the command has to be sent
    // again once the player is idle.
    EXPECT_EQ(window->Document()->NumberOfSamples(), 20000u);
    window->HandleCommand(CM::Stop);
    PlayToTheEnd();
    window->HandleCommand(CM::EditDelete);
    // The selection includes both its ends, so frames 0 to 99 are 100 frames: 20000 - 100 = 19900.
    EXPECT_EQ(window->Document()->NumberOfSamples(), 19900u);
}

TEST_F(TWaveWindowTransportTest, SelectDriverAndRecord)
{
    device.devices = {"First", "Second"};
    // Pick the second device in the modal dialog.
    QTimer::singleShot(0, [] {
        // This runs inside the dialog's own event loop, because the SelectDriver command below
        // does not return until the dialog is closed.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) {
                if (auto* list = dialog->findChild<QComboBox*>())
                    list->setCurrentIndex(1);
                // Accepted even if no list was found, so that a missing list fails the DeviceId
                // check instead of leaving the dialog open for good.
                dialog->accept();
            }
        }
    });
    window->HandleCommand(CM::SelectDriver);
    EXPECT_EQ(window->DeviceId(), 1);

    setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
    const std::string ini = "[Sonival.TWaveWindow]\nRecorderApplication=" + dir.File("no-such-recorder") + " --now\n";
    WriteBytes(dir.File("Sonival.ini"), TBytes(ini.begin(), ini.end()));
    // Built after the ini file is written, so that this window finds the recorder entry, which
    // names a program that does not exist.
    TWaveWindow other(dir.File("a.wav").c_str());
    other.SetupWindow();
    // Boxes from opening the windows are dropped, so the one checked below comes from the Record
    // command.
    boxes.boxes.clear();
    other.HandleCommand(CM::Record);
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_NE(boxes.boxes.back().text.find("Unable to start recorder application"), std::string::npos);
}

} // namespace

namespace {

TEST_F(TWaveWindowTransportTest, FastForwardEndsWithItsPlay)
{
    QComboBox* mode = window->FormatBox(303);
    ASSERT_NE(mode, nullptr);
    ASSERT_TRUE(window->HandleCommand(CM::FastForward));
    EXPECT_EQ(window->Document()->PlayMode(), TRiffWave::FastForward);
    // The box follows the document's play mode: index 1 during fast forward, back to 0 when the
    // play ends.
    EXPECT_EQ(mode->currentIndex(), 1);
    PlayToTheEnd();
    EXPECT_TRUE(window->Player()->IsIdle());
    EXPECT_EQ(window->Document()->PlayMode(), TRiffWave::Normal);
    EXPECT_EQ(mode->currentIndex(), 0);
    // A save afterwards asks nothing about fast forward and keeps every sample.
    boxes.boxes.clear();
    ASSERT_EQ(window->SaveTo(dir.File("out.wav"), false), 1);
    EXPECT_TRUE(boxes.boxes.empty());
    // Byte for byte the file that SetUp wrote, so the fast-forward play has changed neither
    // samples nor format.
    EXPECT_EQ(ReadBytes(dir.File("out.wav")), WaveFileBytes({.rate = 10000}, PatternBytes(20000)));
}

TEST_F(TWaveWindowTransportTest, PlayingResumedAfterASaveGoesOnWhereItWas)
{
    // Small buffers, so that most of the document is read after the pause.
    const std::string ini = "[Sonival.TRiffWavePlayer]\nDataBufferSize=1\n";
    WriteBytes(dir.File("Sonival.ini"), TBytes(ini.begin(), ini.end()));
    // The window from SetUp was opened before the ini file existed, so it is replaced by one built
    // with the small buffer size.
    window.reset();
    window = std::make_unique<TWaveWindow>(dir.File("a.wav").c_str());
    window->SetupWindow();
    // After this delete, document frame 0 is frame 100 of the file on disk. The save during the
    // pause makes it frame 0 of the new file, so a play that kept its old file offset would resume
    // 100 frames off.
    window->Display()->SetSelection(Frames(0), Frames(99));
    window->HandleCommand(CM::EditDelete);
    // The selection is cleared so that the play runs through the whole document.
    window->Display()->SetSelection(TTime(), TTime());

    TBytes heard;
    std::size_t seen = 0;
    // Appends the data of the buffers written since the last call. It must run before the next
    // Finish, because a finished buffer may be refilled and its old bytes lost.
    auto record = [&] {
        for (; seen < device.calls.size(); ++seen) {
            const auto& call = device.calls[seen];
            if (call.name == "Write")
                heard.insert(heard.end(), call.header->data, call.header->data + call.header->length);
        }
    };
    ASSERT_TRUE(window->HandleCommand(CM::Play));
    record();
    device.Finish();
    QCoreApplication::processEvents();
    record();
    window->HandleCommand(CM::Pause);
    ASSERT_TRUE(window->Player()->IsPaused());
    ASSERT_EQ(window->SaveTo(dir.File("a.wav"), false), 1);
    // A second Pause resumes the play.
    window->HandleCommand(CM::Pause);
    // The same drain as PlayToTheEnd, but with each buffer's bytes recorded before it is finished.
    for (int guard = 0; guard < 1000 && device.IsOpen(); ++guard) {
        record();
        if (!device.Queue().empty())
            device.Finish();
        QCoreApplication::processEvents();
    }
    record();
    const TBytes all = PatternBytes(20000);
    // One byte is one frame here, so the 19900 bytes after the deleted 100 must arrive in order,
    // with no gap or repeat at the pause.
    EXPECT_TRUE(SameBytes(heard, TBytes(all.begin() + 100, all.end())));
}

// An output device whose open hangs holds up nothing: the window draws and
// opens the device ahead, the user's play and keys are handled at once, and
// the play is reported when the device is not open in time.
TEST_F(TWaveWindowTransportTest, ADeviceThatHangsOnOpenHoldsUpNothing)
{
    auto streams = std::make_shared<TTestStreams>();
    streams->Hold();
    streams->SetPatience(std::chrono::milliseconds(0));
    TPortAudioOutput output(streams);
    TWaveOutService* previous = SetWaveOutService(&output);
    const auto until = [](const std::function<bool()>& condition) {
        for (int guard = 0; guard < 20000 && !condition(); ++guard)
            QTest::qWait(1);
        return condition();
    };

    // Shown in a frame's area and active, the window opens the device ahead
    // with its first picture.
    QMdiArea area;
    area.resize(800, 500);
    area.addSubWindow(window.get());
    area.show();
    window->show();
    area.setActiveSubWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    ASSERT_TRUE(until([&] { return window->Display()->FirstPictureShown(); }));
    EXPECT_TRUE(output.HasKept());
    // A command given meanwhile does its work now, not once the device has opened.
    ASSERT_TRUE(window->HandleCommand(CM::End));
    EXPECT_EQ(window->Display()->GetPosition(), Frames(20000));
    ASSERT_TRUE(window->HandleCommand(CM::Beginning));
    EXPECT_EQ(window->Display()->GetPosition(), TTime());

    ASSERT_TRUE(window->HandleCommand(CM::Play));
    ASSERT_TRUE(until([&] { return window->Player()->IsIdle(); }));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes.back().text, "The output device failed.");
    EXPECT_EQ(streams->Opened(), 0u);

    window.reset();
    SetWaveOutService(previous);
    streams->Release();
}

} // namespace
