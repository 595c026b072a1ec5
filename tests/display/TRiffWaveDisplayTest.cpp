#include <gtest/gtest.h>

#include "../support/ManualPeaks.h"

#include <algorithm>
#include <bit>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>

#include "DisplayFixture.h"
#include "display/TRiffWaveDisplay.h"
#include "foundation/Profile.h"
#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TAlias.h"
#include "wave/TBlockList.h"
#include "wave/TRiffWaveEdit.h"

namespace {

struct TFill {
    int converted;
    int valid;
    bool operator==(const TFill&) const = default;
};

// The display with a screen of a chosen width, counting its scans and
// recording the range each FillPoints converts.
class TTestDisplay final : public TRiffWaveDisplay {
public:
    TTestDisplay(TRiffWaveEdit* document, std::int16_t cutoff, std::int16_t screenWidth)
        : TRiffWaveDisplay(nullptr, document, cutoff), screenWidth(screenWidth)
    {
        SetPeakWorker(&ManualPeaks());
    }

    void ScanMinMax(double samplesPerPoint, double samplesReadPerPoint, std::int16_t* min0, std::int16_t* max0,
                    std::int16_t* min1, std::int16_t* max1) override
    {
        ++scans;
        lastSamplesPerPoint = samplesPerPoint;
        lastSamplesReadPerPoint = samplesReadPerPoint;
        TRiffWaveDisplay::ScanMinMax(samplesPerPoint, samplesReadPerPoint, min0, max0, min1, max1);
    }

    void FillPoints(const std::int16_t* min, const std::int16_t* max, TGraphPoint* lower,
                    TGraphPoint* upper) override
    {
        fills.push_back({GetPointsConverted(), GetPointsValid()});
        TRiffWaveDisplay::FillPoints(min, max, lower, upper);
    }

    const TBlockList& Cache() const { return *View.GDList; }

    int scans = 0;
    double lastSamplesPerPoint = 0;
    double lastSamplesReadPerPoint = 0;
    std::vector<TFill> fills;

protected:
    std::int16_t FullScreenWidth() const override { return screenWidth; }

private:
    std::int16_t screenWidth;
};

// Runs a function when its event comes up: stands for a command or a
// repaint that arrives while the display pumps messages.
class TCallOnEvent final : public QObject {
public:
    explicit TCallOnEvent(std::function<void()> call) : call(std::move(call)) {}
    void Post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        call();
        return true;
    }

private:
    std::function<void()> call;
};

TBytes Le16(const std::vector<std::int16_t>& values)
{
    TBytes bytes;
    bytes.reserve(values.size() * 2);
    for (std::int16_t v : values) {
        bytes.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(v) & 0xFF));
        bytes.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(v) >> 8));
    }
    return bytes;
}

class TRiffWaveDisplayTest : public testing::Test {
protected:
    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestApplication::TTestWindow owner{&application};
    TTempDir dir;
    TRiffWaveEdit* primary = nullptr;
    TCountingEdit* view = nullptr;
    std::unique_ptr<TTestDisplay> display;

    void SetUp() override
    {
        EnsureDisplayApplication();
        setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
    }

    void TearDown() override
    {
        CloseDocument();
        unsetenv("SONIVAL_PROFILE_DIR");
    }

    // Ends the display, then the document; no record may outlive them.
    void CloseDocument()
    {
        display.reset();
        CloseWaveDocument(primary, view);
        primary = nullptr;
        view = nullptr;
        EXPECT_EQ(TGraphData::LiveRecords(), 0u) << "records outlived their display";
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    }

    static void Set(const char* key, std::int16_t value)
    {
        ASSERT_TRUE(WriteProfileInt("TRiffWaveDisplay", key, value));
    }

    // Opens the file and makes a set-up display over its view; nothing is scanned yet.
    void Open(const TWaveLayout& layout, const TBytes& samples, std::int16_t cutoff, std::int16_t screen = 1920)
    {
        primary = OpenWaveFile(dir, owner, layout, samples);
        ASSERT_EQ(owner.Status, 0);
        view = new TCountingEdit(*primary);
        display = std::make_unique<TTestDisplay>(view, cutoff, screen);
        display->SetupWindow();
    }

    // Lets the queued refreshes run until the display has settled.
    bool Settle()
    {
        for (int i = 0; i < 100; ++i) {
            if (!display->IsRescanPending() && !display->IsScanning())
                return true;
            QCoreApplication::processEvents();
        }
        return false;
    }

    const TDisplayView& View() const { return display->GetView(); }

    std::vector<std::int16_t> Column(const std::vector<TGraphPoint>& points) const
    {
        std::vector<std::int16_t> ys;
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].x, static_cast<std::int16_t>(i));
            ys.push_back(points[i].y);
        }
        return ys;
    }

    // The cache as (logical start, logical end, points) per block.
    std::vector<std::tuple<int, int, int>> Records() const
    {
        std::vector<std::tuple<int, int, int>> out;
        for (const TBlockListNode* b = display->Cache().First(); b; b = b->Next) {
            const TGraphData* rec = TGraphData::Of(*b);
            EXPECT_NE(rec, nullptr);
            EXPECT_EQ(b->PhysicalStartSample, 0);
            out.emplace_back(b->LogicalStartSample, b->LogicalEndSample, rec ? rec->n : -1);
        }
        return out;
    }
};

// 102,912 frames of 16-bit mono over 1024 points: 100.5 samples per point.
// A cutoff of 882 Hz is 1133 µs, 50 samples at 44.1 kHz: each point reads
// the first 50 frames of every 100 (the interval is the whole part of 100.5).
class TFiguresTest : public TRiffWaveDisplayTest {
protected:
    static constexpr int kFrames = 102912;
    static constexpr int kRead = 50;
    std::vector<std::int16_t> samples;

    void OpenFigures()
    {
        samples.resize(kFrames);
        std::uint32_t x = 12345;
        for (std::int16_t& s : samples) {
            x = x * 1103515245u + 12345u;
            s = static_cast<std::int16_t>(x >> 16);
        }
        Set("NUpdates", 3);
        Set("NTotalPoints", 1024);
        Open({.channels = 1, .rate = 44100, .bits = 16}, Le16(samples), 882);
    }

    // Expected (min, max) of every point: record r starts at r × 34,304 and
    // its point k covers the frames start + 100k … + 49.
    std::vector<std::pair<std::int16_t, std::int16_t>> Expected(std::array<int, 3> counts = {341, 342, 341}) const
    {
        std::vector<std::pair<std::int16_t, std::int16_t>> out;
        const int starts[] = {0, 34304, 68608};
        for (std::size_t r = 0; r < 3; ++r)
            for (int k = 0; k < counts[r]; ++k) {
                const auto first = samples.begin() + starts[r] + 100 * k;
                const auto [lo, hi] = std::minmax_element(first, first + kRead);
                out.emplace_back(*lo, *hi);
            }
        return out;
    }

    void ExpectPointsMatch(std::array<int, 3> counts = {341, 342, 341}) const
    {
        const auto expected = Expected(counts);
        const auto lower = Column(View().minPoints0);
        const auto upper = Column(View().maxPoints0);
        ASSERT_EQ(lower.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(lower[i], expected[i].first) << "point " << i;
            ASSERT_EQ(upper[i], expected[i].second) << "point " << i;
        }
    }
};

TEST_F(TFiguresTest, OutermostViewIsBuiltUpInRecordsWithCarriedRounding)
{
    OpenFigures();
    // During the reads of the second record the panes already show the first.
    int shownDuringSecond = -1;
    view->beforeRead = [&](TCountingEdit& doc) {
        if (shownDuringSecond < 0 && doc.CurrentSample() >= 34304)
            shownDuringSecond = display->GetPane(0)->GetPointCount();
    };
    ASSERT_TRUE(Settle());

    EXPECT_EQ(display->GetNTotalPoints(), 1024);
    EXPECT_DOUBLE_EQ(display->lastSamplesPerPoint, 100.5);
    EXPECT_DOUBLE_EQ(display->lastSamplesReadPerPoint, 50);
    EXPECT_EQ(Records(), (std::vector<std::tuple<int, int, int>>{
                             {0, 34303, 341}, {34304, 68607, 342}, {68608, 102911, 341}}));
    EXPECT_EQ(display->fills, (std::vector<TFill>{{0, 341}, {341, 683}, {683, 1024}, {683, 1024}}));
    EXPECT_EQ(shownDuringSecond, 341);
    EXPECT_EQ(display->GetPointsValid(), 1024);
    EXPECT_EQ(display->GetPane(0)->GetPointCount(), 1024);
    ExpectPointsMatch();

    // Sparse reading: 50 frames per point, nothing more.
    EXPECT_EQ(view->bytes, 1024 * kRead * 2);
    const auto expected = Expected();
    std::int16_t lo = 32767, hi = -32768;
    for (const auto& [mn, mx] : expected) {
        lo = std::min(lo, mn);
        hi = std::max(hi, mx);
    }
    EXPECT_EQ(View().min0, lo);
    EXPECT_EQ(View().max0, hi);
}

TEST_F(TFiguresTest, RescanOfCachedViewReadsNothingAndDocumentChangedReadsAgain)
{
    OpenFigures();
    ASSERT_TRUE(Settle());
    const int readsAfterFirst = view->reads;
    ASSERT_GT(readsAfterFirst, 0);
    EXPECT_EQ(TGraphData::LiveRecords(), 3u);

    display->fills.clear();
    display->InvalidateRange(TTime(), TTime::Unbounded);
    display->WMRefreshDisplay();
    EXPECT_EQ(display->scans, 2);
    EXPECT_EQ(view->reads, readsAfterFirst);
    EXPECT_EQ(TGraphData::LiveRecords(), 3u);
    // Not progressive any more: one conversion of all points.
    EXPECT_EQ(display->fills, (std::vector<TFill>{{0, 1024}}));
    ExpectPointsMatch();

    // A changed document drops the cache (freeing its records) and reads anew.
    display->DocumentChanged();
    EXPECT_EQ(display->scans, 3);
    EXPECT_EQ(view->reads, 2 * readsAfterFirst);
    EXPECT_EQ(TGraphData::LiveRecords(), 3u);
    EXPECT_EQ(display->fills.size(), 1u + 4u);
    ExpectPointsMatch();
}

TEST_F(TFiguresTest, RequestsArrivingDuringTheScanAreHandledSafely)
{
    OpenFigures();
    // Posted after the first refresh: it comes up in the scan's first pump.
    bool sawScanning = false, sawBusy = false;
    TCallOnEvent during([&] {
        sawScanning = display->IsScanning();
        sawBusy = display->IsBusy();
        display->Rescan();          // a second rescan does nothing
        display->DocumentChanged(); // ignored while busy
        display->PostRefreshDisplay();
    });
    during.Post();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(sawScanning);
    EXPECT_TRUE(sawBusy);
    EXPECT_EQ(display->scans, 1);
    EXPECT_EQ(view->bytes, 1024 * kRead * 2);
    EXPECT_EQ(Records().size(), 3u);
    EXPECT_FALSE(display->IsBusy());
    ExpectPointsMatch();
}

TEST_F(TFiguresTest, CloseQueryStopsTheScanAndTheNextRescanFinishesIt)
{
    OpenFigures();
    bool closeAllowed = true;
    view->beforeRead = [&](TCountingEdit& doc) {
        if (doc.CurrentSample() >= 34304 && closeAllowed)
            closeAllowed = display->CanClose();
    };
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(closeAllowed);
    // The first record stays; the one being read when the request came is dropped.
    EXPECT_EQ(Records(), (std::vector<std::tuple<int, int, int>>{{0, 34303, 341}}));
    EXPECT_EQ(TGraphData::LiveRecords(), 1u);
    EXPECT_EQ(display->GetPointsValid(), 341);
    EXPECT_FALSE(display->IsScanning());
    EXPECT_TRUE(display->CanClose());

    // The request does not outlive the scan it stopped.
    view->beforeRead = nullptr;
    const std::int64_t bytesBefore = view->bytes;
    display->InvalidateRange(TTime(), TTime::Unbounded);
    display->WMRefreshDisplay();
    // The rounding carried from record to record starts again with this
    // scan: the two new records get 341 and 342 points.
    EXPECT_EQ(Records(), (std::vector<std::tuple<int, int, int>>{
                             {0, 34303, 341}, {34304, 68607, 341}, {68608, 102911, 342}}));
    EXPECT_EQ(view->bytes - bytesBefore, (341 + 342) * kRead * 2);
    EXPECT_EQ(display->GetPointsValid(), 1024);
    ExpectPointsMatch({341, 341, 342});
}

// Stereo documents: channel 0 first in each frame, both compared in their
// own encoding (unsigned bytes, signed words); 24-bit and float samples are
// shown on the 16-bit scale.
TEST_F(TRiffWaveDisplayTest, StereoExtremesPerChannel)
{
    struct TCase {
        std::uint16_t bits;
        std::int16_t lowest, highest, base, justBelow;
        std::uint16_t tag = 1;
    };
    for (const TCase& c : {TCase{8, 0, 255, 128, 127}, TCase{16, -32768, 32767, 0, -1}, TCase{24, -32768, 32767, 0, -1},
                           TCase{32, -32768, 32767, 0, -1, 3}}) {
        SCOPED_TRACE(c.bits);
        // 640 frames over 64 points: 10 a point, all read (a cutoff of 1 Hz is a second).
        std::vector<std::int16_t> ch0(640, c.base), ch1(640, c.base);
        ch0[15] = c.lowest;   // point 1
        ch0[333] = c.highest; // point 33
        ch1[16] = c.highest;  // point 1
        ch1[639] = c.lowest;  // point 63
        ch1[200] = c.justBelow;
        TBytes bytes;
        for (int f = 0; f < 640; ++f)
            for (std::int16_t v : {ch0[f], ch1[f]}) {
                if (c.bits == 8) {
                    bytes.push_back(static_cast<unsigned char>(v));
                } else if (c.tag == 3) {
                    const auto word = std::bit_cast<std::uint32_t>(static_cast<float>(v) / 32768.0f);
                    for (int shift = 0; shift < 32; shift += 8)
                        bytes.push_back(static_cast<unsigned char>(word >> shift));
                } else {
                    if (c.bits == 24)
                        bytes.push_back(0xA5); // below what the display shows
                    for (unsigned char b : Le16({v}))
                        bytes.push_back(b);
                }
            }
        Set("NTotalPoints", 64);
        Open({.tag = c.tag, .channels = 2, .rate = 11025, .bits = c.bits}, bytes, 1);
        ASSERT_TRUE(Settle());
        ASSERT_NE(display->GetPane(1), nullptr);
        EXPECT_EQ(display->GetPane(1)->GetPointCount(), 64);

        const auto lo0 = Column(View().minPoints0), hi0 = Column(View().maxPoints0);
        const auto lo1 = Column(View().minPoints1), hi1 = Column(View().maxPoints1);
        ASSERT_EQ(lo1.size(), 64u);
        EXPECT_EQ(std::make_pair(lo0[1], hi0[1]), std::make_pair(c.lowest, c.base));
        EXPECT_EQ(std::make_pair(lo1[1], hi1[1]), std::make_pair(c.base, c.highest));
        EXPECT_EQ(std::make_pair(lo0[33], hi0[33]), std::make_pair(c.base, c.highest));
        EXPECT_EQ(std::make_pair(lo1[33], hi1[33]), std::make_pair(c.base, c.base));
        EXPECT_EQ(std::make_pair(lo1[20], hi1[20]), std::make_pair(c.justBelow, c.base));
        EXPECT_EQ(std::make_pair(lo1[63], hi1[63]), std::make_pair(c.lowest, c.base));
        EXPECT_EQ(std::make_pair(lo0[50], hi0[50]), std::make_pair(c.base, c.base));
        EXPECT_EQ(std::make_tuple(View().min0, View().max0, View().min1, View().max1),
                  std::make_tuple(c.lowest, c.highest, c.lowest, c.highest));
        CloseDocument();
    }
}

TEST_F(TRiffWaveDisplayTest, EmptyViewGivesCentreValuesWithoutReading)
{
    struct TCase {
        std::uint16_t channels, bits;
        std::int16_t centre;
    };
    for (const TCase& c : {TCase{1, 8, 128}, TCase{2, 16, 0}}) {
        SCOPED_TRACE(c.bits);
        Set("NTotalPoints", 64);
        Open({.channels = c.channels, .rate = 11025, .bits = c.bits}, {}, 200);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(display->scans, 1);
        EXPECT_EQ(view->reads, 0);
        EXPECT_EQ(display->Cache().NumberOfBlocks(), 0);
        EXPECT_EQ(display->GetPointsValid(), 64);
        const std::vector<std::int16_t> centre(64, c.centre);
        EXPECT_EQ(Column(View().minPoints0), centre);
        EXPECT_EQ(Column(View().maxPoints0), centre);
        if (c.channels == 2) {
            EXPECT_EQ(Column(View().minPoints1), centre);
            EXPECT_EQ(Column(View().maxPoints1), centre);
        }
        CloseDocument();
    }
}

TEST_F(TRiffWaveDisplayTest, ViewShorterThanThePointsShowsEachSample)
{
    // 40 samples of 8-bit mono over 64 points: one sample per point.
    TBytes bytes;
    for (int i = 0; i < 40; ++i)
        bytes.push_back(static_cast<unsigned char>(i * 6));
    Set("NTotalPoints", 64);
    Open({.channels = 1, .rate = 11025, .bits = 8}, bytes, 200);
    ASSERT_TRUE(Settle());
    EXPECT_DOUBLE_EQ(display->lastSamplesPerPoint, 1);
    EXPECT_DOUBLE_EQ(display->lastSamplesReadPerPoint, 1);

    std::vector<std::int16_t> expected(64, 128); // past the data: the centre
    for (int i = 0; i < 40; ++i)
        expected[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i * 6);
    EXPECT_EQ(Column(View().minPoints0), expected);
    EXPECT_EQ(Column(View().maxPoints0), expected);
    EXPECT_EQ(View().min0, 0);
    EXPECT_EQ(View().max0, 234);

    // The record covers its whole grid cell; the points the data did not reach hold silence.
    ASSERT_EQ(Records(), (std::vector<std::tuple<int, int, int>>{{0, 63, 64}}));
    const TGraphData* rec = TGraphData::Of(*display->Cache().First());
    EXPECT_EQ(rec->minValues0[39], 234);
    EXPECT_EQ(rec->minValues0[40], 127);
    EXPECT_EQ(rec->maxValues0[63], 127);
    EXPECT_EQ(view->bytes, 40);
}

TEST_F(TRiffWaveDisplayTest, OddSettingsAndCutoffsStaySafe)
{
    struct TCase {
        std::int16_t cutoff;
        std::int16_t dataBufferSize;
        double readPerPoint;
    };
    // 38,400 frames of 16-bit mono over 64 points: 600 samples per point.
    const TCase cases[] = {
        {0, 4, 1},     // no cutoff: one frame per point
        {32767, 4, 1}, // a period shorter than a sample still reads one
        {1, 1, 600},   // a point of 1200 bytes against a buffer of 1023: one group per read
    };
    std::vector<std::int16_t> samples(38400);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i % 32768);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.cutoff);
        Set("NTotalPoints", 64);
        Set("DataBufferSize", c.dataBufferSize);
        Open({.channels = 1, .rate = 11025, .bits = 16}, Le16(samples), c.cutoff);
        ASSERT_TRUE(Settle());
        EXPECT_DOUBLE_EQ(display->lastSamplesReadPerPoint, c.readPerPoint);
        const auto lower = Column(View().minPoints0);
        const auto upper = Column(View().maxPoints0);
        // Point k starts at frame 600k; the ramp makes its minimum that frame.
        const auto readCount = static_cast<std::int16_t>(c.readPerPoint);
        for (int k : {0, 1, 30, 53}) {
            EXPECT_EQ(lower[static_cast<std::size_t>(k)], 600 * k) << k;
            EXPECT_EQ(upper[static_cast<std::size_t>(k)], 600 * k + readCount - 1) << k;
        }
        EXPECT_EQ(view->bytes, 64 * readCount * 2);
        CloseDocument();
    }
}

// The refresh hands the points to the pane, which draws both envelopes and
// the selection band where the points and times say.
TEST_F(TRiffWaveDisplayTest, RenderedPaneShowsEnvelopesAndBand)
{
    // 64 points of 4 frames of 16-bit mono: ±16384 on the left half, ±8192 on the right.
    std::vector<std::int16_t> samples;
    for (int k = 0; k < 64; ++k) {
        const std::int16_t a = k < 32 ? 16384 : 8192;
        for (int f = 0; f < 4; ++f)
            samples.push_back(f % 2 ? a : static_cast<std::int16_t>(-a));
    }
    Set("NTotalPoints", 64);
    Open({.channels = 1, .rate = 11025, .bits = 16}, Le16(samples), 1);
    // Frames 160 … 200: points 41 … 51 (a time maps to one more than its point).
    display->SetSelection(view->SampleToTime(160), view->SampleToTime(200));
    ASSERT_TRUE(Settle());
    TGraph* pane = display->GetPane(0);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->GetSelection(), TGraphRange(41, 51));
    pane->resize(256, 128);
    const QImage image = pane->grab().toImage().convertToFormat(QImage::Format_RGB32);

    const QRgb bg = pane->palette().color(QPalette::Base).rgb();
    const QRgb ink = display->GetPen(0).color().rgb(); // the left channel's pen
    const QRgb band = pane->SelectionColor().rgb();
    const QRgb selectedInk = pane->SelectedBandColor().rgb();
    const auto at = [&](int point, int value) { return pane->LogicalToDevice({point, value}); };
    struct TPixel {
        QPoint where;
        QRgb colour;
    };
    // Each point's span from its minimum to its maximum is filled.
    const TPixel pixels[] = {
        {at(10, 16384), ink},          {at(10, -16384), ink},          {at(10, 0), ink},
        {at(10, 8192), ink},           {at(10, 20000), bg},            {at(60, 8192), ink},
        {at(60, -8192), ink},          {at(60, 0), ink},               {at(60, 16384), bg},
        {at(45, 8192), selectedInk},   {at(45, -8192), selectedInk},   {at(45, 0), selectedInk},
        {at(45, 16384), band},
    };
    for (const TPixel& p : pixels)
        EXPECT_EQ(image.pixel(p.where), p.colour) << p.where.x() << "," << p.where.y();
    // The band's edges: columns of points 41 and 51.
    const int y = at(0, 12000).y();
    EXPECT_EQ(image.pixel(at(41, 0).x() - 1, y), bg);
    EXPECT_EQ(image.pixel(at(41, 0).x(), y), band);
    EXPECT_EQ(image.pixel(at(51, 0).x() - 1, y), band);
    EXPECT_EQ(image.pixel(at(51, 0).x(), y), bg);
}

TEST_F(TRiffWaveDisplayTest, ScaleToFitFollowsTheScannedExtremes)
{
    std::vector<std::int16_t> samples(640, 0);
    samples[5] = -1000;
    samples[600] = 3000;
    Set("NTotalPoints", 64);
    Open({.channels = 1, .rate = 11025, .bits = 16}, Le16(samples), 1);
    ASSERT_TRUE(Settle());
    display->SetScaleMode(1);
    EXPECT_EQ(display->GetPane(0)->GetYRange(), TGraphRange(-1000, 3000));
    display->SetScaleMode(0);
    EXPECT_EQ(display->GetPane(0)->GetYRange(), TGraphRange(-32768, 32767));
    // The refresh applies the stored mode again.
    display->SetScaleMode(1);
    display->GetPane(0)->SetYRange(0, 1);
    display->WMRefreshDisplay();
    EXPECT_EQ(display->GetPane(0)->GetYRange(), TGraphRange(-1000, 3000));
}

// The cache list frees a record when the last block naming it goes, split
// blocks included, and never sees a key it did not issue as a record.
TEST(TGraphDataTest, CacheListFreesRecordsWithTheirLastBlock)
{
    const std::size_t before = TGraphData::LiveRecords();
    {
        TGDListPointer list = TGraphData::NewList();
        TGraphData* a = TGraphData::New(10, false, -32768, 32767);
        TGraphData* b = TGraphData::New(10, true, 0, 255);
        EXPECT_EQ(a->min0, 32767); // extremes start inverted
        EXPECT_EQ(a->max0, -32768);
        EXPECT_TRUE(b->IsStereo());
        list->Insert(TBlockList(a->MakeBlock(0, 1000)), 0, false, TInsertMode::StartsAt);
        list->Insert(TBlockList(b->MakeBlock(1000, 1000)), 1000, false, TInsertMode::StartsAt);
        EXPECT_EQ(TGraphData::Of(*list->First()), a);
        EXPECT_EQ(list->First()->Source(), nullptr); // a record is no data source
        EXPECT_EQ(a->ReferenceCount, 1);
        EXPECT_EQ(TGraphData::LiveRecords(), before + 2);

        // A hole in the middle of a's block leaves two blocks on one record.
        list->Delete(400, 499, false);
        EXPECT_EQ(a->ReferenceCount, 2);
        list->Delete(0, 399, true);
        EXPECT_EQ(TGraphData::LiveRecords(), before + 2);
        list->Delete(0, 599, true); // the rest of a, up to where b starts
        EXPECT_EQ(TGraphData::LiveRecords(), before + 1);
        EXPECT_EQ(TGraphData::Of(*list->First()), b);

        // Foreign blocks are no records.
        TAlias source;
        EXPECT_EQ(TGraphData::Of(TBlock(&source, 0, 9, 0, &source.ReferenceCount)), nullptr);
        EXPECT_EQ(TBlock(&source, 0, 9, 0).Source(), &source);
        EXPECT_EQ(TGraphData::Of(TBlock(nullptr, 0, 9, 0)), nullptr);
    } // the list goes with b's last block
    EXPECT_EQ(TGraphData::LiveRecords(), before);
}

} // namespace
