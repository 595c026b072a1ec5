#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include "WindowFixture.h"
#include "clipboard/TClipboard.h"
#include "display/TGraph.h"
#include "display/TRiffWaveDisplayEdit.h"
#include "docwindow/TWaveWindow.h"
#include "platform/TClipboardStore.h"
#include "resources/Commands.h"
#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// How many pixels of a pane show its channel's pen: the drawn waveform.
int WaveformPixels(TRiffWaveDisplayEdit& display, int channel)
{
    TGraph* pane = display.GetPane(channel);
    if (!pane)
        return 0;
    const QImage image = pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb pen = display.GetPen(channel).color().rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (pen & 0xFFFFFF);
    return count;
}

// Windows whose document is replaced under them: a new document taking the
// format of what is pasted, and an emptied document while its display scans.
class TWaveWindowDocumentTest : public TWindowFixture {
protected:
    TWaveWindow& Shown(TWaveWindow* window)
    {
        EXPECT_EQ(window->Status, 0);
        window->SetupWindow();
        window->resize(600, 300);
        window->show();
        windows.emplace_back(window);
        DeliverPosted();
        return *window;
    }

    TWaveWindow& Open(const TWaveLayout& layout, std::size_t bytes)
    {
        const std::string path = dir.File("a.wav");
        WriteBytes(path, WaveFileBytes(layout, PatternBytes(bytes)));
        return Shown(new TWaveWindow(path.c_str()));
    }

    // As File New makes one.
    TWaveWindow& New()
    {
        auto* window = new TWaveWindow(nullptr);
        if (window->Status == 0)
            window->Document()->New();
        return Shown(window);
    }

};

TEST_F(TWaveWindowDocumentTest, NewThenPasteStereoRebuildsTheDisplayWithTwoPanes)
{
    TWaveWindow& source = Open({.channels = 2, .rate = 22050, .bits = 16}, 4 * 3000);
    source.HandleCommand(CM::SelectAll);
    source.HandleCommand(CM::EditCopy);
    ASSERT_TRUE(TheClipboard.HasRecord());

    TWaveWindow& window = New();
    ASSERT_EQ(window.Document()->Format().nChannels, 1);
    EXPECT_EQ(window.Display()->GetPane(1), nullptr);
    EXPECT_EQ(window.FormatBox(302)->currentText().trimmed(), "Mono");

    window.HandleCommand(CM::EditPaste);
    DeliverPosted();

    EXPECT_EQ(window.Document()->Format().nChannels, 2);
    EXPECT_EQ(window.View()->NumberOfSamples(), 3000u);
    EXPECT_EQ(window.FormatBox(302)->currentText().trimmed(), "Stereo");
    TRiffWaveDisplayEdit& display = *window.Display();
    EXPECT_TRUE(display.isVisible());
    ASSERT_NE(display.GetPane(0), nullptr);
    ASSERT_NE(display.GetPane(1), nullptr);
    EXPECT_TRUE(display.GetPane(1)->isVisible());
    // Both panes draw the pasted frames, each across the whole pane.
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        EXPECT_GT(WaveformPixels(display, channel), display.GetPane(channel)->width());
        EXPECT_GT(display.GetPane(channel)->height(), 0);
    }
    EXPECT_EQ(display.GetPane(0)->width(), display.GetPane(1)->width());
    EXPECT_TRUE(boxes.boxes.empty());
}

// The document replaced while the display's scan is under way (a call
// from the messages the scan lets through): the old display and document go
// only once the scan is over; the window shows the empty document at once.
// The edit commands that replace the document are refused while the display
// is busy, so the call is made directly.
TEST_F(TWaveWindowDocumentTest, ReplacingTheDocumentDuringAScanWaitsForTheScan)
{
    TWaveWindow& window = Open({.channels = 2, .rate = 22050, .bits = 16}, 4 * 20000);
    TRiffWaveEdit* before = window.Document();
    QPointer<TRiffWaveDisplayEdit> scanning = window.Display();
    bool replaced = false;
    QTimer::singleShot(0, &window, [&] {
        ASSERT_TRUE(scanning->IsScanning());
        window.ReplaceDocument();
        replaced = true;
        // Still there, out of sight: its scan is up the stack.
        EXPECT_TRUE(scanning);
        EXPECT_FALSE(scanning->isVisible());
        EXPECT_NE(window.Display(), scanning.data());
    });
    scanning->Rescan();
    ASSERT_TRUE(replaced);
    DeliverPosted();

    EXPECT_FALSE(scanning);
    ASSERT_NE(window.Document(), before);
    ASSERT_NE(window.Display(), nullptr);
    EXPECT_TRUE(window.Display()->isVisible());
    EXPECT_NE(window.Display()->GetPane(1), nullptr);
    EXPECT_EQ(window.View()->NumberOfSamples(), 0u);
    EXPECT_EQ(window.Document()->Format().nChannels, 2);
    EXPECT_EQ(window.Document()->FileName(), dir.File("a.wav"));
    EXPECT_EQ(window.ShownTitle().toStdString(), "*a.wav");
    // Nothing but the flat line of an empty document.
    EXPECT_LE(WaveformPixels(*window.Display(), 0), window.Display()->GetPane(0)->width());
    EXPECT_TRUE(boxes.boxes.empty());

    // The window goes on working: a stereo paste shows in both panes.
    const std::string other = dir.File("b.wav");
    WriteBytes(other, WaveFileBytes({.channels = 2, .rate = 22050, .bits = 16}, PatternBytes(4 * 500)));
    TWaveWindow& copied = Shown(new TWaveWindow(other.c_str()));
    copied.HandleCommand(CM::SelectAll);
    copied.HandleCommand(CM::EditCopy);
    window.HandleCommand(CM::EditPaste);
    DeliverPosted();
    EXPECT_EQ(window.View()->NumberOfSamples(), 500u);
    EXPECT_GT(WaveformPixels(*window.Display(), 0), 0);
    EXPECT_GT(WaveformPixels(*window.Display(), 1), 0);
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
