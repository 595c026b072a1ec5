#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QImage>

#include "DisplayFixture.h"
#include "display/TRiffWaveDisplayEdit.h"
#include "foundation/Profile.h"
#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TEditHistory.h"
#include "wave/TPeakWorker.h"
#include "wave/TRiffWaveEdit.h"

namespace {

class TPeakDisplay final : public TRiffWaveDisplayEdit {
public:
    TPeakDisplay(TRiffWaveEdit* document, TPeakWorker& worker, std::int16_t cutoff)
        : TRiffWaveDisplayEdit(nullptr, document, cutoff)
    {
        SetPeakWorker(&worker);
    }

protected:
    std::int16_t FullScreenWidth() const override { return 500; }
};

TBytes Le16(const std::vector<std::int16_t>& samples)
{
    TBytes bytes;
    for (const std::int16_t s : samples) {
        bytes.push_back(static_cast<unsigned char>(s & 0xFF));
        bytes.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
    }
    return bytes;
}

class TExactPeaksTest : public testing::Test {
protected:
    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestApplication::TTestWindow owner{&application};
    TTempDir dir;
    // Small steps, so that refinement takes several and a test can act between them.
    TPeakWorker worker{TPeakWorker::TMode::Manual, 256 * 1024};
    TRiffWaveEdit* primary = nullptr;
    TCountingEdit* view = nullptr;
    std::unique_ptr<TPeakDisplay> display;

    void SetUp() override
    {
        EnsureDisplayApplication();
        setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
    }

    void TearDown() override
    {
        display.reset();
        CloseWaveDocument(primary, view);
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        unsetenv("SONIVAL_PROFILE_DIR");
    }

    void Open(const TWaveLayout& layout, const TBytes& samples, std::int16_t cutoff)
    {
        primary = OpenWaveFile(dir, owner, layout, samples);
        ASSERT_EQ(owner.Status, 0);
        view = new TCountingEdit(*primary);
        display = std::make_unique<TPeakDisplay>(view, worker, cutoff);
        display->SetupWindow();
        display->resize(600, 200);
        Settle(*display);
    }

    static void Settle(TRiffWaveDisplay& d)
    {
        for (int i = 0; i < 200 && (d.IsRescanPending() || d.IsScanning()); ++i)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ASSERT_FALSE(d.IsRescanPending() || d.IsScanning());
    }

    // Runs the worker to the end and hands its points to the displays.
    void Refine()
    {
        worker.RunAll();
        QCoreApplication::processEvents();
    }
};

// Twenty bursts of 10 ms in ten minutes of silence: the sampled scan reads
// 5 ms a point and misses most; once refined, each burst shows at its place
// in the outermost view and nothing else does.
TEST_F(TExactPeaksTest, EveryBurstInALongSilenceShowsOnceRefined)
{
    constexpr int rate = 8000;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(rate) * 600, 0);
    std::vector<std::int64_t> bursts;
    for (int k = 0; k < 20; ++k) {
        const std::int64_t at = std::int64_t{rate} * (7 + 29 * k) + 1234 + 377 * k;
        bursts.push_back(at);
        for (int f = 0; f < rate / 100; ++f)
            samples[static_cast<std::size_t>(at + f)] = f % 2 ? 20000 : -20000;
    }
    Open({.channels = 1, .rate = rate, .bits = 16}, Le16(samples), 200);
    const TDisplayView& shown = display->GetView();
    ASSERT_EQ(shown.minPoints0.size(), 500u);
    const double perPoint = double(samples.size()) / 500;
    auto loud = [&](std::size_t i) { return shown.maxPoints0[i].y == 20000 && shown.minPoints0[i].y == -20000; };
    int sampledBursts = 0;
    for (std::size_t i = 0; i < 500; ++i)
        sampledBursts += loud(i);
    EXPECT_LT(sampledBursts, 20) << "the sampled picture was expected to miss bursts";
    EXPECT_FALSE(display->IsExact());

    Refine();
    ASSERT_TRUE(display->IsExact());
    std::vector<bool> expected(500, false);
    for (const std::int64_t at : bursts) {
        expected[static_cast<std::size_t>(at / perPoint)] = true;
        expected[static_cast<std::size_t>((at + rate / 100 - 1) / perPoint)] = true;
    }
    for (std::size_t i = 0; i < 500; ++i) {
        if (expected[i])
            EXPECT_TRUE(loud(i)) << "burst missing at point " << i;
        else
            EXPECT_TRUE(shown.maxPoints0[i].y == 0 && shown.minPoints0[i].y == 0) << "noise at point " << i;
    }
    // The panes draw the view's arrays: the refined points are what they show.
    EXPECT_EQ(display->GetPane(0)->GetPointCount(), 500);
}

// A steady full-scale tone: every point spans the whole range, and the
// rendered pane is a solid band from its first row to its last.
TEST_F(TExactPeaksTest, ASteadyToneFillsTheBandInsideThePane)
{
    std::vector<std::int16_t> samples;
    for (int f = 0; f < 44100; ++f) {
        const auto v = static_cast<std::int16_t>(std::lround(32767.0 * std::sin(2 * M_PI * 1000 * f / 44100.0)));
        samples.push_back(v);
        samples.push_back(v);
    }
    samples[0] = samples[1] = -32768;
    Open({.channels = 2, .rate = 44100, .bits = 16}, Le16(samples), 200);
    Refine();
    ASSERT_TRUE(display->IsExact());
    for (int c = 0; c < 2; ++c) {
        const auto& lower = c ? display->GetView().minPoints1 : display->GetView().minPoints0;
        const auto& upper = c ? display->GetView().maxPoints1 : display->GetView().maxPoints0;
        for (std::size_t i = 0; i < lower.size(); ++i) {
            ASSERT_LE(lower[i].y, -32700) << "channel " << c << " point " << i;
            ASSERT_GE(upper[i].y, 32700) << "channel " << c << " point " << i;
        }
    }
    for (const std::int16_t mode : {0, 1}) {
        display->SetScaleMode(mode);
        TGraph* pane = display->GetPane(0);
        pane->resize(500, 100);
        const QImage image = pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb ink = display->GetPen(0).color().rgb();
        int solid = 0;
        for (int x = 0; x < image.width(); ++x) {
            bool column = true;
            for (int y = 0; y < image.height(); ++y)
                column = column && image.pixel(x, y) == ink;
            solid += column;
        }
        EXPECT_GE(solid, image.width() - 2) << "scale mode " << mode;
    }
}

// An edit between two steps of the refinement: the request under way is
// dropped, and the refined picture equals a fresh display's of the edited
// document, made from the summaries already built.
TEST_F(TExactPeaksTest, AnEditDuringRefinementGivesTheFreshPicture)
{
    std::vector<std::int16_t> samples(400000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((i * 2654435761u) >> 16);
    for (int k = 0; k < 40; ++k)
        samples[static_cast<std::size_t>(9973 * k + 17)] = static_cast<std::int16_t>(k % 2 ? 32767 : -32768);
    Open({.channels = 1, .rate = 11025, .bits = 16}, Le16(samples), 200);
    // Partly refined: the first points are exact, the rest still sampled.
    for (int step = 0; step < 3; ++step)
        ASSERT_TRUE(worker.RunStep());
    QCoreApplication::processEvents();
    ASSERT_FALSE(display->IsExact());
    ASSERT_TRUE(worker.Pending());

    // Delete 100,000 … 149,999, as the document window does.
    display->SetSelection(view->SampleToTime(100000), view->SampleToTime(150000));
    view->SetSelection(view->SampleToTime(100000), view->SampleToTime(150000));
    view->DeleteSelection();
    display->Removed();
    Settle(*display);
    Refine();
    ASSERT_TRUE(display->IsExact());

    const std::int64_t readsBefore = view->bytes;
    TPeakDisplay fresh(view, worker, 200);
    fresh.SetupWindow();
    Settle(fresh);
    // The cut keeps the old range in view: the fresh display shows it too.
    if (fresh.GetView().end != display->GetView().end) {
        fresh.SetSelection(display->GetView().start, display->GetView().end);
        fresh.ZoomIn();
        Settle(fresh);
    }
    view->bytes = readsBefore;
    Refine();
    ASSERT_TRUE(fresh.IsExact());
    const TDisplayView& shown = display->GetView();
    ASSERT_EQ(shown.start, fresh.GetView().start);
    ASSERT_EQ(shown.end, fresh.GetView().end);
    for (std::size_t i = 0; i < shown.minPoints0.size(); ++i) {
        ASSERT_EQ(shown.minPoints0[i].y, fresh.GetView().minPoints0[i].y) << "point " << i;
        ASSERT_EQ(shown.maxPoints0[i].y, fresh.GetView().maxPoints0[i].y) << "point " << i;
    }
}

// A gain of -6 dB on the first half: its bursts show their peaks times the
// gain, rounded as the samples read are; the second half's are untouched.
TEST_F(TExactPeaksTest, AConstantGainScalesThePeaksExactly)
{
    constexpr int rate = 8000;
    constexpr std::int32_t half = rate * 30;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(rate) * 60, 0);
    std::vector<std::pair<std::int64_t, std::int16_t>> bursts;
    for (int k = 0; k < 20; ++k) {
        // Well inside a point's 960 frames.
        const std::int64_t at = std::int64_t{960} * (9 + 25 * k) + 100;
        const auto amplitude = static_cast<std::int16_t>(1500 * (k + 1) + 7);
        bursts.push_back({at, amplitude});
        for (int f = 0; f < rate / 100; ++f)
            samples[static_cast<std::size_t>(at + f)] = static_cast<std::int16_t>(f % 2 ? amplitude : -amplitude);
    }
    Open({.channels = 1, .rate = rate, .bits = 16}, Le16(samples), 200);
    Refine();
    ASSERT_TRUE(display->IsExact());

    // As the document window does: the step, then the display reads its stretch again.
    ASSERT_TRUE(view->GainRange(-6, 0, half - 1));
    const TEditStep* step = view->History()->NextUndo();
    ASSERT_NE(step, nullptr);
    display->Replaced(step->at, step->removed, step->inserted);
    Settle(*display);
    Refine();
    ASSERT_TRUE(display->IsExact());

    const TDisplayView& shown = display->GetView();
    ASSERT_EQ(shown.minPoints0.size(), 500u);
    const double perPoint = double(samples.size()) / 500;
    std::vector<std::int16_t> expected(500, 0);
    for (const auto& [at, amplitude] : bursts) {
        ASSERT_TRUE(at + rate / 100 <= half || at >= half);
        const auto peak = static_cast<std::int16_t>(at < half ? std::nearbyint(amplitude * std::pow(10.0, -6.0 / 20)) : amplitude);
        expected[static_cast<std::size_t>(at / perPoint)] = peak;
        expected[static_cast<std::size_t>((at + rate / 100 - 1) / perPoint)] = peak;
    }
    for (std::size_t i = 0; i < 500; ++i) {
        EXPECT_EQ(shown.maxPoints0[i].y, expected[i]) << "point " << i;
        EXPECT_EQ(shown.minPoints0[i].y, -expected[i]) << "point " << i;
    }
}

// Closing mid-refinement, on the real worker thread: the display goes at
// once, the worker carries on with other work and delivers nothing to it.
TEST_F(TExactPeaksTest, ClosingDuringRefinementOnTheWorkerThread)
{
    std::vector<std::int16_t> samples(2 * 1024 * 1024, 1000);
    TPeakWorker threaded(TPeakWorker::TMode::Thread, 64 * 1024);
    primary = OpenWaveFile(dir, owner, {.channels = 2, .rate = 44100, .bits = 16}, Le16(samples));
    ASSERT_EQ(owner.Status, 0);
    view = new TCountingEdit(*primary);
    display = std::make_unique<TPeakDisplay>(view, threaded, 200);
    display->SetupWindow();
    Settle(*display);
    display.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(threaded.Pending(), 0u);
}

// Two minutes at 8 kHz with 40 bursts of 5 ms, which the sampled scan misses.
std::vector<std::int16_t> Bursty()
{
    std::vector<std::int16_t> samples(8000 * 120, 0);
    for (int k = 0; k < 40; ++k)
        for (int f = 0; f < 40; ++f)
            samples[static_cast<std::size_t>(8000 * 3 * k + 1111 + f)] = f % 2 ? 20000 : -20000;
    return samples;
}

std::vector<std::int16_t> Maxima(const TDisplayView& view)
{
    std::vector<std::int16_t> out;
    for (const TGraphPoint& p : view.maxPoints0)
        out.push_back(p.y);
    return out;
}

int LoudPoints(const TDisplayView& view)
{
    return static_cast<int>(std::count_if(view.maxPoints0.begin(), view.maxPoints0.end(),
                                          [](const TGraphPoint& p) { return p.y == 20000; }));
}

// Points still on their way when the view changes are not the new view's:
// here the zoomed view's arrive after Zoom Out has brought back the exact
// overview, which nothing rescans.
TEST_F(TExactPeaksTest, PointsOfAnEarlierViewAreDropped)
{
    Open({.channels = 1, .rate = 8000, .bits = 16}, Le16(Bursty()), 200);
    Refine();
    ASSERT_TRUE(display->IsExact());
    const std::vector<std::int16_t> overview = Maxima(display->GetView());
    display->SetSelection(view->SampleToTime(8000 * 30), view->SampleToTime(8000 * 90));
    display->ZoomIn();
    Settle(*display);
    worker.RunAll(); // posted, not yet handed over
    display->ZoomOut();
    QCoreApplication::processEvents();
    EXPECT_EQ(Maxima(display->GetView()), overview);
    EXPECT_TRUE(display->IsExact());
}

// The scroll thumb: a click that moves nothing leaves the refinement
// going, and a drag shows the exact overview it borrows, not a sampled one.
TEST_F(TExactPeaksTest, TheScrollThumbKeepsExactPoints)
{
    Open({.channels = 1, .rate = 8000, .bits = 16}, Le16(Bursty()), 200);
    Refine();
    ASSERT_TRUE(display->IsExact());
    const int overview = LoudPoints(display->GetView());
    EXPECT_EQ(overview, 40);
    display->SetSelection(view->SampleToTime(8000 * 30), view->SampleToTime(8000 * 90));
    display->ZoomIn();
    Settle(*display);
    ASSERT_TRUE(worker.Pending());
    display->HorizontalScroll(TRiffWaveDisplay::ThumbPosition, 0); // pressed and released
    Refine();
    EXPECT_TRUE(display->IsExact()) << "a click on the thumb stopped the refinement";

    display->HorizontalScroll(TRiffWaveDisplay::ThumbTrack, 100);
    display->HorizontalScroll(TRiffWaveDisplay::ThumbTrack, 120);
    Refine();
    EXPECT_EQ(LoudPoints(display->GetView()), overview) << "the overview while dragging";
    display->HorizontalScroll(TRiffWaveDisplay::ThumbPosition, 0);
    Settle(*display);
    Refine();
    EXPECT_TRUE(display->IsExact());
    display->ZoomOut();
    EXPECT_TRUE(display->IsExact());
    EXPECT_EQ(LoudPoints(display->GetView()), overview);
}

TEST_F(TExactPeaksTest, TheSettingTurnsRefinementOff)
{
    ASSERT_TRUE(WriteProfileInt("TRiffWaveDisplay", "ExactPeaks", 0));
    Open({.channels = 1, .rate = 8000, .bits = 8}, TBytes(8000, 0x80), 200);
    EXPECT_EQ(worker.Pending(), 0u);
    Refine();
    EXPECT_FALSE(display->IsExact());
}

// The first picture comes first: the exact peaks' reading (and with it the
// device the window opens ahead) waits until the sampled picture is painted.
TEST_F(TExactPeaksTest, TheExactPeaksWaitForTheFirstPicture)
{
    primary = OpenWaveFile(dir, owner, {.channels = 1, .rate = 8000, .bits = 16}, Le16(std::vector<std::int16_t>(8000, 1000)));
    ASSERT_EQ(owner.Status, 0);
    view = new TCountingEdit(*primary);
    display = std::make_unique<TPeakDisplay>(view, worker, 200);
    int told = 0;
    display->SetFirstPictureShown([&] { ++told; });
    display->SetupWindow();
    display->resize(600, 200);
    TPaintCounter counter;
    display->GetPane(0)->installEventFilter(&counter);
    display->show();

    // The scan alone asks the worker for nothing.
    QCoreApplication::sendPostedEvents(display.get(), TRiffWaveDisplay::RefreshDisplayEvent());
    ASSERT_FALSE(display->IsScanning());
    EXPECT_EQ(worker.Pending(), 0u);
    EXPECT_FALSE(display->FirstPictureShown());

    Settle(*display);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(worker.Pending(), 1u);
    EXPECT_TRUE(display->FirstPictureShown());
    EXPECT_EQ(told, 1);

    Refine();
    EXPECT_TRUE(display->IsExact());
}

} // namespace
