// The display's markers and regions: lines and bands over the panes.
#include "display/TRiffWaveDisplay.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <QPainter>

#include "wave/TRiffWaveEdit.h"

namespace {

// Id breaks ties, so markers on one frame get a fixed order. The binary search in PaintMarkerLines
// and the set difference in SetMarkers both depend on the list running by Start.
bool ByStart(const TMarker& a, const TMarker& b)
{
    return a.Start < b.Start || (a.Start == b.Start && a.Id < b.Id);
}

// More changed lines than this repaint the panes whole: a long list of
// small rectangles costs more than one large one.
constexpr std::size_t kMostColumnRepaints = 64;

} // namespace

QColor TRiffWaveDisplay::MarkerColor()
{
    return QColor(200, 90, 0);
}

// Rounds down, not towards zero: with the view starting at frame 1000 and 10 samples a point,
// frame 1025 gives 2 and frame 995 gives -1 instead of falling into point 0. The clamp is done on
// the double, so a far-off frame fits the cast and still lands outside the points shown.
std::int32_t TRiffWaveDisplay::FramePoint(std::int64_t frame) const
{
    if (!document || NTotalPoints <= 0)
        return -2;
    const std::int64_t first = document->TimeToSample(View.start);
    const double point = std::floor(double(frame - first) / SamplesPerPoint(View));
    return static_cast<std::int32_t>(std::clamp(point, -2.0, double(NTotalPoints) + 2));
}

int TRiffWaveDisplay::FrameToPaneX(std::int64_t frame) const
{
    return pane[0] ? pane[0]->LogicalToDevice({FramePoint(frame), 0}).x() : -1;
}

std::pair<int, int> TRiffWaveDisplay::FramesToPaneColumns(std::int64_t first, std::int64_t last) const
{
    if (!pane[0])
        return {-1, -1};
    const int left = pane[0]->LogicalToDevice({FramePoint(first), 0}).x();
    // The column just before the next point's. Where several points share a column this comes out
    // left of left, and the max below keeps one column.
    const int right = pane[0]->LogicalToDevice({FramePoint(last) + 1, 0}).x() - 1;
    return {left, std::max(left, right)};
}

std::int32_t TRiffWaveDisplay::PaneXToFrame(int x) const
{
    if (!document || !pane[0])
        return 0;
    const std::int64_t first = document->TimeToSample(View.start);
    const int point = pane[0]->DeviceToLogical({x, 0}).x();
    const auto frame = first + static_cast<std::int64_t>(std::floor(point * SamplesPerPoint(View)));
    // An empty document gives last = 0, so the clamp's bounds never cross.
    const std::int64_t last = std::max<std::int64_t>(document->NumberOfSamples(), 1) - 1;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(frame, 0, last));
}

bool TRiffWaveDisplay::SetMarkers(std::vector<TMarker> list)
{
    std::stable_sort(list.begin(), list.end(), ByStart);
    // Compared after sorting, so a list that differs only in its order across frames or Ids is no
    // change.
    if (list == markers)
        return false;
    // The lines that come or go; both lists run by start.
    std::vector<std::int64_t> before, after, changed;
    for (const TMarker& m : markers)
        if (!m.IsRegion())
            before.push_back(m.Start);
    for (const TMarker& m : list)
        if (!m.IsRegion())
            after.push_back(m.Start);
    // Lines at 10 and 20 replaced by lines at 20 and 30 leave 10 and 30 to repaint; the line at 20
    // stays untouched.
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::back_inserter(changed));
    markers = std::move(list);
    ++markerChanges;
    for (TGraph* p : pane) {
        if (!p)
            continue;
        if (changed.size() > kMostColumnRepaints) {
            p->update();
            continue;
        }
        for (const std::int64_t frame : changed) {
            const std::int32_t x = FramePoint(frame);
            p->UpdateColumns(x, x, 1);
        }
    }
    PlaceRegionBands();
    return true;
}

void TRiffWaveDisplay::PlaceRegionBands()
{
    std::vector<TGraphRange> bands;
    for (const TMarker& m : markers) {
        if (!m.IsRegion())
            continue;
        // Every point that holds a frame of the region.
        const std::int32_t a = FramePoint(m.Start);
        // With the view at frame 0 and 10 samples a point, a region of 10 frames from 25 ends on
        // frame 34: a is 2 and b is 4, one past its last point.
        const std::int32_t b = FramePoint(m.Start + m.Length - 1) + 1;
        if (b < 0 || a > NTotalPoints)
            continue;
        bands.emplace_back(a, b);
    }
    // An empty list is handed over too, which replaces the bands of regions that are gone.
    for (TGraph* p : pane)
        if (p)
            p->SetBands(bands);
}

void TRiffWaveDisplay::PaintMarkerLines(TGraph* target, QPainter& painter)
{
    if (markers.empty() || !document || !target)
        return;
    const QRect damaged = target->PaintingRect() & target->rect();
    if (damaged.isEmpty())
        return;
    // The frames of the damaged columns and a column either side: the
    // markers there are found by halving, so a paint costs its columns,
    // not the number of markers.
    const std::int64_t first = document->TimeToSample(View.start);
    const double spp = SamplesPerPoint(View);
    const auto frameOfPoint = [&](int point) { return first + static_cast<std::int64_t>(std::floor(point * spp)); };
    const std::int64_t from = frameOfPoint(target->DeviceToLogical({damaged.left() - 1, 0}).x());
    // One point further, because the loop stops before to: if the column maps to point 7 at 10
    // samples a point from frame 0, to is 80 and frames 70 to 79 are included.
    const std::int64_t to = frameOfPoint(target->DeviceToLogical({damaged.right() + 1, 0}).x() + 1);
    auto it = std::lower_bound(markers.begin(), markers.end(), from,
                               [](const TMarker& m, std::int64_t at) { return m.Start < at; });
    const QColor colour = MarkerColor();
    // A column the loop skips anyway, so the first line is not mistaken for one already drawn.
    int drawn = damaged.left() - 2;
    for (; it != markers.end() && it->Start < to; ++it) {
        if (it->IsRegion())
            continue;
        const int x = target->LogicalToDevice({FramePoint(it->Start), 0}).x();
        // Markers run by start, so those sharing a column follow each other and one remembered
        // column is enough to draw it once.
        if (x == drawn || x < damaged.left() - 1 || x > damaged.right() + 1)
            continue;
        painter.fillRect(QRect(x, 0, 1, target->height()), colour);
        drawn = x;
    }
}

void TRiffWaveDisplay::ScrollToShow(const TTime& time)
{
    if (busy || !IsZoomed() || IsThumbDragging() || !document)
        return;
    if (View.start <= time && time < View.end)
        return;
    const TTime length = View.end - View.start;
    const TTime total = DocumentLength();
    // Centres the time, then holds the view inside the document: for a 10 s view of 60 s, time 58
    // gives 53, cut to 50, and time 2 gives -3, raised to 0. The check against zero comes last, so
    // a view longer than the document starts at its beginning.
    TTime start = time - length / 2;
    if (total - length < start)
        start = total - length;
    if (start < TTime())
        start = TTime();
    View.start = start;
    View.end = start + (total < length ? total : length);
    SetScrollPos(ScrollPosOfView(View));
    RedrawAtOnce(position);
}
