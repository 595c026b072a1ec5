/*
 * Checks a TWaveWindow as a whole: what its format bar shows, how it reports a file it can't open,
 * how it follows a format change, which settings it reads, how small it gets and what outlives it.
 * The fixture points the profile directory at a temporary one, where Make writes wave files and
 * Settings the ini file, so a test prepares its files first and builds the window afterwards.
 * Message boxes are recorded in boxes rather than answered by a user. SetupWindow comes before a
 * test looks at the bar or the display.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include "clipboard/TClipboard.h"
#include "display/TRiffWaveDisplayEdit.h"
#include "docwindow/TWaveWindow.h"
#include "support/DialogLayoutChecks.h"
#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// QApplication keeps a reference to argc and uses argv for as long as it lives, hence the statics.
// It is created once and never deleted, so later tests in the same process find it through
// instance().
void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

class TWaveWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        // Set before a test builds its window, so that settings come from the temporary directory
        // and not from the user's own profile.
        setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
    }
    void TearDown() override { unsetenv("SONIVAL_PROFILE_DIR"); }

    // The size is in bytes of sample data, not frames: 400 bytes are 400 frames in 8-bit mono but
    // 100 in 16-bit stereo.
    std::string Make(const std::string& name, const TWaveLayout& layout, std::size_t bytes)
    {
        const std::string path = dir.File(name);
        WriteBytes(path, WaveFileBytes(layout, PatternBytes(bytes)));
        return path;
    }

    // Replaces the whole ini file, so a second call would drop what the first one wrote.
    void Settings(const std::string& text)
    {
        WriteBytes(dir.File("Sonival.ini"), TBytes(text.begin(), text.end()));
    }

    // Trims the outer blanks only; a doubled space inside the text would still make a comparison
    // fail.
    QString BoxText(TWaveWindow& window, int id) { return window.FormatBox(id)->currentText().trimmed(); }

    TRecordingMessageBox boxes;
    TTestApplication application;
    TTempDir dir;
};

TEST_F(TWaveWindowTest, FormatBarShowsTheFormat)
{
    // Tag 3 is the wave format's number for floating-point samples, which is why its 32 bits read
    // "32 float" and not "32 bits".
    const struct {
        TWaveLayout layout;
        const char* bits;
        const char* rate;
        const char* channels;
    } cases[] = {
        {{.channels = 1, .rate = 11025, .bits = 8}, "8 bits", "11.025 kHz", "Mono"},
        {{.channels = 2, .rate = 44100, .bits = 16}, "16 bits", "44.1 kHz", "Stereo"},
        {{.channels = 1, .rate = 22050, .bits = 16}, "16 bits", "22.05 kHz", "Mono"},
        // No entry of its own: the rate itself.
        {{.channels = 2, .rate = 48000, .bits = 16}, "16 bits", "48 kHz", "Stereo"},
        {{.channels = 1, .rate = 96000, .bits = 8}, "8 bits", "96 kHz", "Mono"},
        {{.channels = 1, .rate = 88200, .bits = 8}, "8 bits", "88.2 kHz", "Mono"},
        {{.channels = 1, .rate = 8000, .bits = 8}, "8 bits", "8 kHz", "Mono"},
        {{.channels = 2, .rate = 44100, .bits = 24}, "24 bits", "44.1 kHz", "Stereo"},
        {{.tag = 3, .channels = 1, .rate = 22050, .bits = 32}, "32 float", "22.05 kHz", "Mono"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout.rate);
        // The string from Make lives until the constructor has returned, long enough for the path
        // to be read. The window ends with each pass, before the next one writes f.wav again.
        TWaveWindow window(Make("f.wav", c.layout, 400).c_str());
        ASSERT_EQ(window.Status, 0);
        window.SetupWindow();
        EXPECT_EQ(BoxText(window, 300), c.bits);
        EXPECT_EQ(BoxText(window, 301), c.rate);
        EXPECT_EQ(BoxText(window, 302), c.channels);
        EXPECT_EQ(BoxText(window, 303), ">");
        ExpectControlsShowWhole(*window.FormatBar(), *DialogTemplate(DLG::FormatBar));
        EXPECT_EQ(window.FormatBox(300)->count(), 4);
        // The count is the same for 48 kHz as for 44.1 kHz: showing a rate outside the list must
        // not leave a fifth entry.
        EXPECT_EQ(window.FormatBox(301)->count(), 4);
        // Every entry reads as plain text, one space between number and unit.
        for (const int box : {300, 301})
            for (int i = 0; i < window.FormatBox(box)->count(); ++i)
                EXPECT_EQ(window.FormatBox(box)->itemText(i), window.FormatBox(box)->itemText(i).simplified());
        EXPECT_FALSE(window.FormatBox(301)->isEnabled());
        EXPECT_EQ(window.ShownTitle().toStdString(), "f.wav");
        EXPECT_EQ(window.FullPath().toStdString(), dir.File("f.wav"));
        // The second pane is there for stereo only.
        EXPECT_EQ(window.Display()->GetPane(1) != nullptr, c.layout.channels == 2);
    }
}

TEST_F(TWaveWindowTest, AnUnreadableFileGivesItsMessageAndNoWindow)
{
    // A whole 12-byte header, but with RIFX where RIFF is expected; the second path names a file
    // that was never written. Both have to end in the same status.
    WriteBytes(dir.File("bad.wav"), TBytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    for (const std::string& path : {dir.File("bad.wav"), dir.File("missing.wav")}) {
        boxes.boxes.clear();
        TWaveWindow window(path.c_str());
        EXPECT_EQ(window.Status, 2);
        // Fatal, because the next line reads the first box.
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find(path), std::string::npos);
    }
}

TEST_F(TWaveWindowTest, ChannelChangeRebuildsTheDisplayKeepingItsNotifications)
{
    TWaveWindow window(nullptr);
    ASSERT_EQ(window.Status, 0);
    window.Document()->New();
    window.SetupWindow();
    window.resize(500, 300);
    int lengthCalls = 0;
    window.SetDisplayNotify(nullptr, [&lengthCalls](std::int32_t) { ++lengthCalls; }, nullptr);
    // Set on the old display so that the check further down can tell whether the rebuilt one took
    // it over.
    window.Display()->SetScaleMode(0);
    TRiffWaveDisplayEdit* before = window.Display();
    ASSERT_EQ(before->GetPane(1), nullptr);

    // Only the rate: same display.
    window.Document()->SetFormat(TWaveFormat{1, 1, 22050, 22050, 1, 8});
    EXPECT_EQ(window.Display(), before);
    EXPECT_EQ(BoxText(window, 301), "22.05 kHz");

    // Two channels of 16 bits make a frame of 4 bytes, and 22050 frames of 4 bytes make 88200
    // bytes a second. Going from one channel to two is what calls for a new display, so it is
    // fetched from the window again and the old pointer is not used any more.
    window.Document()->SetFormat(TWaveFormat{1, 2, 22050, 88200, 4, 16});
    TRiffWaveDisplayEdit* after = window.Display();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after->GetPane(1), nullptr);
    // The rebuild may have called the callback already, so the test counts from here and expects
    // exactly one more.
    const int calls = lengthCalls;
    ASSERT_TRUE(after->GetLengthNotify());
    after->GetLengthNotify()(0);
    EXPECT_EQ(lengthCalls, calls + 1);
    EXPECT_EQ(after->GetScaleMode(), 0);
    EXPECT_EQ(BoxText(window, 302), "Stereo");
    // The new display's parent has to fill the window at once, without waiting for another resize.
    EXPECT_EQ(after->parentWidget()->geometry().width(), window.widget()->width());
}

TEST_F(TWaveWindowTest, SettingsAreReadWithMillisecondsCarried)
{
    // TTime takes seconds and microseconds: 2500 ms with no seconds key becomes 2 s and 500000 us,
    // and 1 s with 20 ms becomes 1 s and 20000 us.
    Settings("[Sonival.TWaveWindow]\nFFSampleIntMSec=2500\nFFSampleWidSec=1\nFFSampleWidMSec=20\n"
             "AutoRewindIntervalMSec=0\nOverWrite=1\nRecorderApplication=rec --now\n");
    TWaveWindow window(Make("a.wav", {}, 100).c_str());
    window.SetupWindow();
    EXPECT_EQ(window.FastForwardInterval(), TTime(2, 500000));
    EXPECT_EQ(window.FastForwardWidth(), TTime(1, 20000));
    EXPECT_EQ(window.AutoRewindInterval(), TTime(0, 0));
    EXPECT_TRUE(window.OverWrite());
    // The command keeps its argument, space included.
    EXPECT_EQ(window.RecorderCommand(), "rec --now");
}

TEST_F(TWaveWindowTest, NeverSmallerThanTheFormatBar)
{
    TWaveWindow window(Make("a.wav", {}, 100).c_str());
    window.SetupWindow();
    const QSize bar = window.widget()->minimumSize();
    // With a minimum of zero the comparisons below would hold for any size and prove nothing.
    EXPECT_GT(bar.width(), 0);
    EXPECT_GT(bar.height(), 0);
    window.show();
    window.resize(10, 10);
    EXPECT_GE(window.widget()->width(), bar.width());
    EXPECT_GE(window.widget()->height(), bar.height());
}

TEST_F(TWaveWindowTest, ClosingTheWindowEndsItsDocumentsUnlessTheirSamplesAreUsed)
{
    // On the heap, so that the test can end the window halfway through and look at what remains.
    auto* window = new TWaveWindow(Make("a.wav", {}, 1000).c_str());
    window->SetupWindow();
    // Kept as a number, which can still be looked up after the window and its document are gone.
    const std::uint32_t handle = window->Document()->Source()->Handle();
    // Frames 0 to 99 of the 1000; copying even this part has to keep the source alive.
    window->View()->SetSelection(TTime(), window->View()->SampleToTime(99));
    window->View()->CopyToClipboard();
    delete window;
    // The clipboard still holds its samples.
    EXPECT_NE(TAlias::FromHandle(handle), nullptr);
    // The clipboard is shared by the whole process. Emptying it gives up the last use of the
    // samples, and the handle then leads nowhere.
    TheClipboard.Empty();
    EXPECT_EQ(TAlias::FromHandle(handle), nullptr);
}

} // namespace
