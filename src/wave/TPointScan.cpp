/*
 * Fills per-channel arrays of lowest and highest values, one pair per display point, from records
 * cached in a block list. Scan walks the frames from left to right: a cached block that holds the
 * current frame is copied by CopyPoints, and a gap is first read from the document by CacheGap and
 * ScanRecord, which add a record to the list. NoteRecord then merges the record's extremes, moves
 * the range of valid points and reports progress, and FillWithCentre gives the points left over a
 * neutral value. Window messages can be handled during this work, so settings are copied
 * beforehand, blocks are looked up again after a read, and abort is tested before each record and
 * each read.
 */
#include "wave/TPointScan.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "foundation/PumpMessages.h"
#include "foundation/Saturate.h"
#include "foundation/TError.h"
#include "wave/TBlockList.h"
#include "wave/TBlockListIterator.h"
#include "wave/TGraphData.h"
#include "wave/TPeakSummary.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// Message 2: "Sorry, Internal failure "%s" ...".
constexpr int InternalFailureMessage = 2;

// One group (the frames read for one point) never needs more: a second of
// 16-bit stereo at 48 kHz is under 200 KB. A wild sample rate cannot make
// the read buffer grow without bound.
constexpr std::int64_t MaxGroupBytes = 4 * 1024 * 1024;

// Positions in the block list are 32-bit, so scans and records are cut off at this sample.
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

using Saturate::Truncate;
constexpr auto Saturate32 = Saturate::To32;

// Both ends are inclusive: a block of samples 100 to 199 holds 199 but not 200. A null block holds
// nothing, so the result of a Seek can be passed in unchecked.
bool Holds(const TBlockListNode* block, std::int64_t sample)
{
    return block && block->LogicalStartSample <= sample && sample <= block->LogicalEndSample;
}

} // namespace

TPointScan::TPointScan(TRiffWaveEdit* document, std::int16_t cutoffFrequency)
    : document(document), cutoffFrequency(cutoffFrequency)
{
}

// True for exactly two channels; a document with more reaches its other channels through the Scan
// that takes arrays.
bool TPointScan::IsStereo() const
{
    return document && document->Channels() == 2;
}

// The upper limit keeps channel indexes inside the fixed peaks array in ScanRecord. Without a
// document the answer is 1, never 0.
int TPointScan::Channels() const
{
    return document ? std::clamp<int>(document->Channels(), 1, TPeakSummary::MaxChannels) : 1;
}

std::int16_t TScanExtremes::Min(int channel) const
{
    if (channel <= 0)
        return min0;
    if (channel == 1)
        return min1;
    // Channels from 2 on lie in more as pairs, minimum first: channel 3 has its minimum at index 2
    // and its maximum at index 3. A channel that was not scanned gives 0.
    const auto at = static_cast<std::size_t>(2 * (channel - 2));
    return at < more.size() ? more[at] : 0;
}

std::int16_t TScanExtremes::Max(int channel) const
{
    if (channel <= 0)
        return max0;
    if (channel == 1)
        return max1;
    const auto at = static_cast<std::size_t>(2 * (channel - 2) + 1);
    return at < more.size() ? more[at] : 0;
}

// Without a document this is false, so the 16-bit range applies.
bool TPointScan::IsEightBit() const
{
    return document && document->BitsPerSample() == 8;
}

std::int16_t TPointScan::LowestValue() const
{
    return IsEightBit() ? 0 : -32768;
}

std::int16_t TPointScan::HighestValue() const
{
    return IsEightBit() ? 255 : 32767;
}

// Gives how many frames are read for each point, which may be fewer than the point spans. The
// result is at least 1 and, above that, limited by the point's own span and by MaxGroupBytes.
double TPointScan::ReadPerPoint(double samplesPerPoint) const
{
    if (samplesPerPoint == 1 || cutoffFrequency <= 0 || !document)
        return 1;
    // One period of the cutoff frequency.
    double samplesReadPerPoint = document->TimeToSample(TTime(0, 1000000 / cutoffFrequency));
    // Reading more than a point spans would run into the frames of the next one. For example, a
    // cutoff of 20 gives a period of 50000 microseconds, 2400 samples at 48 kHz, but at 100
    // samples per point only 100 are read.
    samplesReadPerPoint = std::min(samplesReadPerPoint, samplesPerPoint);
    const std::int64_t frameBytes =
        std::int64_t{std::max<std::uint16_t>(document->Channels(), 1)} * document->Format().SampleSize();
    // With 16-bit stereo a frame is 4 bytes, so the limit is 1048576 frames.
    samplesReadPerPoint = std::min(samplesReadPerPoint, double(MaxGroupBytes / frameBytes));
    // A period shorter than a sample still reads one frame per point.
    return std::max(samplesReadPerPoint, 1.0);
}

// What one scan keeps fixed while it walks the cache.
struct TPointScan::TScanPass {
    // Held by reference, like arrays: both must outlive the scan.
    TBlockList& cache;
    // Taken once: a message handled during the scan may change the settings.
    std::int32_t N;
    // At least 1, because CacheGap divides by it.
    std::int16_t nUpdates;
    // Exclusive, and already limited to the document's length and to Int32Max.
    std::int64_t endSample;
    double samplesPerPoint;
    double samplesReadPerPoint;
    bool outermost;
    // The channels filled: arrays' first ones.
    int channels;
    const TScanArrays& arrays;
    // The fraction carried from record to record.
    double frac = 0.5;
};

// Lets waiting messages be handled, but only with a positive priority and, if quietMs is set, only
// once that time has passed since the scan began, so a short scan finishes without interruption.
void TPointScan::Pump()
{
    if (priority > 0 && (quietMs <= 0 || std::chrono::steady_clock::now() >= quietUntil))
        PumpMessages(priority);
}

void TPointScan::Scan(TBlockList* cache, std::int64_t first, std::int64_t end, double samplesPerPoint,
                      double samplesReadPerPoint, bool outermost, std::int16_t* min0, std::int16_t* max0,
                      std::int16_t* min1, std::int16_t* max1)
{
    TScanArrays arrays;
    arrays.min.push_back(min0);
    arrays.max.push_back(max0);
    // The second channel needs both of its arrays; with either one null, only the first channel is
    // filled.
    if (IsStereo() && min1 && max1) {
        arrays.min.push_back(min1);
        arrays.max.push_back(max1);
    }
    Scan(cache, first, end, samplesPerPoint, samplesReadPerPoint, outermost, arrays);
}

// Puts the points together record by record until N points are filled or the frames run out. An
// abort or a reported failure returns at once, leaving the points from index on as they were; only
// a normal end reaches FillWithCentre.
void TPointScan::Scan(TBlockList* cache, std::int64_t first, std::int64_t end, double samplesPerPoint,
                      double samplesReadPerPoint, bool outermost, const TScanArrays& arrays)
{
    const std::int32_t N = points;
    // Only channels with both arrays, in order from the first.
    int channels = 0;
    while (channels < Channels() && std::size_t(channels) < arrays.min.size() &&
           std::size_t(channels) < arrays.max.size() && arrays.min[std::size_t(channels)] &&
           arrays.max[std::size_t(channels)])
        ++channels;
    std::int32_t index = 0;
    // Each scan puts every point together again, so all are converted anew.
    pointsConverted = 0;

    // With no document or no usable arrays both stay 0, so the loop is skipped.
    std::int64_t cur = 0;
    std::int64_t endSample = 0;
    if (document && channels > 0) {
        cur = std::max<std::int64_t>(first, 0);
        endSample = std::min<std::int64_t>(std::min<std::int64_t>(end, document->NumberOfSamples()), Int32Max);
    }

    if (!cache) {
        InternalFailure(InternalFailureMessage, "TRiffWaveDisplayEdit::ScanMinMax()\nView.GDList is null");
        return;
    }
    TScanPass pass{*cache, N, std::max<std::int16_t>(updates, 1), endSample, samplesPerPoint, samplesReadPerPoint,
                   outermost, channels, arrays};
    TBlockListIterator iterator(*cache);
    ResetExtremes(channels);
    quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(quietMs);

    while (index < N && cur < endSample) {
        if (abort)
            return;
        Pump();
        if (!iterator.Current())
            iterator.First();
        TBlockListNode* blk = iterator.Seek(static_cast<std::int32_t>(cur));
        // Seek can return a neighbour of cur, or nothing, so a block counts as a hit only if it
        // really holds cur.
        if (!Holds(blk, cur)) {
            blk = CacheGap(pass, iterator, blk, cur);
            if (!blk)
                return;
        }
        const TGraphData* rec = TGraphData::Of(*blk);
        if (!rec) {
            InternalFailure(InternalFailureMessage, "TRiffWaveDisplay::ScanMinMax()\nblock without points");
            return;
        }
        const std::int64_t count = CopyPoints(pass, *blk, *rec, cur, index);
        if (count <= 0)
            return;
        // The block's end is inclusive, hence the + 1: after a block of 0 to 44099 the scan goes
        // on at 44100. A block reaching beyond endSample ends the loop.
        cur = std::min<std::int64_t>(blk->LogicalEndSample, endSample) + 1;
        // Must come before index moves on, since it needs the position of the record's first
        // point.
        NoteRecord(pass, *rec, index, count);
        index += static_cast<std::int32_t>(count);
    }
    FillWithCentre(pass, index);
}

// Starts each pair the wrong way round, minimum at the highest value and maximum at the lowest, so
// that the first record merged replaces both. The pairs pushed to more must keep the order that
// Min, Max and NoteRecord index by.
void TPointScan::ResetExtremes(int channels)
{
    extremes.min0 = HighestValue();
    extremes.max0 = LowestValue();
    if (channels >= 2) {
        extremes.min1 = HighestValue();
        extremes.max1 = LowestValue();
    }
    extremes.more.clear();
    for (int c = 2; c < channels; ++c) {
        extremes.more.push_back(HighestValue());
        extremes.more.push_back(LowestValue());
    }
}

// Returns the block that holds cur after reading it, or null if the read was stopped or failed,
// which ends the scan. Cells are aligned to multiples of blockLength, not to cur, so scans
// starting at different frames share the same cells.
TBlockListNode* TPointScan::CacheGap(TScanPass& pass, TBlockListIterator& iterator, TBlockListNode* blk,
                                     std::int64_t cur)
{
    // A gap: a new record from cur to the next cached block or the end of
    // cur's grid cell, whichever comes first.
    std::int64_t blockLength = Truncate(pass.N * pass.samplesPerPoint);
    if (pass.outermost)
        blockLength /= pass.nUpdates;
    // The lower limit also prevents a division by zero in the next step.
    blockLength = std::clamp<std::int64_t>(blockLength, 1, Int32Max);
    // With 1000 points of 441 samples and 10 updates a cell is 44100 samples; cur = 100000 then
    // lies in the cell from 88200 to 132299.
    const std::int64_t gridStart = cur / blockLength * blockLength;
    const std::int64_t gridEnd = gridStart + blockLength - 1;
    std::int64_t start = gridStart;
    std::int64_t last = gridEnd;
    // Seek gave the block after cur, so the one before it bounds the start. In the cell 88200 to
    // 132299, neighbours ending at 90000 and starting at 120000 leave 90001 to 119999. The record
    // starts at the gap's beginning even if cur lies further in, so no uncached remnant is left
    // before it.
    if (blk && blk->LogicalStartSample > cur) {
        iterator--;
        const TBlockListNode* prev = iterator.Current();
        start = prev ? std::max<std::int64_t>(std::int64_t{prev->LogicalEndSample} + 1, gridStart) : gridStart;
        last = std::min<std::int64_t>(std::int64_t{blk->LogicalStartSample} - 1, gridEnd);
    } else if (blk) {
        // Here Seek gave the block before cur, so the next one bounds the end. With no block at
        // all the whole cell is read.
        iterator++;
        const TBlockListNode* next = iterator.Current();
        last = next ? std::min<std::int64_t>(std::int64_t{next->LogicalStartSample} - 1, gridEnd) : gridEnd;
        start = std::max<std::int64_t>(std::int64_t{blk->LogicalEndSample} + 1, gridStart);
    }
    last = std::min<std::int64_t>(last, Int32Max);
    const std::int64_t length = last - start + 1;
    if (length <= 0) {
        InternalFailure(InternalFailureMessage, "TRiffWaveDisplay::ScanMinMax()\nblockLength less than zero!");
        return nullptr;
    }
    if (ScanRecord(pass.cache, static_cast<std::int32_t>(start), static_cast<std::int32_t>(length),
                   pass.samplesPerPoint, pass.samplesReadPerPoint, pass.frac) == TRecordScan::Stop)
        return nullptr;
    // Messages handled during the read may have moved the list's nodes:
    // find the new record's block again.
    blk = iterator.Seek(static_cast<std::int32_t>(cur));
    if (!Holds(blk, cur)) {
        InternalFailure(InternalFailureMessage, "TRiffWaveDisplay::ScanMinMax()\nnew block not found");
        return nullptr;
    }
    return blk;
}

// Copies the record's points from cur on into the arrays at index and returns how many, or 0 after
// reporting a failure.
std::int64_t TPointScan::CopyPoints(const TScanPass& pass, const TBlockListNode& blk, const TGraphData& rec,
                                    std::int64_t cur, std::int32_t index)
{
    const std::int32_t N = pass.N;
    const std::int32_t n = rec.n;
    // Points past the document's end are not copied: they take the centre value.
    const std::int64_t lastUsed = std::min<std::int64_t>(blk.LogicalEndSample, pass.endSample - 1);
    // PhysicalStartSample is where the block begins within its record, so a block showing only
    // part of a record still finds its points. With a block at 1000, physical start 500 and 100
    // samples per point, cur = 1200 gives point (200 + 500) / 100 = 7.
    std::int64_t p0 = Truncate(double(cur - blk.LogicalStartSample + blk.PhysicalStartSample) / pass.samplesPerPoint);
    std::int64_t p1 =
        Truncate(double(lastUsed - blk.LogicalStartSample + blk.PhysicalStartSample) / pass.samplesPerPoint);
    // ScanRecord rounds the number of points, so the division can give an index one past the last
    // point.
    p0 = std::clamp<std::int64_t>(p0, 0, n - 1);
    p1 = std::clamp<std::int64_t>(p1, 0, n - 1);
    std::int64_t count = p1 - p0 + 1;
    count = std::min<std::int64_t>(count, N - index);
    count = std::min<std::int64_t>(count, n - p0);
    if (p0 < 0 || count <= 0 || index < 0) {
        InternalFailure(InternalFailureMessage, "TRiffWaveDisplay::ScanMinMax()\nindex less than zero!");
        return 0;
    }
    if (p0 > n || count > n || index > N) {
        InternalFailure(InternalFailureMessage, "TRiffWaveDisplay::ScanMinMax()\nindex greater than blockTotalPoints!");
        return 0;
    }
    for (int c = 0; c < pass.channels && c < rec.Channels(); ++c) {
        const auto k = static_cast<std::size_t>(c);
        std::copy_n(rec.Min(c) + p0, count, pass.arrays.min[k] + index);
        std::copy_n(rec.Max(c) + p0, count, pass.arrays.max[k] + index);
    }
    return count;
}

// Merges the extremes of the whole record, even where only some of its points were copied, and
// sets which points the progress callback may use.
void TPointScan::NoteRecord(const TScanPass& pass, const TGraphData& rec, std::int32_t index, std::int64_t count)
{
    const std::int32_t N = pass.N;
    for (int c = 0; c < pass.channels && c < rec.Channels(); ++c) {
        std::int16_t* min = c == 0 ? &extremes.min0 : c == 1 ? &extremes.min1 : &extremes.more[std::size_t(2 * (c - 2))];
        // For channels from 2 on the maximum directly follows its minimum in more.
        std::int16_t* max = c == 0 ? &extremes.max0 : c == 1 ? &extremes.max1 : min + 1;
        *min = std::min(*min, rec.LowestOf(c));
        *max = std::max(*max, rec.HighestOf(c));
    }
    // The first picture of the whole document is built up record by record.
    const bool progressive = pass.outermost && pointsValid < N;
    // Only the new points need converting: 150 points copied at index 150 give pointsConverted 150
    // and pointsValid 300. Otherwise all N points count as valid and are converted again from 0.
    if (progressive) {
        pointsConverted = static_cast<std::int16_t>(index);
        pointsValid = static_cast<std::int16_t>(index + count);
    } else {
        pointsConverted = 0;
        pointsValid = static_cast<std::int16_t>(N);
    }
    if (progress)
        progress(progressive);
}

// Covers the points from index on, past the last frame, or all of them when nothing was scanned.
void TPointScan::FillWithCentre(const TScanPass& pass, std::int32_t index)
{
    const std::int16_t centre = CentreValue();
    for (int c = 0; c < pass.channels; ++c) {
        const auto k = static_cast<std::size_t>(c);
        for (std::int32_t i = index; i < pass.N; ++i)
            pass.arrays.min[k][i] = pass.arrays.max[k][i] = centre;
    }
    pointsValid = static_cast<std::int16_t>(pass.N);
}

// Reads one new record of length samples from start, a group of frames per point, and stores each
// group's extremes. Returns Stop only on abort; data that ends early still gives a complete
// record.
TPointScan::TRecordScan TPointScan::ScanRecord(TBlockList& cache, std::int32_t start, std::int32_t length,
                                              double samplesPerPoint, double samplesReadPerPoint, double& frac)
{
    const int channelCount = Channels();
    const bool eightBit = IsEightBit();
    const std::int16_t lowest = LowestValue();
    const std::int16_t highest = HighestValue();

    // The fraction carried from record to record keeps the total number of
    // points in step with the samples.
    const double pts = length / samplesPerPoint;
    // With 100 samples per point and frac 0.5, a record of 250 samples has 2.5 points: n is 3 and
    // frac becomes 0. The next 250 samples give 2 points and frac 0.5 again, so 500 samples make 5
    // points. A record has at least one point, and frac then pays the excess back later.
    const std::int32_t n = std::max<std::int32_t>(Saturate32(Truncate(pts + frac)), 1);
    frac = frac + pts - n;

    TGraphData* rec = TGraphData::New(n, channelCount, lowest, highest);
    // The record is in the cache before its points are read, and Scan takes a block that holds cur
    // as finished, so leaving early must delete this exact range.
    cache.Insert(TBlockList(rec->MakeBlock(start, length)), start, false, TInsertMode::StartsAt);

    const std::int64_t channels = std::max<std::uint16_t>(document->Channels(), 1);
    const TWaveFormat format = document->Format();
    const std::int64_t sampleBytes = format.SampleSize();
    const std::int64_t frameBytes = channels * sampleBytes;
    document->Seek(document->SampleToTime(start));
    // Sets the distance between points and the length read at each. The loop below relies on the
    // groups arriving back to back, readCount frames each.
    document->SetFastForward(document->SampleToTime(Saturate32(Truncate(samplesPerPoint))),
                             document->SampleToTime(Saturate32(Truncate(samplesReadPerPoint))));
    const std::int64_t readCount = std::max<std::int64_t>(Truncate(samplesReadPerPoint), 1);
    const std::int64_t groupBytes = readCount * frameBytes;
    // At least one group, even when a group is larger than the buffer setting.
    const std::int64_t groups = std::max<std::int64_t>(bufferBytes / groupBytes, 1);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(groupBytes * groups));

    // Points hold 16-bit values, as the exact summaries do.
    const bool isFloat = format.IsFloat();

    std::int32_t gIndex = 0;
    while (gIndex < n) {
        if (abort) {
            // A half-read record must not stay in the cache.
            cache.Delete(start, start + (length - 1), false);
            return TRecordScan::Stop;
        }
        Pump();
        // Only as many groups as this record still needs.
        const std::int64_t request = groupBytes * std::min<std::int64_t>(groups, n - gIndex);
        std::int64_t got = document->Read(buffer.data(), static_cast<std::int32_t>(request));
        // The points from gIndex on are then filled with silence below.
        if (got <= 0)
            break;
        got = std::min(got, request);
        // A group needs at least one whole frame to make a point. If 10000 bytes arrive for groups
        // of 9600 at 4 bytes a frame, the second group has 400 bytes and counts 100 frames.
        for (std::int64_t offset = 0; gIndex < n && offset + frameBytes <= got; offset += groupBytes) {
            // A group cut short by the end of the data counts the frames it has.
            const std::int64_t frames = std::min(readCount, (got - offset) / frameBytes);
            TPeak peaks[TPeakSummary::MaxChannels];
            // Reversed limits, so the first frame folded in replaces both.
            std::fill_n(peaks, channelCount, TPeak{highest, lowest});
            TPeakSummary::FoldFrames(buffer.data() + offset, frames, channelCount, static_cast<unsigned>(sampleBytes),
                                     isFloat, peaks);
            for (int c = 0; c < channelCount; ++c) {
                const auto [lo, hi] = peaks[c];
                rec->Min(c)[gIndex] = lo;
                rec->Max(c)[gIndex] = hi;
                rec->NoteExtremes(c, lo, hi);
            }
            ++gIndex;
        }
    }

    // Points the data did not reach show silence.
    const std::int16_t silence = eightBit ? 127 : 0;
    // These points are not passed to NoteExtremes, so the filling does not widen the record's
    // extremes.
    for (int c = 0; c < channelCount; ++c)
        for (std::int32_t g = gIndex; g < n; ++g)
            rec->Min(c)[g] = rec->Max(c)[g] = silence;
    return TRecordScan::Done;
}

