// The editor as a user drives it: two files open in the main window, a range
// selected with the mouse and cut from one, pasted into the other, both saved.
#include <gtest/gtest.h>

#include <algorithm>

#include <QMdiArea>
#include <QTimer>
#include <QTest>

#include "ShellTestApp.h"
#include "playback/TRiffWavePlayer.h"
#include "support/AlsaCapture.h"
#include "display/TGraph.h"
#include "display/TRiffWaveDisplayEdit.h"
#include "docwindow/TWaveWindow.h"
#include "resources/Commands.h"
#include "shell/TFrame.h"
#include "support/TRecordingMessageBox.h"
#include "wave/TRiffWave.h"
#include "wave/TRiffWaveEdit.h"

namespace {

TBytes SamplesOf(const std::string& path)
{
    TRiffWave wave(path.c_str());
    TBytes out(wave.DataSize());
    wave.SetLimit(wave.SampleToTime(static_cast<std::int32_t>(wave.NumberOfSamples())));
    out.resize(static_cast<std::size_t>(std::max(0, wave.Read(out.data(), static_cast<std::int32_t>(out.size())))));
    return out;
}

void Settle()
{
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
}

TEST(EndToEnd, CutFromOneFilePasteIntoAnotherAndSave)
{
    TProfileDir profile;
    TEditorApp& app = SharedApp();
    app.InitMainWindow();
    TFrame* frame = app.Frame();
    frame->resize(1000, 700);
    frame->show();
    TRecordingMessageBox boxes; // after the application's own
    TTempDir dir;
    const TBytes aSamples = PatternBytes(8000);
    TBytes bSamples(4000);
    for (std::size_t i = 0; i < bSamples.size(); ++i)
        bSamples[i] = static_cast<unsigned char>(200 - i % 50);
    const std::string aPath = dir.File("a.wav");
    const std::string bPath = dir.File("b.wav");
    WriteBytes(aPath, WaveFileBytes({.rate = 8000}, aSamples));
    WriteBytes(bPath, WaveFileBytes({.rate = 8000}, bSamples));

    TWaveWindow* a = frame->OpenFile(aPath);
    TWaveWindow* b = frame->OpenFile(bPath);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->resize(800, 300);
    Settle();

    // Drag across the first pane of a, from a quarter to a half of its width.
    frame->Client()->setActiveSubWindow(a);
    Settle();
    TGraph* pane = a->Display()->GetPane(0);
    ASSERT_NE(pane, nullptr);
    const int y = pane->height() / 2;
    QTest::mousePress(pane, Qt::LeftButton, Qt::NoModifier, QPoint(pane->width() / 4, y));
    QTest::mouseMove(pane, QPoint(pane->width() / 3, y));
    QTest::mouseMove(pane, QPoint(pane->width() / 2, y));
    QTest::mouseRelease(pane, Qt::LeftButton, Qt::NoModifier, QPoint(pane->width() / 2, y));
    const std::int32_t start = a->Document()->TimeToSample(a->Display()->GetSelectionStart());
    const std::int32_t end = a->Document()->TimeToSample(a->Display()->GetSelectionEnd());
    ASSERT_GT(start, 1000);
    ASSERT_GT(end, start + 1000);
    ASSERT_LT(end, 8000);

    frame->DispatchCommand(CM::EditCut);
    Settle();
    EXPECT_EQ(a->Document()->NumberOfSamples(), 8000u - static_cast<unsigned>(end - start + 1));

    // Paste at the start of b.
    frame->Client()->setActiveSubWindow(b);
    Settle();
    b->Display()->SetSelection(TTime(), TTime());
    frame->DispatchCommand(CM::EditPaste);
    Settle();

    // Save both over their files, which stay as backups: nothing to ask.
    frame->DispatchCommand(CM::FileSave);
    frame->Client()->setActiveSubWindow(a);
    Settle();
    // a's samples live on in b and on the clipboard: it asks before replacing its file.
    boxes.answers = {ID::Yes};
    frame->DispatchCommand(CM::FileSave);
    Settle();

    TBytes aExpected(aSamples.begin(), aSamples.begin() + start);
    aExpected.insert(aExpected.end(), aSamples.begin() + end + 1, aSamples.end());
    TBytes bExpected(aSamples.begin() + start, aSamples.begin() + end + 1);
    bExpected.insert(bExpected.end(), bSamples.begin(), bSamples.end());
    EXPECT_TRUE(SameBytes(SamplesOf(aPath), aExpected));
    EXPECT_TRUE(SameBytes(SamplesOf(bPath), bExpected));
    EXPECT_EQ(ReadBytes(dir.File("a.bak")), WaveFileBytes({.rate = 8000}, aSamples));
    for (const auto& box : boxes.boxes)
        EXPECT_EQ(box.caption.find("Error"), std::string::npos) << box.text;

    for (QMdiSubWindow* window : frame->Client()->subWindowList())
        window->close();
    Settle();
    // Leaving the editor empties the clipboard, which ends a's document at last.
    EXPECT_TRUE(app.CanClose());
}

TEST(EndToEnd, PlayingASelectionSoundsExactlyItsSamples)
{
    // Before anything starts PortAudio in this process.
    const std::string capture = CaptureToFile();
    if (capture.empty())
        GTEST_SKIP() << "PortAudio was started in this process before the capture device was set up";
    TProfileDir profile;
    TFrame* frame = ShownFrame();
    TRecordingMessageBox boxes;
    TTempDir dir;
    TBytes samples = PatternBytes(30000);
    std::replace(samples.begin(), samples.end(), static_cast<unsigned char>(0x80), static_cast<unsigned char>(0x81));
    const std::string path = dir.File("play.wav");
    WriteBytes(path, WaveFileBytes({.rate = 11025}, samples));
    TWaveWindow* window = frame->OpenFile(path);
    ASSERT_NE(window, nullptr);
    Settle();

    // Select frames 5000 to 20000 and play them. The marker stays where the
    // user put it (the timer that moves it is held), outside the selection,
    // so the end of playing rewinds to the selection's start.
    const TTime start = window->Document()->SampleToTime(5000);
    const TTime end = window->Document()->SampleToTime(20000);
    window->Display()->SetSelection(start, end);
    window->Display()->SetPosition(start);
    frame->Client()->setActiveSubWindow(window);
    frame->PlayTimer()->stop();
    frame->DispatchCommand(CM::Play);
    ASSERT_TRUE(window->Player()->IsPlaying()) << (boxes.boxes.empty() ? "" : boxes.boxes.back().text);
    window->Display()->SetPosition(window->Document()->SampleToTime(25000));
    for (int guard = 0; guard < 200000 && !window->Player()->IsIdle(); ++guard)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(window->Player()->IsIdle());
    Settle();
    EXPECT_EQ(window->Display()->GetPosition(), start);
    frame->PlayTimer()->start();

    // The device's own silence (0x80) before and after is dropped; nothing else.
    const TBytes captured = ReadBytes(capture);
    std::size_t first = 0;
    while (first < captured.size() && captured[first] == 0x80)
        ++first;
    std::size_t last = captured.size();
    while (last > first && captured[last - 1] == 0x80)
        --last;
    const TBytes played(captured.begin() + static_cast<std::ptrdiff_t>(first),
                        captured.begin() + static_cast<std::ptrdiff_t>(last));
    EXPECT_TRUE(SameBytes(played, TBytes(samples.begin() + 5000, samples.begin() + 20000)));
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.back().text;
    window->close();
    Settle();
}

} // namespace

namespace {

// Leaving with a modified document asks about it once, by Exit or by the
// frame's close button, whatever closes after.
TEST(EndToEnd, LeavingAsksOnceAboutAModifiedDocument)
{
    for (const bool byExit : {true, false}) {
        SCOPED_TRACE(byExit ? "Exit" : "close button");
        TProfileDir profile;
        TFrame* frame = ShownFrame();
        TRecordingMessageBox boxes;
        TTempDir dir;
        const std::string path = dir.File("a.wav");
        WriteBytes(path, WaveFileBytes({.rate = 8000}, PatternBytes(8000)));
        TWaveWindow* a = frame->OpenFile(path);
        ASSERT_NE(a, nullptr);
        Settle();
        a->Display()->SetSelection(a->Document()->SampleToTime(100), a->Document()->SampleToTime(199));
        frame->DispatchCommand(CM::EditDelete);
        Settle();
        ASSERT_TRUE(a->Document()->IsModified());

        boxes.answers = {ID::No};
        if (byExit)
            frame->DispatchCommand(CM::Exit);
        else
            frame->close();
        Settle();
        EXPECT_EQ(boxes.boxes.size(), 1u);
        EXPECT_FALSE(frame->isVisible());
        EXPECT_EQ(ReadBytes(path), WaveFileBytes({.rate = 8000}, PatternBytes(8000)));
    }
}

} // namespace
