#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "foundation/PumpMessages.h"
#include <vector>

class TBlockList;
class TBlockListIterator;
class TBlockListNode;
class TGraphData;
class TRiffWaveEdit;

// The extremes of every point a scan has put together so far, per channel.
struct TScanExtremes {
    std::int16_t min0 = 0;
    std::int16_t max0 = 0;
    std::int16_t min1 = 0;
    std::int16_t max1 = 0;
    // Channels 2 on: (min, max) per channel.
    std::vector<std::int16_t> more;

    std::int16_t Min(int channel) const;
    std::int16_t Max(int channel) const;
};

// The arrays a scan fills, per channel (all of them points long).
struct TScanArrays {
    std::vector<std::int16_t*> min;
    std::vector<std::int16_t*> max;
};

// The sampled scan of a wave document, the first picture of a view: for a
// range of its frames it puts `points` points together, each the extremes
// of the stretch of frames it stands for, reading only the start of each
// stretch (one period of the cutoff frequency). The points come in records
// kept in a cache list over the document's positions, so a stretch scanned
// once is copied afterwards and edits move the records with the frames.
//
// It reads through the document (a secondary view) and dispatches the
// user-interface thread's messages between reads, so that the window stays
// usable; Abort, from a message handled meanwhile, stops it at the next read.
// It dispatches nothing in its first quietMs milliseconds (QuietStart()):
// a scan that ends within them (a file in the page cache) is then painted
// in the window's first picture, not after a picture of empty panes.
class TPointScan {
public:
    TPointScan(TRiffWaveEdit* document, std::int16_t cutoffFrequency);

    bool IsStereo() const;
    // The document's channels, 1 to TPeakSummary::MaxChannels.
    int Channels() const;
    bool IsEightBit() const;
    // Lowest, highest and centre values of the points.
    std::int16_t LowestValue() const;
    std::int16_t HighestValue() const;
    std::int16_t CentreValue() const { return IsEightBit() ? 128 : 0; }

    // Frames read for a point of samplesPerPoint frames: one period of the
    // cutoff frequency, at least one frame, at most the point and a bounded
    // number of bytes.
    double ReadPerPoint(double samplesPerPoint) const;

    // Fills the arrays (points values each; min1 and max1 none for mono)
    // for frames first … end − 1, from the cache and from the document.
    // The outermost view is built up record by record (points converted
    // … valid − 1 are new at each progress call) in `updates` records.
    void Scan(TBlockList* cache, std::int64_t first, std::int64_t end, double samplesPerPoint,
              double samplesReadPerPoint, bool outermost, std::int16_t* min0, std::int16_t* max0, std::int16_t* min1,
              std::int16_t* max1);
    // The same for every channel that arrays names (its first ones).
    void Scan(TBlockList* cache, std::int64_t first, std::int64_t end, double samplesPerPoint,
              double samplesReadPerPoint, bool outermost, const TScanArrays& arrays);

    void Abort() { abort = true; }

    // Settings, as the owner reads them.
    std::int16_t points = 0;
    std::int16_t priority = 5;
    std::int32_t quietMs = QuietStart();
    std::int32_t bufferBytes = 0;
    std::int16_t updates = 1;
    // Told after every record; pointsReady when a progressive scan has new points.
    std::function<void(bool pointsReady)> progress;

    // The scan's state, for its owner.
    bool abort = false;
    std::int16_t pointsValid = 0;
    std::int16_t pointsConverted = 0;
    TScanExtremes extremes;

private:
    enum class TRecordScan { Done, Stop };
    struct TScanPass;
    // The steps of Scan.
    void ResetExtremes(int channels);
    // Reads the record for the gap at cur; its block, or null when the scan stops.
    TBlockListNode* CacheGap(TScanPass& pass, TBlockListIterator& iterator, TBlockListNode* blk, std::int64_t cur);
    // Copies the block's points from cur on to index; how many, or 0 on a failure.
    std::int64_t CopyPoints(const TScanPass& pass, const TBlockListNode& blk, const TGraphData& rec,
                            std::int64_t cur, std::int32_t index);
    void NoteRecord(const TScanPass& pass, const TGraphData& rec, std::int32_t index, std::int64_t count);
    void FillWithCentre(const TScanPass& pass, std::int32_t index);
    // Dispatches the messages once the quiet start of the scan is over.
    void Pump();

    // Makes the record for the gap start … start + length − 1, inserts it
    // into the cache and reads its points from the document.
    TRecordScan ScanRecord(TBlockList& cache, std::int32_t start, std::int32_t length, double samplesPerPoint,
                           double samplesReadPerPoint, double& frac);

    TRiffWaveEdit* document;
    std::int16_t cutoffFrequency;
    std::chrono::steady_clock::time_point quietUntil;
};
