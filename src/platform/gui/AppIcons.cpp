/*
 * Paints the two icons in code. Each icon function hands Drawn a lambda that paints on a 64 by 64
 * grid, and Drawn runs it once for each entry of Sizes, collecting the pixmaps in one QIcon.
 * Shapes painted later cover earlier ones, so the order inside a lambda matters.
 */
#include "platform/gui/AppIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace {

constexpr int Sizes[] = {16, 24, 32, 48, 64};

// Draws on a 64 x 64 grid at each size.
template <class Draw> QIcon Drawn(Draw draw)
{
    QIcon icon;
    for (const int size : Sizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Pen widths shrink with the grid: at size 16 the factor is 0.25, so a 2.5 wide pen covers
        // 0.625 pixels.
        painter.scale(size / 64.0, size / 64.0);
        draw(painter);
        // The painter must let go of the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPolygonF Polyline(std::initializer_list<QPointF> points)
{
    return QPolygonF(QList<QPointF>(points));
}

QPen RoundPen(const QColor& color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

QIcon SonivalIcon()
{
    return Drawn([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#1d3557"));
        p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
        p.setPen(QPen(QColor("#457b9d"), 1.5));
        p.drawLine(QPointF(8, 32), QPointF(56, 32));
        p.setPen(RoundPen(QColor("#a8dadc"), 3));
        p.drawPolyline(Polyline({{8, 32}, {12, 26}, {15, 38}, {18, 18}, {22, 46}, {25, 12}, {29, 52}, {32, 22},
                                 {35, 42}, {38, 16}, {42, 48}, {45, 24}, {48, 38}, {52, 28}, {56, 32}}));
        QColor selection("#e63946");
        // Partly transparent, so the curve painted before it shows through.
        selection.setAlphaF(0.35f);
        p.fillRect(QRectF(30, 8, 14, 48), selection);
        p.setPen(QPen(QColor("#f1faee"), 2));
        p.drawLine(QPointF(30, 8), QPointF(30, 56));
    });
}

QIcon WaveIcon()
{
    return Drawn([](QPainter& p) {
        const QColor ink("#1d3557");
        p.setPen(RoundPen(ink, 2.5));
        p.setBrush(QColor("#f1faee"));
        p.drawPolygon(Polyline({{12, 4}, {42, 4}, {54, 16}, {54, 60}, {12, 60}}));
        p.setBrush(QColor("#a8dadc"));
        // Shares the corners (42, 4) and (54, 16) with the sheet's slanted edge, so the two
        // outlines meet.
        p.drawPolygon(Polyline({{42, 4}, {42, 16}, {54, 16}}));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(Polyline({{17, 38}, {21, 32}, {24, 44}, {27, 26}, {31, 50}, {34, 30}, {37, 46}, {40, 34},
                                 {44, 40}, {49, 38}}));
    });
}
