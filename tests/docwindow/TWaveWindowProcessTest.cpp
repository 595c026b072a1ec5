#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "MenuWindow.h"
#include "WindowFixture.h"
#include "display/TRiffWaveDisplayEdit.h"
#include "docwindow/TMenuItems.h"
#include "docwindow/TProgressDialog.h"
#include "docwindow/TWaveWindow.h"
#include "foundation/Profile.h"
#include "platform/gui/TDialogBuilder.h"
#include "platform/gui/TInputDialog.h"
#include "resources/Commands.h"
#include "resources/DialogTemplates.h"
#include "resources/MainMenu.h"
#include "support/DialogLayoutChecks.h"
#include "support/ManualPeaks.h"
#include "wave/TRiffWaveEdit.h"

namespace {

constexpr std::int32_t Frames = 1000;
constexpr std::int32_t LoudFrame = 500; // the document's peak: 16384 of 32767, -6.02 dBFS

// 16-bit stereo at 8 kHz (10 ms are 80 frames): a ramp of values within
// ±12000, and the peak at one frame of the left channel.
std::vector<std::int16_t> Values()
{
    // Samples are interleaved, left at 2 * i and right at 2 * i + 1, so the write to index 1000
    // below touches only the left sample of frame 500. Nothing else exceeds 12000, which makes
    // that frame alone decide the peak.
    std::vector<std::int16_t> values(2 * Frames);
    for (std::int32_t i = 0; i < Frames; ++i)
        for (int c = 0; c < 2; ++c)
            values[static_cast<std::size_t>(2 * i + c)] = static_cast<std::int16_t>((i * 37 + c * 101) % 24001 - 12000);
    values[2 * LoudFrame] = 16384;
    return values;
}

TBytes Bytes(const std::vector<std::int16_t>& values)
{
    // The copy keeps the machine's byte order, which agrees with the little-endian samples of a
    // WAV file on a little-endian host.
    TBytes bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TBytes ReadAll(TRiffWaveEdit& document)
{
    // Starting from time zero makes the result independent of earlier reads. The 4000 bytes of the
    // test signal need at least four buffers, and the loop ends on the first read that gives zero
    // or less.
    document.Seek(TTime());
    TBytes out;
    unsigned char buffer[1000];
    std::int32_t got;
    while ((got = document.Read(buffer, sizeof buffer)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    return out;
}

// The model: each frame's gain, and a sample times it rounded to nearest and held at the limits.
using TGainAt = std::function<double(std::int32_t frame)>;

TBytes Model(const TGainAt& gain)
{
    std::vector<std::int16_t> values = Values();
    for (std::int32_t i = 0; i < Frames; ++i)
        for (int c = 0; c < 2; ++c) {
            std::int16_t& v = values[static_cast<std::size_t>(2 * i + c)];
            // The clamp has to come before the cast, because converting a double outside the
            // 16-bit range is undefined. Normalizing to 0 dB reaches it: 16384 times 2 is 32768,
            // held at 32767.
            v = static_cast<std::int16_t>(std::clamp(std::nearbyint(v * gain(i)), -32768.0, 32767.0));
        }
    return Bytes(values);
}

// An equal-power fade of the n frames first … last: in rises from 0 at
// first, out falls from 1 there, each k / n of the way at first + k.
double Fade(bool in, std::int64_t i, std::int64_t first, std::int64_t last)
{
    if (i < first || i > last)
        return 1;
    const double t = static_cast<double>(i - first) / static_cast<double>(last - first + 1);
    return std::sin((in ? t : 1 - t) * std::numbers::pi / 2);
}

double Decibels(double dB)
{
    // Amplitude decibels, hence 20 and not 10: -6 gives about 0.501 and +3.5 about 1.496.
    return std::pow(10.0, dB / 20);
}

// Puts a main window with its menu and MDI area around the wave windows, so that commands can be
// triggered as a user would. Each test starts with the model signal saved as take.wav.
class TWaveWindowProcessTest : public TWindowFixture {
protected:
    void SetUp() override
    {
        TWindowFixture::SetUp();
        main = std::make_unique<TMenuWindow>();
        area = main->area;
        main->resize(900, 600);
        main->show();
        path = dir.File("take.wav");
        WriteBytes(path, WaveFileBytes(layout, Bytes(Values())));
    }
    void TearDown() override
    {
        // The main window goes last. Deleting it also deletes any sub-window still parented in its
        // area, which would leave pointers kept in windows dangling.
        TWindowFixture::TearDown();
        main.reset();
    }

    TWaveWindow* Adopt(const std::string& file)
    {
        auto* window = new TWaveWindow(file.c_str());
        // EXPECT is used because the ASSERT macros return without a value and can't stand in a
        // function that returns a pointer.
        EXPECT_EQ(window->Status, 0);
        window->SetupWindow();
        windows.emplace_back(window);
        area->addSubWindow(window);
        window->resize(600, 300);
        window->show();
        area->setActiveSubWindow(window);
        return window;
    }

    static void Select(TWaveWindow& window, std::int32_t first, std::int32_t last)
    {
        // Both frames belong to the selection: the models treat 100 to 899 as 800 shaped frames.
        // The tests use 0, 0 to mean no selection.
        window.Display()->SetSelection(window.View()->SampleToTime(first), window.View()->SampleToTime(last));
    }

    // Every dialog answers text, after noting the command and what it offered.
    void Answer(TWaveWindow& window, const std::string& text)
    {
        // The text is captured by value because the handler outlives this call. It stays in place
        // until the next Answer, so one answer can serve several commands. The offered value is
        // noted before it is overwritten, and returning true counts as OK.
        window.SetValueDialog([this, text](QWidget*, int command, std::string& offered) {
            asked.push_back({command, offered});
            offered = text;
            return true;
        });
    }

    QAction* Item(int command) const { return main->menuItems.Find(command); }

    // One frame takes 4 bytes, which the byte offsets in the tests rely on.
    const TWaveLayout layout{.channels = 2, .rate = 8000, .bits = 16};
    std::unique_ptr<TMenuWindow> main;
    QMdiArea* area = nullptr;
    std::string path;
    // Pairs of command and offered text, in the order the dialogs were asked for.
    std::vector<std::pair<int, std::string>> asked;
};

TEST_F(TWaveWindowProcessTest, EachCommandShapesTheSamplesAsTheModelAndUndoRestoresThem)
{
    const TBytes original = Bytes(Values());
    const double peak = 16384.0 / 32767;
    const struct {
        const char* name;
        std::int32_t first, last; // the selection; first > last: none
        int command;
        const char* typed;
        TGainAt gain;
    } cases[] = {
        {"Fade In", 100, 899, CM::FadeIn, "", [](std::int32_t i) { return Fade(true, i, 100, 899); }},
        {"Fade Out", 100, 899, CM::FadeOut, "", [](std::int32_t i) { return Fade(false, i, 100, 899); }},
        {"Gain", 100, 899, CM::Gain, "-6",
         [](std::int32_t i) { return i >= 100 && i <= 899 ? Decibels(-6) : 1; }},
        {"Gain", 1, 0, CM::Gain, "+3.5", [](std::int32_t) { return Decibels(3.5); }},
        {"Normalize", 1, 0, CM::Normalize, "-1",
         [peak](std::int32_t) { return Decibels(-1 - 20 * std::log10(peak)); }},
        {"Normalize", 400, 599, CM::Normalize, "0",
         [peak](std::int32_t i) { return i >= 400 && i <= 599 ? Decibels(0 - 20 * std::log10(peak)) : 1; }},
        // 10 ms about each edge of the selection: 80 frames each side.
        {"Crossfade", 300, 599, CM::Crossfade, "",
         [](std::int32_t i) {
             return Fade(false, i, 220, 299) * Fade(true, i, 300, 379) * Fade(false, i, 520, 599) *
                    Fade(true, i, 600, 679);
         }},
    };
    TWaveWindow* window = Adopt(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.first) + "-" + std::to_string(c.last));
        Answer(*window, c.typed);
        if (c.first <= c.last)
            Select(*window, c.first, c.last);
        else
            Select(*window, 0, 0);
        window->MenuSelect();
        ASSERT_TRUE(Item(c.command)->isEnabled());
        Item(c.command)->trigger();
        EXPECT_EQ(window->View()->UndoName(), c.name);
        EXPECT_TRUE(SameBytes(ReadAll(*window->View()), Model(c.gain)));
        EXPECT_TRUE(SameBytes(ReadAll(*window->Document()), Model(c.gain)));
        EXPECT_TRUE(window->isWindowModified());
        window->MenuSelect();
        EXPECT_EQ(Item(CM::EditUndo)->text().toStdString(), "&Undo " + std::string(c.name) + "\tCtrl+Z");
        Item(CM::EditUndo)->trigger();
        EXPECT_TRUE(SameBytes(ReadAll(*window->View()), original));
        EXPECT_EQ(window->View()->UndoName(), "");
        EXPECT_FALSE(window->isWindowModified());
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TWaveWindowProcessTest, TheSelectionAndTheDocumentGreyTheItems)
{
    TWaveWindow* window = Adopt(path);
    Select(*window, 0, 0);
    window->MenuSelect();
    for (int command : {CM::FadeIn, CM::FadeOut, CM::Crossfade})
        EXPECT_FALSE(Item(command)->isEnabled()) << command;
    // Gain and Normalize fall back to the whole document when nothing is selected, and the other
    // two are settings that need no selection.
    for (int command : {CM::Gain, CM::Normalize, CM::SnapToZero, CM::SpliceFade})
        EXPECT_TRUE(Item(command)->isEnabled()) << command;
    // A fade without a selection, asked by its key or a script, changes nothing.
    window->HandleCommand(CM::FadeIn);
    window->HandleCommand(CM::Crossfade);
    EXPECT_EQ(window->View()->UndoName(), "");

    Select(*window, 10, 20);
    window->MenuSelect();
    for (int command : {CM::FadeIn, CM::FadeOut, CM::Crossfade, CM::Gain, CM::Normalize})
        EXPECT_TRUE(Item(command)->isEnabled()) << command;

    // An empty document has nothing to shape.
    TWaveWindow* empty = Adopt("");
    empty->MenuSelect();
    for (int command : {CM::FadeIn, CM::FadeOut, CM::Crossfade, CM::Gain, CM::Normalize})
        EXPECT_FALSE(Item(command)->isEnabled()) << command;
}

TEST_F(TWaveWindowProcessTest, ANumberOutsideTheRangeIsToldAndChangesNothing)
{
    TWaveWindow* window = Adopt(path);
    struct TCase {
        int command;
        const char* typed;
        const char* range;
    };
    for (const TCase c : {TCase{CM::Gain, "48.1", "-96 to +48"}, TCase{CM::Gain, "six", "-96 to +48"},
                          TCase{CM::Gain, "", "-96 to +48"}, TCase{CM::Normalize, "0.5", "-96 to 0"},
                          TCase{CM::Normalize, "-97", "-96 to 0"}, TCase{CM::SpliceFade, "1001", "0 to 1000"},
                          TCase{CM::SpliceFade, "-5", "0 to 1000"}, TCase{CM::Gain, "nan", "-96 to +48"}}) {
        SCOPED_TRACE(c.typed);
        boxes.boxes.clear();
        Answer(*window, c.typed);
        window->HandleCommand(c.command);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text,
                  "\"" + std::string(c.typed) + "\" is not a number from " + c.range + ". Nothing was changed.");
        EXPECT_EQ(window->View()->UndoName(), "");
        EXPECT_EQ(window->View()->SpliceFade(), 0);
    }
    boxes.boxes.clear();
    // A silent document has no peak to normalize to.
    const std::string quiet = dir.File("quiet.wav");
    WriteBytes(quiet, WaveFileBytes(layout, TBytes(400, 0)));
    TWaveWindow* silent = Adopt(quiet);
    Answer(*silent, "-1");
    silent->HandleCommand(CM::Normalize);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "\"quiet.wav\" is silent where it was to be normalized, so it has no peak to "
                                   "raise. Nothing was changed.");
    EXPECT_EQ(silent->View()->UndoName(), "");
    boxes.boxes.clear();
    // Nor has a float without end any gain that brings it to a level.
    const std::string endless = dir.File("endless.wav");
    const float samples[] = {0.5f, std::numeric_limits<float>::infinity(), -0.5f};
    TBytes floats(sizeof samples);
    std::memcpy(floats.data(), samples, sizeof samples);
    WriteBytes(endless, WaveFileBytes({3, 1, 8000, 32}, floats));
    TWaveWindow* unbounded = Adopt(endless);
    Answer(*unbounded, "-1");
    unbounded->HandleCommand(CM::Normalize);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "No gain brings the peak of \"endless.wav\" to -1.0 dBFS. Nothing was changed.");
    EXPECT_EQ(unbounded->View()->UndoName(), "");
    boxes.boxes.clear();
}

TEST_F(TWaveWindowProcessTest, TheDialogsOfferTheLastValueTaken)
{
    TWaveWindow* window = Adopt(path);
    // Surrounding spaces, a typographic minus sign and a decimal comma are all accepted; the next
    // Gain dialog offers the value back as "-2.5".
    Answer(*window, " −2,5 ");
    window->HandleCommand(CM::Gain);
    EXPECT_EQ(window->View()->UndoName(), "Gain");
    Answer(*window, "-3");
    window->HandleCommand(CM::Gain);
    // Answered with -3 as well, yet offered its own -1.0, which shows that each command remembers
    // its value separately.
    window->HandleCommand(CM::Normalize);
    Answer(*window, "7.4");
    window->HandleCommand(CM::SpliceFade);
    const std::vector<std::pair<int, std::string>> expected = {
        {CM::Gain, "0.0"}, {CM::Gain, "-2.5"}, {CM::Normalize, "-1.0"}, {CM::SpliceFade, "0"}};
    EXPECT_EQ(asked, expected);
    // Taken to the nearest millisecond.
    EXPECT_EQ(window->View()->SpliceFade(), 7);
}

TEST_F(TWaveWindowProcessTest, TheSettingsAreSavedAndReachEveryOpenDocument)
{
    const std::string other = dir.File("other.wav");
    WriteBytes(other, WaveFileBytes(layout, Bytes(Values())));
    TWaveWindow* first = Adopt(path);
    TWaveWindow* second = Adopt(other);

    area->setActiveSubWindow(first);
    first->MenuSelect();
    EXPECT_FALSE(Item(CM::SnapToZero)->isChecked());
    EXPECT_EQ(Item(CM::SpliceFade)->text().toStdString(), "Splice &Fade (off)\u2026");
    Item(CM::SnapToZero)->trigger();
    Answer(*first, "5");
    Item(CM::SpliceFade)->trigger();
    for (TWaveWindow* w : {first, second})
        for (TRiffWaveEdit* d : {w->Document(), w->View()}) {
            EXPECT_TRUE(d->SnapsToZero());
            EXPECT_EQ(d->SpliceFade(), 5);
        }
    EXPECT_EQ(ReadProfileInt("TRiffWaveEdit", "SnapToZero", 0, 0, 1), 1);
    EXPECT_EQ(ReadProfileInt("TRiffWaveEdit", "SpliceFade", 0, 0, 1000), 5);
    area->setActiveSubWindow(second);
    second->MenuSelect();
    EXPECT_TRUE(Item(CM::SnapToZero)->isChecked());
    EXPECT_EQ(Item(CM::SpliceFade)->text().toStdString(), "Splice &Fade (5 ms)\u2026");
    // A document opened later reads them.
    TWaveWindow* third = Adopt(other);
    EXPECT_TRUE(third->View()->SnapsToZero());
    EXPECT_EQ(third->Document()->SpliceFade(), 5);

    // Off again, for every document and in the profile.
    Item(CM::SnapToZero)->trigger();
    for (TWaveWindow* w : {first, second, third})
        EXPECT_FALSE(w->Document()->SnapsToZero());
    EXPECT_EQ(ReadProfileInt("TRiffWaveEdit", "SnapToZero", 1, 0, 1), 0);

    // The other window's delete fades 40 frames out and in about its join:
    // the first frame after it falls silent, the fade-out's first frame and
    // those before it are as they were.
    area->setActiveSubWindow(second);
    Select(*second, 700, 799);
    second->HandleCommand(CM::EditDelete);
    const TBytes read = ReadAll(*second->View());
    ASSERT_EQ(read.size(), std::size_t{4} * (Frames - 100));
    const TBytes original = Bytes(Values());
    auto frame = [](const TBytes& bytes, std::size_t i) { return TBytes(bytes.begin() + 4 * i, bytes.begin() + 4 * i + 4); };
    EXPECT_NE(frame(read, 699), TBytes(4, 0));
    EXPECT_EQ(frame(read, 700), TBytes(4, 0));
    EXPECT_EQ(frame(read, 659), frame(original, 659));
    EXPECT_EQ(frame(read, 660), frame(original, 660));
    EXPECT_EQ(frame(read, 740), frame(original, 840));
    EXPECT_NE(frame(read, 661), frame(original, 661));
}

// A Copy that snaps the selection to zero crossings shows and tells the new
// edges: the display's picture and the window's fields follow the document.
TEST_F(TWaveWindowProcessTest, ACopyThatSnapsTheSelectionShowsTheNewEdges)
{
    TWaveWindow* window = Adopt(path);
    std::vector<std::pair<TTime, TTime>> told;
    window->SetDisplayNotify([&](const TTime& start, const TTime& end) { told.emplace_back(start, end); }, nullptr,
                             nullptr);
    Item(CM::SnapToZero)->trigger();
    Select(*window, 290, 1010);
    // Selecting may notify too, so the list is emptied to count only what the copy tells.
    told.clear();
    window->HandleCommand(CM::EditCopy);
    const std::int32_t first = window->View()->SelectionStart(), last = window->View()->SelectionEnd();
    ASSERT_NE(std::make_pair(first, last), std::make_pair(290, 1010)) << "the signal crosses zero near both edges";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(window->View()->TimeToSample(told[0].first), first);
    EXPECT_EQ(window->View()->TimeToSample(told[0].second), last);
}

// Once the display has drawn (its scan reads in fast forward), Copy with
// Snap on still moves each edge onto the crossing nearest it: 16-bit stereo
// at 48 kHz, 440 Hz left and 660 Hz right at -6 dB, crossing together at
// every 1/440 s: before frames 982 and 4 037, 18 and 37 frames from the edges.
TEST_F(TWaveWindowProcessTest, CopyWithSnapMovesTheEdgesOntoTheNearestCrossings)
{
    constexpr std::int32_t SineFrames = 10 * 48000; // long enough for the scan to skip frames
    std::vector<std::int16_t> values(2 * SineFrames);
    for (std::int32_t i = 0; i < SineFrames; ++i)
        for (int c = 0; c < 2; ++c)
            values[static_cast<std::size_t>(2 * i + c)] = static_cast<std::int16_t>(
                std::lround(16422 * std::sin(2 * std::numbers::pi * (c == 0 ? 440 : 660) * i / 48000.0)));
    const std::string sines = dir.File("sines.wav");
    WriteBytes(sines, WaveFileBytes({1, 2, 48000, 16}, Bytes(values)));
    TWaveWindow* window = Adopt(sines);
    Item(CM::SnapToZero)->trigger();
    Select(*window, 1000, 3999);
    QCoreApplication::sendPostedEvents();
    window->HandleCommand(CM::EditCopy);
    EXPECT_EQ(window->View()->SelectionStart(), 982);
    EXPECT_EQ(window->View()->SelectionEnd(), 4036);
    // Both channels change sign into the first frame and out of the last.
    for (const std::int32_t edge : {window->View()->SelectionStart(), window->View()->SelectionEnd() + 1})
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(std::to_string(edge) + ", channel " + std::to_string(c));
            EXPECT_LT(values[static_cast<std::size_t>(2 * (edge - 1) + c)] * values[static_cast<std::size_t>(2 * edge + c)], 0);
        }
}

// Normalize after a fade over the whole document takes the peak as faded:
// the loudest sample read back lands on -1 dBFS (32 767 × 0.891 is 29 203.6).
TEST_F(TWaveWindowProcessTest, NormalizeAfterAFadeBringsTheFadedPeakToTheLevel)
{
    TWaveWindow* window = Adopt(path);
    Select(*window, 0, Frames - 1);
    window->MenuSelect();
    Item(CM::FadeOut)->trigger();
    Answer(*window, "-1");
    Item(CM::Normalize)->trigger();
    EXPECT_EQ(window->View()->UndoName(), "Normalize");
    const TBytes read = ReadAll(*window->View());
    std::vector<std::int16_t> values(read.size() / 2);
    std::memcpy(values.data(), read.data(), read.size());
    int peak = 0;
    for (const std::int16_t v : values)
        peak = std::max(peak, std::abs(int{v}));
    EXPECT_EQ(peak, 29204);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TWaveWindowProcessTest, TheRealDialogAsksAndItsControlsShowWhole)
{
    for (int command : {CM::Gain, CM::Normalize, CM::SpliceFade}) {
        SCOPED_TRACE(command);
        std::string text = "-96.0";
        std::unique_ptr<TInputDialog> dialog = TWaveWindow::MakeValueDialog(nullptr, command, text);
        dialog->show();
        ExpectControlsShowWhole(*dialog, *DialogTemplate(DLG::ValueBox));
        EXPECT_EQ(dialog->Field()->text(), "-96.0");
    }

    // Typed into the dialog itself and taken with OK.
    TWaveWindow* window = Adopt(path);
    Select(*window, 100, 199);
    bool seen = false;
    // HandleCommand blocks while the modal dialog is open, so the typing is queued beforehand and
    // runs inside the dialog's own event loop.
    QTimer::singleShot(0, window, [&seen] {
        auto* box = dynamic_cast<TInputDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = true;
        EXPECT_EQ(box->windowTitle(), "Gain");
        EXPECT_EQ(box->Prompt()->text(), "Gain in dB, from -96 to +48:");
        // Selecting everything first makes the typed text replace the offered value instead of
        // being added to it.
        box->Field()->selectAll();
        QTest::keyClicks(box->Field(), "-12");
        QTest::mouseClick(DialogItemAs<QPushButton>(box, ID::Ok), Qt::LeftButton);
    });
    window->HandleCommand(CM::Gain);
    // Without this check, a timer that found no dialog would show up only as a confusing
    // difference in the samples.
    ASSERT_TRUE(seen);
    EXPECT_TRUE(SameBytes(ReadAll(*window->View()),
                          Model([](std::int32_t i) { return i >= 100 && i <= 199 ? Decibels(-12) : 1; })));
}

// Normalize on a file just opened, its summary not finished, reads the
// samples: once that has run half a second it shows its progress with
// Cancel, and a cancelled one leaves the document as it was, unasked.
TEST_F(TWaveWindowProcessTest, ALongNormalizeShowsItsProgressAndCanBeCancelled)
{
    const struct {
        const char* what;
        std::int64_t msPerStep; // the clock at each piece read
        bool cancel;
    } cases[] = {
        {"quick: nothing shown", 100, false},
        {"long, to its end", 600, false},
        {"long, cancelled", 600, true},
    };
    const TBytes original = Bytes(Values());
    const double peak = 16384.0 / 32767;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TWaveWindow* window = Adopt(path);
        // Its worker never runs here: no summary finishes.
        window->Display()->SetPeakWorker(&ManualPeaks());
        Answer(*window, "-1");
        std::int64_t steps = 0;
        TProgressDialog::SetClock([&] { return ++steps * c.msPerStep; });
        // Runs once the reading hands on events: only while its progress shows.
        QString shown;
        QObject guard;
        QTimer::singleShot(0, &guard, [&] {
            auto* dialog = window->findChild<QProgressDialog*>();
            if (!dialog || !dialog->isVisible())
                return;
            shown = dialog->labelText();
            EXPECT_EQ(dialog->windowTitle().toStdString(), "Sonival 1.1: Normalize");
            if (c.cancel)
                QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
        });
        window->MenuSelect();
        Item(CM::Normalize)->trigger();
        TProgressDialog::SetClock(nullptr);
        EXPECT_EQ(shown.toStdString(), c.msPerStep < TProgressDialog::ShowAfterMs ? "" : "Finding the peak of \"take.wav\"...");
        EXPECT_EQ(window->findChild<QProgressDialog*>(), nullptr);
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        EXPECT_FALSE(window->Display()->IsBusy());
        if (c.cancel) {
            EXPECT_EQ(window->View()->UndoName(), "");
            EXPECT_FALSE(window->isWindowModified());
            EXPECT_TRUE(SameBytes(ReadAll(*window->View()), original));
        } else {
            EXPECT_EQ(window->View()->UndoName(), "Normalize");
            EXPECT_TRUE(SameBytes(ReadAll(*window->View()),
                                  Model([peak](std::int32_t) { return Decibels(-1 - 20 * std::log10(peak)); })));
        }
        delete window;
    }
}

} // namespace
