#include "display/TGraph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>

#include "foundation/Saturate.h"

namespace {

constexpr auto Saturate16 = Saturate::To16;
constexpr auto SaturateInt = Saturate::To32;

// a * b / c rounded half away from zero, as the old integer mapping did.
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
    // The old window class erased to the window colour before each paint.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    // Moves reach the parent even with no button down.
    setMouseTracking(true);
    SetRanges({xMin, xMax}, {yMin, yMax});
    if (parent)
        show();
}

TGraph::~TGraph() = default;

void TGraph::SetPaintNotify(TGraphPaintNotify notify, void* user)
{
    paintNotify = notify;
    paintNotifyUser = user;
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

bool TGraph::GetClampSelection() const
{
    return clampSelection;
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

TGraphRange TGraph::GetXRange() const
{
    return {xMin, xMax};
}

TGraphRange TGraph::GetYRange() const
{
    return {yMin, yMax};
}

bool TGraph::GetShowSelection() const
{
    return showSelection;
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
    // Both ends are held inside the range, whatever their order; the band
    // shows at the next repaint.
    selectionAnchor = Clamped(anchor);
    selectionEnd = Clamped(end);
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

void TGraph::SetCentreLine(std::int32_t y)
{
    hasCentre = true;
    centreY = y;
    update();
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
    xMin = Saturate16(min);
    xMax = Saturate16(max);
    windowExtX = Saturate16(xMax / 2 - xMin / 2);
    windowOrgX = xMin;
    if (pointCount != 0)
        update();
}

void TGraph::SetYRange(std::int32_t min, std::int32_t max)
{
    yMin = Saturate16(min);
    yMax = Saturate16(max);
    windowExtY = Saturate16(yMax / 2 - yMin / 2);
    windowOrgY = yMax;
    if (pointCount != 0)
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

} // namespace

void TGraph::PaintBand(QPainter& painter, const QRect& damaged)
{
    // A waveform's band: the outline through the maxima and back through the
    // minima, stroked and filled. Drawn as one vertical line per column, so
    // that a paint costs the width, not the height or the number of points:
    // a column takes the rows both strokes ink in it and the rows between
    // them at the column's centre, as filling the outline would. Only the
    // damaged columns are drawn.
    const int lastRow = std::max(height() - 1, 0);
    const int first = std::max(damaged.left(), 0);
    const int last = std::min(damaged.right(), width() - 1);
    if (last < first)
        return;
    const TGraphPoint* lower = polylines[0];
    const TGraphPoint* upper = polylines[1];
    const auto column = [&](int i) { return LogicalToDevice({lower[i].x, 0}).x(); };
    const auto row = [&](std::int16_t y) { return std::clamp(LogicalToDevice({0, y}).y(), 0, lastRow); };
    // The points run left to right: start at the last one before the first column.
    int begin = 0;
    for (int step = 1 << 14; step > 0; step >>= 1)
        if (begin + step < pointCount && column(begin + step) < first)
            begin += step;
    std::vector<int> top(static_cast<std::size_t>(last - first + 1), lastRow + 1);
    std::vector<int> bottom(top.size(), -1);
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
    QVector<QLine> lines;
    lines.reserve(static_cast<qsizetype>(top.size()));
    for (std::size_t k = 0; k < top.size(); ++k)
        if (bottom[k] >= top[k])
            lines.append(QLine(first + static_cast<int>(k), top[k], first + static_cast<int>(k), bottom[k]));
    painter.drawLines(lines);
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
    // The selection tints the background under the picture, which keeps its colours.
    if (showSelection && !dragging) {
        const std::int32_t left = std::max<std::int32_t>(xMin, selectionAnchor);
        const std::int32_t right = std::min<std::int32_t>(xMax, selectionEnd);
        painter.fillRect(DeviceBand(left, right), SelectionColor());
    }
    if (hasCentre) {
        painter.setPen(QPen(palette().color(QPalette::Mid), 0));
        const int row = std::clamp(LogicalToDevice({xMin, centreY}).y(), 0, lastRow);
        painter.drawLine(0, row, width(), row);
    }
    QPen pen = drawPen;
    pen.setCosmetic(true);
    painter.setPen(pen);
    if (polylines.size() == 2 && polylines[0] && polylines[1] && pointCount >= 1) {
        PaintBand(painter, event->rect());
    } else if (pointCount >= 2) {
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
        paintNotify(paintNotifyUser, this, painter, *event);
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
