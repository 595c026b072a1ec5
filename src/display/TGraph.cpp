#include "display/TGraph.h"

#include <algorithm>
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
    // Two polylines are a band, filled between them: along the second and
    // back along the first. Many points share a column, so the outline runs
    // up and down in place; winding fill keeps every span filled.
    if (polylines.size() == 2 && polylines[0] && polylines[1] && pointCount >= 1) {
        QPolygon band(2 * pointCount);
        for (int i = 0; i < pointCount; ++i) {
            band[i] = device(polylines[1][i]);
            band[2 * pointCount - 1 - i] = device(polylines[0][i]);
        }
        painter.setBrush(pen.color());
        painter.drawPolygon(band, Qt::WindingFill);
        painter.setBrush(Qt::NoBrush);
    }
    if (pointCount >= 2) {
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
