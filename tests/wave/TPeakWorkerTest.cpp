#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <condition_variable>
#include <mutex>
#include <random>

#include <gtest/gtest.h>

#include "../support/WaveFiles.h"
#include "wave/TPeakSummary.h"
#include "wave/TPeakWorker.h"

namespace {

// One source's samples on disk with a summary over them, and the values
// the display makes of them for checking by brute force.
struct TSource {
    TSource(const TTempDir& dir, const std::string& name, const TWaveLayout& layout, std::size_t frameCount,
            std::uint32_t seed)
        : layout(layout), frames(static_cast<std::int64_t>(frameCount))
    {
        format.wFormatTag = layout.tag;
        format.nChannels = layout.channels;
        format.wBitsPerSample = layout.bits;
        bytes = TBytes(frameCount * layout.FrameSize());
        std::mt19937 random(seed);
        for (auto& b : bytes)
            b = static_cast<unsigned char>(random());
        if (layout.tag == 3) { // keep floats finite and mostly within full scale
            for (std::size_t i = 3; i < bytes.size(); i += 4)
                bytes[i] = static_cast<unsigned char>((bytes[i] & 0x80) | 0x3F);
        } else {
            // Each channel's loudness changes every 97 frames, differently, so
            // that cells and channels have extremes of their own to get wrong.
            const std::size_t size = layout.bits / 8;
            for (std::size_t f = 0; f < frameCount; ++f)
                for (std::size_t c = 0; c < layout.channels; ++c) {
                    unsigned char& top = bytes[f * layout.FrameSize() + c * size + size - 1];
                    top = static_cast<unsigned char>(top % (1 + (f / 97 * (c + 3) + c * 41) % 256));
                }
        }
        path = dir.File(name);
        WriteBytes(path, bytes);
    }

    std::shared_ptr<TPeakSummary> Summary() const
    {
        return std::make_shared<TPeakSummary>(::open(path.c_str(), O_RDONLY | O_CLOEXEC), 0, frames, format);
    }

    // The overview of the whole source from summary, in points points of all its channels.
    TPeakRequest Whole(std::shared_ptr<TPeakSummary> summary, std::int32_t points) const
    {
        TPeakRequest request;
        request.channels = layout.channels;
        request.pieces = {{std::move(summary), 0, 0, frames}};
        request.end = frames;
        request.points = points;
        request.framesPerPoint = double(frames) / points;
        return request;
    }

    TPeak Expected(std::int64_t first, std::int64_t end, int channel) const
    {
        const unsigned size = format.SampleSize();
        TPeak peak{32767, -32768};
        for (std::int64_t f = first; f < end; ++f) {
            const auto at = static_cast<std::size_t>(f * layout.FrameSize() + channel * size);
            const std::int16_t v = TPeakSummary::DisplayValue(&bytes[at], size, format.IsFloat());
            peak.min = std::min(peak.min, v);
            peak.max = std::max(peak.max, v);
        }
        return peak;
    }

    TWaveLayout layout;
    TWaveFormat format;
    std::int64_t frames;
    TBytes bytes;
    std::string path;
};

// What FoldFrames must give: each sample's display value folded into its
// channel, one at a time.
std::vector<TPeak> PlainFold(const TBytes& data, std::int64_t frames, int channels, unsigned bytes, bool isFloat)
{
    std::vector<TPeak> peaks(static_cast<std::size_t>(channels), TPeak::None());
    for (std::int64_t i = 0; i < frames * channels; ++i) {
        const std::int16_t v = TPeakSummary::DisplayValue(&data[static_cast<std::size_t>(i) * bytes], bytes, isFloat);
        peaks[static_cast<std::size_t>(i % channels)].Fold(TPeak{v, v});
    }
    return peaks;
}

std::vector<TPeak> Folded(const TBytes& data, std::int64_t frames, int channels, unsigned bytes, bool isFloat)
{
    std::vector<TPeak> peaks(static_cast<std::size_t>(channels), TPeak::None());
    TPeakSummary::FoldFrames(data.data(), frames, channels, bytes, isFloat, peaks.data());
    return peaks;
}

TBytes FloatBytes(const std::vector<float>& values)
{
    TBytes data(values.size() * 4);
    std::memcpy(data.data(), values.data(), data.size());
    return data;
}

} // namespace

// Every layout's summary, built in uneven steps, gives the extremes a full
// read gives: short ranges, ranges with partial cells at both ends, ranges
// across coarse cells, and ranges up to the short last cell.
TEST(TPeakSummaryTest, ExtremesEqualAFullReadForEveryLayout)
{
    const TTempDir dir;
    const struct {
        TWaveLayout layout;
        std::size_t frames;
    } cases[] = {
        {{1, 1, 8000, 8}, 512 * 256 * 2 + 301},
        {{1, 2, 8000, 8}, 512 * 300 + 17},
        {{1, 1, 44100, 16}, 256 * 300 + 3},
        {{1, 2, 44100, 16}, 256 * 256 * 2 + 77},
        {{1, 2, 48000, 24}, 256 * 256 + 5},
        {{3, 1, 48000, 32}, 256 * 300 + 1},
        // More channels: vectors where the channels divide the lanes, frame by frame elsewhere.
        {{1, 3, 48000, 16}, 256 * 260 + 11},
        {{1, 4, 48000, 16}, 256 * 257 + 3},
        {{1, 6, 48000, 16}, 256 * 258 + 9},
        {{1, 8, 48000, 16}, 256 * 256 + 255},
        {{1, 3, 48000, 24}, 256 * 257 + 1},
        {{1, 6, 48000, 24}, 256 * 256 + 77},
        {{1, 8, 48000, 24}, 256 * 259 + 13},
        {{3, 3, 48000, 32}, 256 * 256 + 5},
        {{3, 6, 48000, 32}, 256 * 257 + 2},
        {{3, 8, 48000, 32}, 256 * 256 + 100},
        {{1, 16, 8000, 8}, 512 * 256 + 7},
        {{1, 5, 8000, 8}, 512 * 257 + 19},
    };
    TSideThread side;
    // One piece per step on one thread, and several per step shared with a side thread.
    const struct {
        std::int64_t stepBytes;
        TSideThread* side;
    } builds[] = {{100000, nullptr}, {700000, &side}};
    for (const auto& c : cases)
    for (const auto& build : builds) {
        SCOPED_TRACE(testing::Message() << c.layout.bits << " bits, " << c.layout.channels << " channels, "
                                        << (build.side ? "two threads" : "one thread"));
        const TSource source(dir, "s.raw", c.layout, c.frames, c.layout.bits);
        const auto summary = source.Summary();
        while (summary->Advance(build.stepBytes, build.side)) {
        }
        ASSERT_TRUE(summary->Complete());
        ASSERT_FALSE(summary->Failed());
        const std::int64_t n = source.frames;
        const std::int64_t fine = summary->FineFrames();
        std::mt19937 random(7);
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges = {
            {0, n}, {0, 1}, {n - 1, n}, {fine - 1, fine + 1}, {1, n - 1}, {fine, 3 * fine}, {5, 2 * fine + 4},
            {fine * 255 + 3, fine * 513 + 9}, {n - fine - 100, n},
            // Neighbours sharing the cells at their ends, as a view's points do.
            {fine + 10, 3 * fine + 20}, {3 * fine + 20, 5 * fine + 7}, {5 * fine + 7, 5 * fine + 9}, {5 * fine + 9, 9 * fine}};
        for (int i = 0; i < 40; ++i) {
            std::int64_t a = random() % n, b = random() % n;
            ranges.emplace_back(std::min(a, b), std::max(a, b) + 1);
        }
        for (auto [first, end] : ranges) {
            end = std::min(end, n);
            TPeak peaks[TPeakSummary::MaxChannels];
            ASSERT_TRUE(summary->Extremes(first, end, peaks)) << first << " … " << end;
            for (int ch = 0; ch < c.layout.channels; ++ch)
                EXPECT_EQ(peaks[ch], source.Expected(first, end, ch)) << first << " … " << end << " channel " << ch;
        }
    }
}

// Folding a run of frames gives, for every channel count up to 32 and every
// sample type, the extremes a plain loop over the frames gives, whatever
// the run's length (whole vectors, a tail, none at all).
TEST(TPeakSummaryTest, FoldFramesEqualsAPlainLoopForEveryChannelCount)
{
    const struct {
        unsigned bytes;
        bool isFloat;
    } types[] = {{1, false}, {2, false}, {3, false}, {4, false}, {4, true}};
    std::mt19937 random(33);
    for (const auto& type : types)
    for (int channels : {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 32})
    for (std::int64_t count : {0, 1, 5, 16, 33, 256, 1000}) {
        SCOPED_TRACE(testing::Message() << type.bytes << " bytes" << (type.isFloat ? " float, " : ", ") << channels
                                        << " channels, " << count << " frames");
        TBytes data(static_cast<std::size_t>(count * channels * type.bytes) + 1);
        for (auto& b : data)
            b = static_cast<unsigned char>(random());
        if (type.isFloat)
            for (std::size_t i = 3; i < data.size(); i += 4)
                data[i] = static_cast<unsigned char>((data[i] & 0x80) | 0x3F);
        // Each channel's own range, so a value folded into the wrong channel shows.
        for (std::int64_t f = 0; f < count; ++f)
            for (int c = 0; c < channels; ++c) {
                unsigned char& top = data[static_cast<std::size_t>((f * channels + c) * type.bytes + type.bytes - 1)];
                top = static_cast<unsigned char>(type.isFloat ? (top & 0xC0) | (0x38 + c % 7) : top % (1 + c * 8));
            }
        ASSERT_EQ(Folded(data, count, channels, type.bytes, type.isFloat),
                  PlainFold(data, count, channels, type.bytes, type.isFloat));
    }
    // Floats at the edges: NaN and infinities, full scale and past it, ties
    // that round away from zero, and values just short of them.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<float> edges = {nan, inf, -inf, 2.0f, -2.0f, 1.0f, -1.0f, 3.5f, -7.0f,
                                      0.5f / 32768, -0.5f / 32768, 1.5f / 32768, -2.5f / 32768,
                                      std::nextafter(0.5f / 32768, 0.0f), std::nextafter(-1.5f / 32768, 0.0f),
                                      32767.5f / 32768, -32768.5f / 32768, 1e-30f, -0.0f, 0.25f};
    for (int channels : {1, 2, 3, 6, 8})
    for (std::size_t shift = 0; shift < edges.size(); ++shift) {
        // Each edge once alone in its channel (the others near silence).
        std::vector<float> values(static_cast<std::size_t>(channels) * 24, 1.0f / 32768);
        values[(shift * 7) % values.size()] = edges[shift];
        const TBytes data = FloatBytes(values);
        ASSERT_EQ(Folded(data, 24, channels, 4, true), PlainFold(data, 24, channels, 4, true))
            << channels << " channels, edge " << shift;
    }
    // A NaN, an infinity or a value past full scale at every place of a run, so each shows
    // in every lane and line of the comparisons, not only among the first values.
    for (const float edge : {nan, -inf, -3.0f})
    for (int channels : {1, 3, 8})
    for (std::size_t at = 0; at < static_cast<std::size_t>(channels) * 40; ++at) {
        std::vector<float> values(static_cast<std::size_t>(channels) * 40, 0.75f);
        values[at] = edge;
        const TBytes data = FloatBytes(values);
        ASSERT_EQ(Folded(data, 40, channels, 4, true), PlainFold(data, 40, channels, 4, true))
            << channels << " channels, value " << edge << " at " << at;
    }
}

// The points of a six-channel source carry six channels each, every one
// with the extremes of its own samples.
TEST(TPeakWorkerTest, PointsOfSixChannelsCarryEveryChannel)
{
    const TTempDir dir;
    const TSource source(dir, "six.raw", {1, 6, 48000, 24}, 256 * 40 + 17, 6);
    TPeakWorker worker(TPeakWorker::TMode::Manual, 1 << 20);
    const TPeakRequest request = source.Whole(source.Summary(), 50);
    std::vector<TPeak> peaks;
    bool done = false;
    worker.Submit(&dir, request, [&](TPeakResult&& result) {
        EXPECT_EQ(result.firstPoint * 6, static_cast<std::int32_t>(peaks.size()));
        peaks.insert(peaks.end(), result.peaks.begin(), result.peaks.end());
        done = result.done;
        EXPECT_FALSE(result.failed);
    });
    worker.RunAll();
    ASSERT_TRUE(done);
    ASSERT_EQ(peaks.size(), 50u * 6);
    for (std::int32_t i = 0; i < 50; ++i) {
        const auto [first, end] = request.PointRange(i);
        for (int c = 0; c < 6; ++c)
            ASSERT_EQ(peaks[static_cast<std::size_t>(i * 6 + c)], source.Expected(first, end, c))
                << "point " << i << " channel " << c;
    }
}

TEST(TPeakSummaryTest, AShortenedFileFailsWithoutAnswering)
{
    const TTempDir dir;
    const TSource source(dir, "s.raw", {1, 2, 44100, 16}, 100000, 3);
    ASSERT_EQ(::truncate(source.path.c_str(), 4 * 1000), 0);
    TSideThread side;
    for (TSideThread* helper : {static_cast<TSideThread*>(nullptr), &side}) {
        const auto summary = source.Summary();
        while (summary->Advance(1 << 20, helper)) {
        }
        EXPECT_TRUE(summary->Failed());
        TPeak peaks[2];
        EXPECT_FALSE(summary->Extremes(0, 2000, peaks));
    }
    EXPECT_EQ(TPeakSummary(-1, 0, 10, source.format).Failed(), true);
}

namespace {

// Collects what a worker delivers, from whatever thread.
struct TInbox {
    void operator()(TPeakResult&& result)
    {
        std::lock_guard guard(lock);
        results.push_back(std::move(result));
    }
    std::vector<TPeakResult> Taken()
    {
        std::lock_guard guard(lock);
        return std::exchange(results, {});
    }
    std::mutex lock;
    std::vector<TPeakResult> results;
};

} // namespace

// A document of two sources and a silence, cut at odd places: the points
// come progressively, in order, and each is the exact extremes of its frames.
TEST(TPeakWorkerTest, PointsOfAnEditedDocumentComeProgressivelyAndExact)
{
    const TTempDir dir;
    const TWaveLayout layout{1, 2, 44100, 16};
    const TSource a(dir, "a.raw", layout, 3 * 1024 * 1024, 1);
    const TSource b(dir, "b.raw", layout, 50000, 2);
    TPeakRequest request;
    request.channels = 2;
    request.silence = 0;
    request.pieces = {{a.Summary(), 0, 1000, 2000000}, {nullptr, 2000000, 0, 777},
                      {b.Summary(), 2000777, 123, 40000}, {a.Summary(), 2040777, 3000000, 100000}};
    request.first = 999;
    request.end = 2140777;
    request.points = 700;
    request.framesPerPoint = double(request.end - request.first) / request.points;

    TPeakWorker worker(TPeakWorker::TMode::Manual);
    TInbox inbox;
    worker.Submit(&inbox, request, std::ref(inbox));
    std::vector<TPeak> peaks(static_cast<std::size_t>(request.points) * 2, TPeak{1, -1});
    std::int32_t next = 0;
    int batches = 0;
    bool done = false;
    while (worker.RunStep())
        for (auto& result : inbox.Taken()) {
            ASSERT_FALSE(done);
            EXPECT_EQ(result.firstPoint, next);
            std::copy(result.peaks.begin(), result.peaks.end(), peaks.begin() + 2 * result.firstPoint);
            next += static_cast<std::int32_t>(result.peaks.size() / 2);
            done = result.done;
            ++batches;
        }
    ASSERT_TRUE(done);
    EXPECT_EQ(next, request.points);
    EXPECT_GT(batches, 2) << "the first source is summarised in several steps, each handing points over";

    // The document's frames in order, as (source, source frame) or silence.
    auto expected = [&](std::int64_t first, std::int64_t end, int ch) {
        TPeak peak{32767, -32768};
        for (const TPeakPiece& piece : request.pieces) {
            const std::int64_t lo = std::max(first, piece.logicalFirst);
            const std::int64_t hi = std::min(end, piece.logicalFirst + piece.length);
            if (lo >= hi)
                continue;
            TPeak part{0, 0};
            if (piece.summary) {
                const TSource& s = piece.length == 40000 ? b : a;
                part = s.Expected(piece.sourceFirst + lo - piece.logicalFirst, piece.sourceFirst + hi - piece.logicalFirst, ch);
            }
            peak.min = std::min(peak.min, part.min);
            peak.max = std::max(peak.max, part.max);
        }
        return peak;
    };
    for (std::int32_t i = 0; i < request.points; ++i) {
        const auto [first, end] = request.PointRange(i);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(peaks[static_cast<std::size_t>(2 * i + ch)], expected(first, end, ch)) << "point " << i;
    }
}

TEST(TPeakWorkerTest, ANewRequestReplacesTheOwnersOldOneAndCancelEndsDelivery)
{
    const TTempDir dir;
    const TSource a(dir, "a.raw", {1, 1, 8000, 8}, 4 * 1024 * 1024, 1);
    TPeakRequest request = a.Whole(a.Summary(), 100);
    request.silence = 127;

    TPeakWorker worker(TPeakWorker::TMode::Manual);
    TInbox first, second, other;
    int owner = 0, otherOwner = 0;
    worker.Submit(&owner, request, std::ref(first));
    worker.Submit(&otherOwner, request, std::ref(other));
    ASSERT_TRUE(worker.RunStep());
    worker.Submit(&owner, request, std::ref(second));
    EXPECT_EQ(worker.Pending(), 2u);
    worker.RunAll();
    EXPECT_TRUE(first.Taken().empty()) << "its first step only read";
    const auto replaced = second.Taken();
    ASSERT_FALSE(replaced.empty());
    EXPECT_TRUE(replaced.back().done);
    const auto others = other.Taken();
    ASSERT_FALSE(others.empty());
    EXPECT_TRUE(others.back().done);

    // Cancelled in the middle: nothing more arrives.
    TInbox cancelled;
    request.pieces = {{TSource(dir, "c.raw", {1, 1, 8000, 8}, 4 * 1024 * 1024, 9).Summary(), 0, 0, a.frames}};
    worker.Submit(&owner, request, std::ref(cancelled));
    ASSERT_TRUE(worker.RunStep());
    const std::size_t before = cancelled.Taken().size();
    worker.Cancel(&owner);
    worker.RunAll();
    EXPECT_TRUE(cancelled.Taken().empty());
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(worker.Pending(), 0u);
}

// Points of at most two fine cells are read at once, however far the
// summary has come; a source that cannot be read ends the request, failed.
TEST(TPeakWorkerShortTest, ShortPointsAreReadAtOnceAndUnreadableSourcesFail)
{
    const TTempDir dir;
    const TSource a(dir, "a.raw", {1, 1, 44100, 16}, 1024 * 1024, 5);
    const auto summary = a.Summary();
    TPeakRequest request;
    request.pieces = {{summary, 0, 0, a.frames}};
    request.first = 900000;
    request.end = 900000 + 100 * 256;
    request.points = 100;
    request.framesPerPoint = 256;
    TPeakWorker worker(TPeakWorker::TMode::Manual);
    TInbox inbox;
    worker.Submit(&inbox, request, std::ref(inbox));
    ASSERT_TRUE(worker.RunStep());
    auto results = inbox.Taken();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].done);
    EXPECT_FALSE(results[0].failed);
    EXPECT_EQ(summary->Summarised(), 0);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(results[0].peaks[static_cast<std::size_t>(i)], a.Expected(900000 + 256 * i, 900000 + 256 * (i + 1), 0));

    // Shortened under the summary: the overview of the whole source fails.
    ASSERT_EQ(::truncate(a.path.c_str(), 2 * 100000), 0);
    request.first = 0;
    request.end = a.frames;
    request.framesPerPoint = double(a.frames) / 100;
    worker.Submit(&inbox, request, std::ref(inbox));
    worker.RunAll();
    results = inbox.Taken();
    ASSERT_FALSE(results.empty());
    EXPECT_TRUE(results.back().done);
    EXPECT_TRUE(results.back().failed);
}

// The thread's view: a request cancelled while a step is under way gets no
// delivery afterwards, and the worker ends cleanly with work still queued.
TEST(TPeakWorkerTest, CancelWhileTheThreadReadsAndEndWithWorkQueued)
{
    const TTempDir dir;
    const TSource a(dir, "a.raw", {1, 2, 44100, 16}, 6 * 1024 * 1024, 1);
    // Summarised beforehand, so that the step after the hook hands points over.
    const auto summary = a.Summary();
    while (summary->Advance(1 << 24)) {
    }
    const TPeakRequest request = a.Whole(summary, 64);

    std::mutex gate;
    std::condition_variable changed;
    int steps = 0;
    bool release = false;
    auto worker = std::make_unique<TPeakWorker>();
    worker->SetStepHook([&] {
        std::unique_lock guard(gate);
        ++steps;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    });
    TInbox inbox;
    int owner = 0;
    worker->Submit(&owner, request, std::ref(inbox));
    {
        std::unique_lock guard(gate);
        changed.wait(guard, [&] { return steps >= 1; });
    }
    worker->Cancel(&owner);
    TInbox later;
    worker->Submit(&later, request, std::ref(later));
    {
        std::lock_guard guard(gate);
        release = true;
    }
    changed.notify_all();
    // Ends while the later request may be queued, reading or delivering.
    worker.reset();
    const std::size_t delivered = inbox.Taken().size();
    EXPECT_EQ(delivered, 0u);
}

// Work run exclusively uses a summary the thread is building: the caller
// completes it between two of the thread's steps, and the thread's points
// and the caller's extremes are exact all the same.
TEST(TPeakWorkerTest, ExclusiveWorkSharesASummaryWithTheThread)
{
    const TTempDir dir;
    const TSource a(dir, "a.raw", {1, 2, 44100, 16}, 2 * 1024 * 1024, 3);
    const auto summary = a.Summary();
    const TPeakRequest request = a.Whole(summary, 64);

    std::mutex gate;
    std::condition_variable changed;
    bool stepping = false, done = false;
    std::vector<TPeak> peaks;
    // Small steps: the thread is still building when the caller comes.
    TPeakWorker worker(TPeakWorker::TMode::Thread, 64 * 1024);
    worker.SetStepHook([&] {
        std::lock_guard guard(gate);
        stepping = true;
        changed.notify_all();
    });
    int owner = 0;
    worker.Submit(&owner, request, [&](TPeakResult&& result) {
        std::lock_guard guard(gate);
        peaks.insert(peaks.end(), result.peaks.begin(), result.peaks.end());
        done = done || result.done;
        changed.notify_all();
    });
    {
        std::unique_lock guard(gate);
        changed.wait(guard, [&] { return stepping; });
    }
    TPeak whole[2];
    worker.Exclusively([&] {
        while (summary->Advance(1 << 16)) {
        }
        whole[0] = whole[1] = TPeak::None();
        EXPECT_TRUE(summary->Extremes(0, a.frames, whole));
    });
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(whole[ch], a.Expected(0, a.frames, ch));

    std::unique_lock guard(gate);
    changed.wait(guard, [&] { return done; });
    ASSERT_EQ(peaks.size(), std::size_t{2} * 64);
    for (std::int32_t i = 0; i < request.points; ++i) {
        const auto [first, end] = request.PointRange(i);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(peaks[static_cast<std::size_t>(2 * i + ch)], a.Expected(first, end, ch)) << "point " << i;
    }
}
