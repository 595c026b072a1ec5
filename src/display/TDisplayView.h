#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "display/TGraph.h"
#include "wave/TGraphData.h"
#include "foundation/TTime.h"

class TRiffWaveEdit;

// Frees a view's edit log.
using TEditLogRelease = void (*)(void* editLog);

// One view of a document: the range of time shown, the polylines computed
// for it and the cache of points they came from. A view owns its arrays,
// its cache list and its edit log, so it moves but is not copied; the
// zoom stack keeps views by pointer.
struct TDisplayView {
    TDisplayView() = default;
    TDisplayView(const TDisplayView&) = delete;
    TDisplayView& operator=(const TDisplayView&) = delete;
    TDisplayView(TDisplayView&& other) noexcept { *this = std::move(other); }
    TDisplayView& operator=(TDisplayView&& other) noexcept
    {
        if (this == &other)
            return *this;
        ReleaseEditLog();
        start = other.start;
        end = other.end;
        min0 = other.min0;
        max0 = other.max0;
        min1 = other.min1;
        max1 = other.max1;
        exact = other.exact;
        minPoints0 = std::move(other.minPoints0);
        maxPoints0 = std::move(other.maxPoints0);
        minPoints1 = std::move(other.minPoints1);
        maxPoints1 = std::move(other.maxPoints1);
        GDList = std::move(other.GDList);
        editLog = std::exchange(other.editLog, nullptr);
        editLogRelease = std::exchange(other.editLogRelease, nullptr);
        document = other.document;
        return *this;
    }
    // The arrays go with the vectors and the list with its deleter (which
    // releases every record); the edit log goes through its own routine.
    ~TDisplayView() { ReleaseEditLog(); }

    void ReleaseEditLog()
    {
        if (editLog && editLogRelease)
            editLogRelease(editLog);
        editLog = nullptr;
        editLogRelease = nullptr;
    }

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
    TGDListPointer GDList;
    void* editLog = nullptr;
    TEditLogRelease editLogRelease = nullptr;
    TRiffWaveEdit* document = nullptr;
};
