#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <QColor>
#include <QPen>
#include <QPoint>
#include <QTransform>
#include <QWidget>

class QPainter;
class QPaintEvent;

// One vertex of a polyline, in the pane's logical coordinates.
struct TGraphPoint {
    std::int16_t x = 0;
    std::int16_t y = 0;
};

// Ranges and selections travel as (first, second) pairs.
using TGraphRange = std::pair<std::int32_t, std::int32_t>;

class TGraph;

// Called after every repaint with the pane's painter, whose transform is the
// pane's mapping; the owner draws its own overlays (the position marker) here,
// with cosmetic pens since the mapping scales x and y differently.
using TGraphPaintNotify = std::function<void(TGraph* pane, QPainter& painter, QPaintEvent& event)>;

// A child pane that draws a fixed number of polylines given in its own
// logical coordinates, scaled to fill its client area, and shows one
// horizontal range as a tinted band under them. With two polylines the span between
// them is filled point by point (a waveform's minima and maxima), and every
// point stays inside the pane's rows. It does not start a selection
// itself: its parent receives the mouse events and drives BeginSelect,
// ExtendSelect and EndSelect.
class TGraph : public QWidget {
    Q_OBJECT

public:
    TGraph(QWidget* parent, std::int32_t xMin, std::int32_t xMax, std::int32_t yMin, std::int32_t yMax,
           int lineCount);
    ~TGraph() override;

    virtual void SetPaintNotify(TGraphPaintNotify notify);
    virtual QPoint DeviceToLogical(QPoint point) const;
    virtual QPoint LogicalToDevice(QPoint point) const;
    // The logical-to-client transform; set it on a painter of this pane.
    virtual QTransform GetMappedDC() const;
    // (lower, higher) of the band's two ends.
    virtual TGraphRange GetSelection() const;
    virtual TGraphRange GetYRange() const;
    // The points stay the caller's and must outlive their use; k counts from 1.
    virtual void SetPolyline(const TGraphPoint* points, int count, int k);
    virtual void SetSelection(std::int32_t anchor, std::int32_t end);
    virtual void SetShowSelection(bool show);
    virtual void BeginSelect(int x);
    virtual void ExtendSelect(int x);
    virtual void EndSelect(int x);
    virtual void SetClampSelection(bool clamp);
    virtual void SetPen(const QPen& pen);
    // The selection's band: the background tinted with the highlight colour.
    QColor SelectionColor() const;
    // The band's colour inside the selection, apart from both the selection's
    // background and the band's colour outside it.
    QColor SelectedBandColor() const;
    // Repaints the columns of logical x0 … x1 and margin pixels either side.
    void UpdateColumns(std::int32_t x0, std::int32_t x1, int margin);
    // A horizontal line at this logical y under the polylines (a waveform's centre).
    void SetCentreLine(std::int32_t y);
    // Ranges of logical x (first included, second not) tinted with the band
    // colour under the polylines, over the selection's band (the document's
    // regions); only the columns of bands that come or go are painted again.
    void SetBands(std::vector<TGraphRange> ranges);
    const std::vector<TGraphRange>& Bands() const { return bands; }
    static QColor BandColor();
    virtual TGraph* GetPane();
    virtual void SetRanges(TGraphRange x, TGraphRange y);
    virtual void SetXRange(std::int32_t min, std::int32_t max);
    virtual void SetYRange(std::int32_t min, std::int32_t max);

    // The rectangle the paint under way covers, for the paint notification.
    const QRect& PaintingRect() const { return paintingRect; }
    bool IsDragging() const { return dragging; }
    bool IsOutlineDrawn() const { return outlineDrawn; }
    int GetPointCount() const { return pointCount; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::int32_t Clamped(std::int32_t x) const;
    // The band's first and last row in each column from first to last;
    // false when there is no band to draw.
    bool BandSpans(int first, int last, std::vector<int>& top, std::vector<int>& bottom) const;
    // Everything under the overlays in the damaged rectangle.
    void PaintPicture(QPainter& painter, const QRect& damaged);
    QPoint ClientPoint(std::int32_t x, std::int32_t y) const;
    // Client columns/rows covered by the rectangle between logical x0 and x1
    // over the whole y range, right and bottom edges excluded.
    QRect DeviceBand(std::int32_t x0, std::int32_t x1) const;
    std::int64_t ViewportExtX() const;
    std::int64_t ViewportExtY() const;
    void PassToParent(QMouseEvent* event);

    std::int16_t windowExtX = 1;
    std::int16_t windowExtY = 1;
    std::int16_t windowOrgX = 0;
    std::int16_t windowOrgY = 0;
    std::int16_t xMin = 0;
    std::int16_t xMax = 0;
    std::int16_t yMin = 0;
    std::int16_t yMax = 0;
    std::vector<const TGraphPoint*> polylines;
    std::int16_t pointCount = 0;
    TGraphPaintNotify paintNotify;
    std::int32_t selectionEnd = 0;
    std::int32_t selectionAnchor = 0;
    // Where the outline's moving edge is drawn: the pointer itself, which
    // may lie past a clamped selection end.
    std::int32_t outlineEnd = 0;
    QPen outlinePen;
    QPen drawPen;
    std::vector<TGraphRange> bands;
    QRect paintingRect;
    bool hasCentre = false;
    std::int32_t centreY = 0;
    bool dragging = false;
    bool outlineDrawn = false;
    bool showSelection = true;
    bool clampSelection = true;
};
