#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "display/TGraph.h"
#include "foundation/TTime.h"
#include "wave/TGraphData.h"

class TRiffWaveEdit;

// One edit as a view's log keeps it, to be applied to the next view out
// when the user zooms out to it.
struct TEditRecord {
    // Kinds: removed (cut or delete), inserted (paste), removed (an
    // alternative code, treated like the first), silenced.
    static constexpr std::int16_t Removed = 0;
    static constexpr std::int16_t Inserted = 1;
    static constexpr std::int16_t RemovedToo = 2;
    static constexpr std::int16_t Silenced = 3;

    std::int16_t kind = Removed;
    std::int32_t a = 0; // first sample of the edit
    std::int32_t b = 0; // last sample edited; for an insertion a + the inserted length
};

using TEditLog = std::deque<TEditRecord>;

// One view of a document: the range of time shown, the polylines computed
// for it and the cache of points they came from. A view owns its arrays,
// its cache list and its edit log (an editing display's), so it moves but
// is not copied; the zoom stack keeps views by pointer.
struct TDisplayView {
    TDisplayView() = default;
    TDisplayView(const TDisplayView&) = delete;
    TDisplayView& operator=(const TDisplayView&) = delete;
    // The list goes with its deleter, which releases every record.
    TDisplayView(TDisplayView&&) noexcept = default;
    TDisplayView& operator=(TDisplayView&&) noexcept = default;
    ~TDisplayView() = default;

    TTime start;
    TTime end;
    std::int16_t min0 = 0;
    std::int16_t max0 = 0;
    std::int16_t min1 = 0;
    std::int16_t max1 = 0;
    // Every point holds the exact extremes of its frames.
    bool exact = false;
    std::vector<TGraphPoint> minPoints0;
    std::vector<TGraphPoint> maxPoints0;
    std::vector<TGraphPoint> minPoints1; // empty for mono
    std::vector<TGraphPoint> maxPoints1;
    // Channels 2 on, the same per channel.
    struct TChannelPoints {
        std::int16_t min = 0;
        std::int16_t max = 0;
        std::vector<TGraphPoint> minPoints;
        std::vector<TGraphPoint> maxPoints;
    };
    std::vector<TChannelPoints> more;

    // A channel's points and extremes (channel < 2 + more.size()).
    std::vector<TGraphPoint>& MinPoints(int c)
    {
        return c == 0 ? minPoints0 : c == 1 ? minPoints1 : more[static_cast<std::size_t>(c - 2)].minPoints;
    }
    std::vector<TGraphPoint>& MaxPoints(int c)
    {
        return c == 0 ? maxPoints0 : c == 1 ? maxPoints1 : more[static_cast<std::size_t>(c - 2)].maxPoints;
    }
    const std::vector<TGraphPoint>& MinPoints(int c) const { return const_cast<TDisplayView*>(this)->MinPoints(c); }
    const std::vector<TGraphPoint>& MaxPoints(int c) const { return const_cast<TDisplayView*>(this)->MaxPoints(c); }
    std::int16_t& Min(int c) { return c == 0 ? min0 : c == 1 ? min1 : more[static_cast<std::size_t>(c - 2)].min; }
    std::int16_t& Max(int c) { return c == 0 ? max0 : c == 1 ? max1 : more[static_cast<std::size_t>(c - 2)].max; }
    TGDListPointer GDList;
    std::unique_ptr<TEditLog> editLog;
    TRiffWaveEdit* document = nullptr;
};
