#include "display/TGraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>

#include "foundation/Saturate.h"

namespace {

constexpr auto Saturate16 = Saturate::To16;
constexpr auto SaturateInt = Saturate::To32;

// a * b / c rounded half away from zero: the pane's integer mapping, the same
// in both directions, so a point maps back to itself.
std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c)
{
    const std::int64_t product = a * b;
    std::int64_t quotient = product / c;
    const std::int64_t remainder = product % c;
    if (2 * (remainder < 0 ? -remainder : remainder) >= (c < 0 ? -c : c))
        quotient += ((product < 0) != (c < 0)) ? -1 : 1;
    return quotient;
}

// A zero extent would make the mapping singular (a range of one unit, a pane
// narrower than two pixels); one unit keeps it invertible.
std::int64_t NonZero(std::int64_t extent)
{
    return extent == 0 ? 1 : extent;
}

constexpr auto kInvert = QPainter::RasterOp_NotSourceXorDestination;

} // namespace

TGraph::TGraph(QWidget* parent, std::int32_t xMin, std::int32_t xMax, std::int32_t yMin, std::int32_t yMax,
               int lineCount)
    : QWidget(parent),
      polylines(static_cast<std::size_t>(std::max(lineCount, 0)), nullptr),
      outlinePen(Qt::black, 1, Qt::DotLine),
      drawPen(Qt::black, 0)
{
    // Every paint covers its whole rectangle with the picture.
    setBackgroundRole(QPalette::Base);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves reach the parent even with no button down.
    setMouseTracking(true);
    SetRanges({xMin, xMax}, {yMin, yMax});
    if (parent)
        show();
}

TGraph::~TGraph() = default;

void TGraph::SetPaintNotify(TGraphPaintNotify notify)
{
    paintNotify = std::move(notify);
}

std::int64_t TGraph::ViewportExtX() const
{
    return Saturate16(width() / 2);
}

std::int64_t TGraph::ViewportExtY() const
{
    return Saturate16(-height() / 2);
}

QPoint TGraph::DeviceToLogical(QPoint point) const
{
    return {SaturateInt(MulDiv(point.x(), NonZero(windowExtX), NonZero(ViewportExtX())) + windowOrgX),
            SaturateInt(MulDiv(point.y(), NonZero(windowExtY), NonZero(ViewportExtY())) + windowOrgY)};
}

QPoint TGraph::LogicalToDevice(QPoint point) const
{
    return {SaturateInt(MulDiv(std::int64_t{point.x()} - windowOrgX, NonZero(ViewportExtX()), NonZero(windowExtX))),
            SaturateInt(MulDiv(std::int64_t{point.y()} - windowOrgY, NonZero(ViewportExtY()), NonZero(windowExtY)))};
}

QTransform TGraph::GetMappedDC() const
{
    const double sx = double(NonZero(ViewportExtX())) / double(NonZero(windowExtX));
    const double sy = double(NonZero(ViewportExtY())) / double(NonZero(windowExtY));
    return QTransform(sx, 0, 0, sy, -windowOrgX * sx, -windowOrgY * sy);
}

TGraphRange TGraph::GetSelection() const
{
    return {std::min(selectionAnchor, selectionEnd), std::max(selectionAnchor, selectionEnd)};
}

TGraphRange TGraph::GetYRange() const
{
    return {yMin, yMax};
}

void TGraph::SetPolyline(const TGraphPoint* points, int count, int k)
{
    if (k < 1 || k > static_cast<int>(polylines.size()))
        return;
    polylines[static_cast<std::size_t>(k - 1)] = points;
    pointCount = std::max<std::int16_t>(Saturate16(count), 0);
    update();
}

std::int32_t TGraph::Clamped(std::int32_t x) const
{
    if (!clampSelection)
        return x;
    // Checked one after the other so that a reversed range cannot misbehave.
    if (x < xMin)
        x = xMin;
    if (x > xMax)
        x = xMax;
    return x;
}

void TGraph::SetSelection(std::int32_t anchor, std::int32_t end)
{
    // Both ends are held inside the range, whatever their order; a band
    // that moves repaints the columns it leaves and those it takes.
    const TGraphRange before = GetSelection();
    selectionAnchor = Clamped(anchor);
    selectionEnd = Clamped(end);
    const TGraphRange after = GetSelection();
    if (after != before && showSelection && !dragging) {
        UpdateColumns(before.first, before.second, 1);
        UpdateColumns(after.first, after.second, 1);
    }
}

void TGraph::SetShowSelection(bool show)
{
    showSelection = show;
}

void TGraph::BeginSelect(int x)
{
    if (dragging)
        return;
    dragging = true;
    outlineDrawn = false;
    if (isVisible())
        grabMouse();
    const std::int32_t logical = Clamped(DeviceToLogical({x, 0}).x());
    selectionAnchor = logical;
    selectionEnd = logical;
    update();
}

void TGraph::ExtendSelect(int x)
{
    if (!dragging)
        return;
    const std::int32_t logical = DeviceToLogical({x, 0}).x();
    outlineEnd = logical;
    selectionEnd = Clamped(logical);
    outlineDrawn = true;
    update();
}

void TGraph::EndSelect(int x)
{
    if (!dragging)
        return;
    dragging = false;
    outlineDrawn = false;
    selectionEnd = Clamped(DeviceToLogical({x, 0}).x());
    if (mouseGrabber() == this)
        releaseMouse();
    update();
}

void TGraph::SetClampSelection(bool clamp)
{
    clampSelection = clamp;
}

void TGraph::UpdateColumns(std::int32_t x0, std::int32_t x1, int margin)
{
    const int a = ClientPoint(std::min(x0, x1), yMax).x();
    const int b = ClientPoint(std::max(x0, x1), yMax).x();
    update(QRect(QPoint(std::min(a, b) - margin, 0), QPoint(std::max(a, b) + margin, height())));
}

void TGraph::SetCentreLine(std::int32_t y)
{
    hasCentre = true;
    centreY = y;
    update();
}

void TGraph::SetBands(std::vector<TGraphRange> ranges)
{
    std::sort(ranges.begin(), ranges.end());
    if (ranges == bands)
        return;
    std::vector<TGraphRange> changed;
    std::set_symmetric_difference(ranges.begin(), ranges.end(), bands.begin(), bands.end(),
                                  std::back_inserter(changed));
    bands = std::move(ranges);
    for (const TGraphRange& band : changed)
        UpdateColumns(band.first, band.second, 1);
}

QColor TGraph::BandColor()
{
    return QColor(240, 140, 0);
}

void TGraph::SetPen(const QPen& pen)
{
    drawPen = pen;
    outlinePen = pen;
}

TGraph* TGraph::GetPane()
{
    return this;
}

void TGraph::SetRanges(TGraphRange x, TGraphRange y)
{
    SetXRange(x.first, x.second);
    SetYRange(y.first, y.second);
}

void TGraph::SetXRange(std::int32_t min, std::int32_t max)
{
    // Out-of-range values saturate rather than wrap, so the range keeps its direction.
    const bool changed = xMin != Saturate16(min) || xMax != Saturate16(max);
    xMin = Saturate16(min);
    xMax = Saturate16(max);
    windowExtX = Saturate16(xMax / 2 - xMin / 2);
    windowOrgX = xMin;
    if (pointCount != 0 && changed)
        update();
}

void TGraph::SetYRange(std::int32_t min, std::int32_t max)
{
    const bool changed = yMin != Saturate16(min) || yMax != Saturate16(max);
    yMin = Saturate16(min);
    yMax = Saturate16(max);
    windowExtY = Saturate16(yMax / 2 - yMin / 2);
    windowOrgY = yMax;
    if (pointCount != 0 && changed)
        update();
}

QPoint TGraph::ClientPoint(std::int32_t x, std::int32_t y) const
{
    // Held just outside the client area so that far-off ends cannot overflow.
    const QPoint device = LogicalToDevice({x, y});
    return {std::clamp(device.x(), -1, width() + 1), std::clamp(device.y(), -1, height() + 1)};
}

QRect TGraph::DeviceBand(std::int32_t x0, std::int32_t x1) const
{
    const QPoint a = ClientPoint(x0, yMax);
    const QPoint b = ClientPoint(x1, yMin);
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()) - 1, std::max(a.y(), b.y()) - 1));
}

namespace {

// The rows a stroked line from (x0, y0) to (x1, y1), x0 < x1, inks in column
// x: a steep line puts each row in the column its x falls in, rounded
// down; a shallow one takes the nearest row.
std::pair<int, int> StrokeRows(int x0, int y0, int x1, int y1, int x)
{
    if (x >= x1)
        return {y1, y1};
    const double slope = double(y1 - y0) / (x1 - x0);
    const double here = y0 + (x - x0) * slope;
    const double next = here + slope;
    if (slope >= 1) {
        const int last = std::max(int(std::ceil(next)) - 1, int(std::ceil(here)));
        return {int(std::ceil(here)), last};
    }
    if (slope <= -1) {
        const int first = std::min(int(std::floor(next)) + 1, int(std::floor(here)));
        return {first, int(std::floor(here))};
    }
    const int row = int(std::lround(here));
    return {row, row};
}

constexpr int StripRows = 32;

// The panes paint one after another, on the one thread that paints.
QImage& StripPicture(int columns)
{
    static QImage strip;
    if (strip.width() < columns)
        strip = QImage(columns, StripRows, QImage::Format_RGB32);
    return strip;
}

// Sets the pixels of one row that lie in their column's run of rows: a
// pixel is in when its row less the run's first row, taken unsigned, is at
// most the run's length; four columns at a time.
void InkRow(QRgb* line, std::size_t columns, int y, const int* first, const unsigned* runs, const QRgb* inks)
{
    using TLanes = unsigned __attribute__((vector_size(16)));
    std::size_t k = 0;
    const TLanes row = {unsigned(y), unsigned(y), unsigned(y), unsigned(y)};
    for (; k + 4 <= columns; k += 4) {
        TLanes from, length, pixels, colour;
        std::memcpy(&from, first + k, sizeof from);
        std::memcpy(&length, runs + k, sizeof length);
        std::memcpy(&pixels, line + k, sizeof pixels);
        std::memcpy(&colour, inks + k, sizeof colour);
        const TLanes in = (TLanes)((row - from) <= length);
        pixels = (colour & in) | (pixels & ~in);
        std::memcpy(line + k, &pixels, sizeof pixels);
    }
    for (; k < columns; ++k)
        if (static_cast<unsigned>(y - first[k]) <= runs[k])
            line[k] = inks[k];
}

// How far apart two colours look: the weighted distance that counts red and
// blue by how red the pair is.
double ColourDistance(const QColor& a, const QColor& b)
{
    const double mean = (a.red() + b.red()) / 2.0;
    const double r = a.red() - b.red();
    const double g = a.green() - b.green();
    const double bl = a.blue() - b.blue();
    return std::sqrt((2 + mean / 256) * r * r + 4 * g * g + (2 + (255 - mean) / 256) * bl * bl);
}

} // namespace

bool TGraph::BandSpans(int first, int last, std::vector<int>& top, std::vector<int>& bottom) const
{
    // A waveform's band: the outline through the maxima and back through the
    // minima, stroked and filled, worked out as one run of rows per column,
    // so that a paint costs the width, not the height or the number of
    // points: a column takes the rows both strokes ink in it and the rows
    // between them at the column's centre, as filling the outline would.
    const int lastRow = std::max(height() - 1, 0);
    top.assign(static_cast<std::size_t>(std::max(last - first + 1, 0)), lastRow + 1);
    bottom.assign(top.size(), -1);
    if (polylines.size() != 2 || !polylines[0] || !polylines[1] || pointCount < 1 || last < first)
        return false;
    const TGraphPoint* lower = polylines[0];
    const TGraphPoint* upper = polylines[1];
    const auto column = [&](int i) { return LogicalToDevice({lower[i].x, 0}).x(); };
    const auto row = [&](std::int16_t y) { return std::clamp(LogicalToDevice({0, y}).y(), 0, lastRow); };
    // The points run left to right: start at the last one before the first column.
    int begin = 0;
    for (int step = 1 << 14; step > 0; step >>= 1)
        if (begin + step < pointCount && column(begin + step) < first)
            begin += step;
    const auto cover = [&](int x, int a, int b) {
        if (x < first || x > last || b < a)
            return;
        const auto at = static_cast<std::size_t>(x - first);
        top[at] = std::min(top[at], a);
        bottom[at] = std::max(bottom[at], b);
    };
    int x0 = column(begin);
    int t0 = row(upper[begin].y);
    int b0 = row(lower[begin].y);
    cover(x0, std::min(t0, b0), std::max(t0, b0));
    for (int i = begin + 1; i < pointCount && x0 <= last; ++i) {
        const int x1 = column(i);
        const int t1 = row(upper[i].y);
        const int b1 = row(lower[i].y);
        cover(x1, std::min(t1, b1), std::max(t1, b1));
        for (int x = std::max(x0, first); x1 > x0 && x < x1 && x <= last; ++x) {
            const auto [ta, tb] = StrokeRows(x0, t0, x1, t1, x);
            const auto [ba, bb] = StrokeRows(x0, b0, x1, b1, x);
            cover(x, std::min(ta, ba), std::max(tb, bb));
            // The fill between both edges at the column's centre.
            const double d = (x + 0.5 - x0) / (x1 - x0);
            const double t = t0 + (t1 - t0) * d;
            const double b = b0 + (b1 - b0) * d;
            cover(x, int(std::ceil(std::min(t, b) - 0.5)), int(std::floor(std::max(t, b) - 0.5)));
        }
        x0 = x1;
        t0 = t1;
        b0 = b1;
    }
    return true;
}

void TGraph::PaintPicture(QPainter& painter, const QRect& damaged)
{
    // Background, selection tint, centre line and band of the damaged
    // rectangle, set pixel by pixel row after row, then copied to the screen.
    const int first = damaged.left();
    const int last = damaged.right();
    const std::size_t columns = static_cast<std::size_t>(last - first + 1);
    std::vector<int> top, bottom;
    const bool band = BandSpans(first, last, top, bottom);
    const int lastRow = std::max(height() - 1, 0);
    const QRgb base = palette().color(QPalette::Base).rgb();
    std::vector<QRgb> ground(columns, base);
    // The band's colour by column: inside the selection its own, so that a
    // selection shows even where the band covers the whole height.
    std::vector<QRgb> inks(columns, drawPen.color().rgb());
    if (showSelection && !dragging) {
        const QRect tinted = DeviceBand(std::max<std::int32_t>(xMin, selectionAnchor),
                                        std::min<std::int32_t>(xMax, selectionEnd)) &
                             damaged;
        const QRgb tint = SelectionColor().rgb();
        const QRgb selectedInk = SelectedBandColor().rgb();
        for (int x = tinted.left(); !tinted.isEmpty() && x <= tinted.right(); ++x) {
            ground[static_cast<std::size_t>(x - first)] = tint;
            inks[static_cast<std::size_t>(x - first)] = selectedInk;
        }
    }
    if (!bands.empty()) {
        // A quarter of the band's colour over whatever lies under it, so the
        // selection still shows through a region and overlaps look deeper.
        const QRgb tint = BandColor().rgb();
        const auto mix = [](int under, int over) { return (3 * under + over + 2) / 4; };
        for (const TGraphRange& range : bands) {
            const QRect tinted = DeviceBand(std::max<std::int32_t>(xMin, range.first),
                                            std::min<std::int32_t>(xMax, range.second)) &
                                 damaged;
            for (int x = tinted.left(); !tinted.isEmpty() && x <= tinted.right(); ++x) {
                QRgb& c = ground[static_cast<std::size_t>(x - first)];
                c = qRgb(mix(qRed(c), qRed(tint)), mix(qGreen(c), qGreen(tint)), mix(qBlue(c), qBlue(tint)));
            }
        }
    }
    const int centreRow = hasCentre ? std::clamp(LogicalToDevice({xMin, centreY}).y(), 0, lastRow) : -1;
    const QRgb mid = palette().color(QPalette::Mid).rgb();
    // A pen wider than a pixel draws its own lines below.
    const bool inked = band && drawPen.width() <= 1;
    // Each column's run as its length past its first row: an empty run wraps to the largest.
    std::vector<unsigned> runs(columns);
    for (std::size_t k = 0; k < columns; ++k)
        runs[k] = static_cast<unsigned>(bottom[k] - top[k]);
    // A strip of rows at a time through one small picture that every pane
    // shares: it stays in the cache, and no pane keeps a picture of its own
    // size, whose first paint would fault in every page of it.
    QImage& strip = StripPicture(static_cast<int>(columns));
    for (int y0 = damaged.top(); y0 <= damaged.bottom(); y0 += StripRows) {
        const int rows = std::min(StripRows, damaged.bottom() - y0 + 1);
        for (int r = 0; r < rows; ++r) {
            const int y = y0 + r;
            QRgb* line = reinterpret_cast<QRgb*>(strip.scanLine(r));
            if (y == centreRow) {
                std::fill(line, line + columns, mid);
            } else {
                std::copy(ground.begin(), ground.end(), line);
            }
            if (inked)
                InkRow(line, columns, y, top.data(), runs.data(), inks.data());
        }
        painter.drawImage(QPoint(first, y0), strip, QRect(0, 0, static_cast<int>(columns), rows));
    }
    if (band && !inked) {
        // Each colour's columns in one go: the pen's, then the selection's.
        const QRgb colours[] = {drawPen.color().rgb(), SelectedBandColor().rgb()};
        for (std::size_t i = 0; i < (colours[0] == colours[1] ? 1u : 2u); ++i) {
            const QRgb colour = colours[i];
            QPen pen = drawPen;
            pen.setColor(QColor::fromRgb(colour));
            pen.setCosmetic(true);
            painter.setPen(pen);
            QVector<QLine> lines;
            for (std::size_t k = 0; k < columns; ++k)
                if (bottom[k] >= top[k] && inks[k] == colour)
                    lines.append(QLine(first + static_cast<int>(k), top[k], first + static_cast<int>(k), bottom[k]));
            painter.drawLines(lines);
        }
    }
}

QColor TGraph::SelectionColor() const
{
    // A third of the highlight over the background, worked out once so the
    // band is one plain colour.
    const QColor base = palette().color(QPalette::Base);
    const QColor highlight = palette().color(QPalette::Highlight);
    const auto mix = [](int b, int h) { return (2 * b + h + 1) / 3; };
    return QColor(mix(base.red(), highlight.red()), mix(base.green(), highlight.green()),
                  mix(base.blue(), highlight.blue()));
}

QColor TGraph::SelectedBandColor() const
{
    // Of the selection's own colours, the one that stands farthest from both
    // the selection's background and the band outside it.
    const QColor highlight = palette().color(QPalette::Highlight);
    const QColor candidates[] = {highlight, highlight.darker(200), highlight.darker(300),
                                 palette().color(QPalette::HighlightedText), palette().color(QPalette::Text)};
    const QColor ground = SelectionColor();
    const QColor outside = drawPen.color();
    QColor best = candidates[0];
    double bestDistance = -1;
    for (const QColor& candidate : candidates) {
        const double distance = std::min(ColourDistance(candidate, ground), ColourDistance(candidate, outside));
        if (distance > bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

void TGraph::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);

    // Points are mapped to whole pixels first, then stroked in client units,
    // so a pen's width is in pixels whatever the anisotropic scale.
    // Rows outside the pane are held at its edges: full scale is the first
    // and the last row, never beyond.
    const int lastRow = std::max(height() - 1, 0);
    auto device = [&](const TGraphPoint& p) {
        const QPoint d = LogicalToDevice({p.x, p.y});
        return QPoint(d.x(), std::clamp(d.y(), 0, lastRow));
    };
    const QRect damaged = event->rect() & rect();
    if (damaged.isEmpty())
        return;
    paintingRect = damaged;
    PaintPicture(painter, damaged);
    // Any other number of polylines is stroked over the picture.
    if (polylines.size() != 2 && pointCount >= 2) {
        QPen pen = drawPen;
        pen.setCosmetic(true);
        painter.setPen(pen);
        QPolygon mapped(pointCount);
        for (const TGraphPoint* points : polylines) {
            if (!points)
                continue;
            for (int i = 0; i < pointCount; ++i)
                mapped[i] = device(points[i]);
            painter.drawPolyline(mapped);
        }
    }

    // The drag's outline inverts what is under it: a coloured pen gives
    // NOT(pen XOR picture).
    painter.setCompositionMode(kInvert);
    if (dragging && outlineDrawn) {
        QPen outline = outlinePen;
        outline.setCosmetic(true);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(QPolygon({ClientPoint(selectionAnchor, yMin), ClientPoint(selectionAnchor, yMax),
                                      ClientPoint(outlineEnd, yMax), ClientPoint(outlineEnd, yMin)}));
    }

    if (paintNotify) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(QPen());
        painter.setBrush(Qt::NoBrush);
        painter.setTransform(GetMappedDC());
        paintNotify(this, painter, *event);
    }
}

void TGraph::PassToParent(QMouseEvent* event)
{
    // The parent sees the event as the pane received it, in the pane's own
    // client coordinates; it is never propagated further by Qt.
    if (QWidget* parent = parentWidget()) {
        const std::unique_ptr<QEvent> copy(event->clone());
        QCoreApplication::sendEvent(parent, copy.get());
    }
    event->accept();
}

void TGraph::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        PassToParent(event);
    else
        event->accept(); // other buttons go nowhere, in pane or parent coordinates
}

void TGraph::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        PassToParent(event);
    else
        event->accept(); // other buttons go nowhere, in pane or parent coordinates
}

void TGraph::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Double clicks mean nothing to the pane: the second click is a press.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->scenePosition(), event->globalPosition(),
                      event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
    PassToParent(&press);
    event->accept();
}

void TGraph::mouseMoveEvent(QMouseEvent* event)
{
    PassToParent(event);
}
