#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TBlockList.h"
#include "wave/TGraphData.h"
#include "wave/TPeakSummary.h"
#include "wave/TPointScan.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// A secondary view that counts the frames the scan reads.
class TCountingView final : public TRiffWaveEdit {
public:
    explicit TCountingView(TRiffWaveEdit& primary) : TRiffWaveEdit(primary) {}
    std::int32_t Read(void* buffer, std::int32_t count) override
    {
        const std::int32_t got = TRiffWaveEdit::Read(buffer, count);
        bytes += std::max(got, 0);
        if (++reads == abortAtRead && scan)
            scan->Abort();
        return got;
    }
    std::int64_t bytes = 0;
    int reads = 0;
    int abortAtRead = 0;
    TPointScan* scan = nullptr;
};

// 20,000 frames of 16-bit mono at 10 kHz whose value is the frame number
// less 10,000: a point's extremes tell exactly which frames it read.
class TPointScanTest : public testing::Test {
protected:
    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestApplication::TTestWindow owner{&application};
    TTempDir dir;
    TRiffWaveEdit* primary = nullptr;
    TCountingView* view = nullptr;

    void SetUp() override
    {
        TBytes samples;
        for (int i = 0; i < 20000; ++i) {
            const auto v = static_cast<std::uint16_t>(i - 10000);
            samples.push_back(static_cast<unsigned char>(v & 0xFF));
            samples.push_back(static_cast<unsigned char>(v >> 8));
        }
        WriteBytes(dir.File("a.wav"), WaveFileBytes({.channels = 1, .rate = 10000, .bits = 16}, samples));
        primary = new TRiffWaveEdit(dir.File("a.wav").c_str(), &owner, true);
        ASSERT_EQ(owner.Status, 0);
        view = new TCountingView(*primary);
    }

    void TearDown() override
    {
        primary->Close();
        delete view;
        delete primary;
        EXPECT_EQ(TGraphData::LiveRecords(), 0u);
        EXPECT_TRUE(boxes.boxes.empty());
    }
};

} // namespace

// Without any window: 100 points of 200 frames, each read from the first
// 50 frames (one period of 200 Hz), the second scan copied from the cache.
TEST_F(TPointScanTest, ScansThePeriodAtTheStartOfEachPointAndCachesTheRecords)
{
    TPointScan scan(view, 200);
    scan.points = 100;
    scan.bufferBytes = 4095;
    const double perPoint = 200;
    ASSERT_EQ(scan.ReadPerPoint(perPoint), 50);
    TGDListPointer cache = TGraphData::NewList();
    std::vector<std::int16_t> min(100), max(100);
    int progressCalls = 0;
    scan.progress = [&](bool) { ++progressCalls; };
    scan.Scan(cache.get(), 0, 20000, perPoint, 50, true, min.data(), max.data(), nullptr, nullptr);
    EXPECT_EQ(scan.pointsValid, 100);
    EXPECT_GE(progressCalls, 1);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(min[static_cast<std::size_t>(i)], 200 * i - 10000) << i;
        ASSERT_EQ(max[static_cast<std::size_t>(i)], 200 * i + 49 - 10000) << i;
    }
    EXPECT_EQ(view->bytes, 100 * 50 * 2);
    EXPECT_EQ(scan.extremes.min0, -10000);
    EXPECT_EQ(scan.extremes.max0, 19800 + 49 - 10000);

    view->bytes = 0;
    std::vector<std::int16_t> again(100), againMax(100);
    scan.Scan(cache.get(), 0, 20000, perPoint, 50, true, again.data(), againMax.data(), nullptr, nullptr);
    EXPECT_EQ(view->bytes, 0) << "a cached stretch is copied, not read";
    EXPECT_EQ(again, min);
}

// Stopped in the middle of a record's reads (as a close query handled
// meanwhile does): that record is not left half made in the cache, and
// the next scan finishes the view.
TEST_F(TPointScanTest, AnAbortedScanLeavesNoHalfRecord)
{
    TPointScan scan(view, 200);
    scan.points = 100;
    scan.updates = 4;
    scan.bufferBytes = 1023;
    TGDListPointer cache = TGraphData::NewList();
    std::vector<std::int16_t> min(100), max(100);
    // A record of 25 points reads 10 groups at a time: the fifth read is the second record's second.
    view->scan = &scan;
    view->abortAtRead = 5;
    scan.Scan(cache.get(), 0, 20000, 200, 50, true, min.data(), max.data(), nullptr, nullptr);
    EXPECT_LT(scan.pointsValid, 100);
    std::int64_t cached = 0;
    for (const TBlockListNode* b = cache->First(); b; b = b->Next)
        cached += b->Length();
    EXPECT_EQ(cached, 5000) << "one of four records";

    scan.abort = false;
    scan.Scan(cache.get(), 0, 20000, 200, 50, true, min.data(), max.data(), nullptr, nullptr);
    EXPECT_EQ(scan.pointsValid, 100);
    EXPECT_EQ(max[99], 19800 + 49 - 10000);
}

// A scan keeps still for its quiet start: the messages waiting meanwhile
// are dispatched only once it is over (or at once without one), so a
// scan that ends within it is in the window's first picture.
TEST_F(TPointScanTest, DispatchesNothingInItsQuietStart)
{
    static int argc = 1;
    static char name[] = "sonival-test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    for (const std::int32_t quietMs : {3600 * 1000, 0}) {
        TPointScan scan(view, 200);
        scan.points = 100;
        scan.bufferBytes = 1023;
        scan.quietMs = quietMs;
        TGDListPointer cache = TGraphData::NewList();
        std::vector<std::int16_t> min(100), max(100);
        bool dispatched = false;
        QTimer::singleShot(0, [&] { dispatched = true; });
        scan.Scan(cache.get(), 0, 20000, 200, 50, true, min.data(), max.data(), nullptr, nullptr);
        EXPECT_EQ(scan.pointsValid, 100);
        EXPECT_EQ(dispatched, quietMs == 0) << quietMs;
        QCoreApplication::processEvents();
        EXPECT_TRUE(dispatched);
    }
}

// Every channel of a document of 3, 6 or 8 channels gets its own points,
// each the extremes of that channel's frames the point read, for integer
// and float samples alike; records carry every channel.
TEST(TPointScanChannelsTest, EveryChannelGetsItsOwnPoints)
{
    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestApplication::TTestWindow owner{&application};
    const TTempDir dir;
    const struct {
        std::uint16_t tag, channels, bits;
    } layouts[] = {{1, 3, 16}, {1, 6, 24}, {1, 8, 24}, {3, 6, 32}, {1, 8, 16}, {3, 3, 32}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(testing::Message() << l.channels << " channels, " << l.bits << " bits");
        const TWaveLayout layout{.tag = l.tag, .channels = l.channels, .rate = 10000, .bits = l.bits};
        const unsigned size = l.bits / 8;
        constexpr std::size_t Frames = 20000;
        TBytes samples(Frames * layout.FrameSize());
        std::uint32_t seed = 12345;
        for (std::size_t f = 0; f < Frames; ++f)
            for (std::size_t c = 0; c < l.channels; ++c) {
                unsigned char* at = &samples[(f * l.channels + c) * size];
                seed = seed * 1103515245 + 12345;
                if (l.tag == 3) {
                    // ±(up to 1/(c + 1)) of full scale.
                    const float v = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 2.0f / float(c + 1);
                    std::memcpy(at, &v, 4);
                } else {
                    // Channel c swings within ±32768 / (c + 1).
                    const auto v = static_cast<std::int32_t>((seed >> 8) % (65536 / (c + 1))) - 32768 / int(c + 1);
                    const std::uint32_t wide = static_cast<std::uint32_t>(v) << (8 * (size - 2));
                    for (unsigned b = 0; b < size; ++b)
                        at[b] = static_cast<unsigned char>(wide >> (8 * b));
                }
            }
        WriteBytes(dir.File("n.wav"), WaveFileBytes(layout, samples));
        auto* document = new TRiffWaveEdit(dir.File("n.wav").c_str(), &owner, true);
        ASSERT_EQ(owner.Status, 0);
        {
            TPointScan scan(document, 200);
            EXPECT_EQ(scan.Channels(), l.channels);
            scan.points = 100;
            scan.bufferBytes = 4095;
            TGDListPointer cache = TGraphData::NewList();
            std::vector<std::vector<std::int16_t>> min(l.channels, std::vector<std::int16_t>(100)), max = min;
            TScanArrays arrays;
            for (std::size_t c = 0; c < l.channels; ++c) {
                arrays.min.push_back(min[c].data());
                arrays.max.push_back(max[c].data());
            }
            scan.Scan(cache.get(), 0, Frames, 200, 50, true, arrays);
            EXPECT_EQ(scan.pointsValid, 100);
            for (std::size_t c = 0; c < l.channels; ++c) {
                TPeak all = TPeak::None();
                for (std::size_t i = 0; i < 100; ++i) {
                    TPeak expected = TPeak::None();
                    for (std::size_t f = 200 * i; f < 200 * i + 50; ++f) {
                        const std::int16_t v =
                            TPeakSummary::DisplayValue(&samples[(f * l.channels + c) * size], size, l.tag == 3);
                        expected.Fold(TPeak{v, v});
                    }
                    all.Fold(expected);
                    ASSERT_EQ(min[c][i], expected.min) << "channel " << c << " point " << i;
                    ASSERT_EQ(max[c][i], expected.max) << "channel " << c << " point " << i;
                }
                EXPECT_EQ(scan.extremes.Min(int(c)), all.min) << "channel " << c;
                EXPECT_EQ(scan.extremes.Max(int(c)), all.max) << "channel " << c;
            }
            const TGraphData* record = cache->First() ? TGraphData::Of(*cache->First()) : nullptr;
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->Channels(), l.channels);
        }
        document->Close();
        delete document;
        EXPECT_EQ(TGraphData::LiveRecords(), 0u);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}
