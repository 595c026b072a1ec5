#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QEvent>
#include <QPen>
#include <QPoint>
#include <QWidget>

#include "display/TDisplayView.h"
#include "display/TGraph.h"
#include "foundation/TTime.h"
#include "wave/TMarker.h"
#include "wave/TPointScan.h"

class QKeyEvent;
class QMouseEvent;
class QPainter;
class QPaintEvent;
class QResizeEvent;
class QWheelEvent;
class QScrollBar;
class TBlockListIterator;
class TBlockListNode;
class TRiffWaveEdit;
class TPeakWorker;
struct TPeakResult;

// The owner's notifications: the selection as two times, the document's
// length in samples, the play position.
using TSelectionNotify = std::function<void(const TTime& start, const TTime& end)>;
using TLengthNotify = std::function<void(std::int32_t total)>;
using TPositionNotify = std::function<void(const TTime& time)>;

// Shows one wave document as per-channel min/max envelopes, one TGraph pane
// per channel. For the range of time in view it computes NTotalPoints
// points across, each the extremes of the stretch of samples it stands for,
// reading only the start of each stretch; computed points are cached in a
// block list per view, so a stretch scanned once is copied afterwards.
//
// The display reads the document's secondary view and does not own it.
// After construction the owner calls SetupWindow, which makes the cache and
// the panes and queues the first refresh; the refresh (WM_REFRESHDISPLAY, a
// posted event) rescans when asked to and hands the points to the panes.
//
// Zooming in pushes the current view, with its points and cache, onto a
// stack and shows the selection; the horizontal scroll bar then moves the
// zoomed view over the document. The overlays (the play marker, the
// selection labels, the scroll frame) are kept here as state and drawn by
// the panes' paint notification, so a repaint never loses them.
class TRiffWaveDisplay : public QWidget {
    Q_OBJECT

public:
    // The display's private message; posting it queues RefreshDisplayEvent.
    static constexpr int WM_REFRESHDISPLAY = 0x0465;
    static QEvent::Type RefreshDisplayEvent();

    TRiffWaveDisplay(QWidget* parent, TRiffWaveEdit* document, std::int16_t cutoffFrequency);
    ~TRiffWaveDisplay() override;

    // The set-up step: reads "NTotalPoints", gives the view its arrays and
    // its cache, makes the panes and posts the first refresh. Once only.
    void SetupWindow();
    // The close query: asks a running scan to stop; closing is allowed only
    // when no scan runs.
    virtual bool CanClose();
    virtual const char* ClassName() const { return "TRiffWaveDisplay"; }

    // Scroll-bar codes of the horizontal scroll message.
    enum TScrollCode { LineUp = 0, LineDown = 1, PageUp = 2, PageDown = 3, ThumbPosition = 4, ThumbTrack = 5 };
    // The display's share of the routed commands (2000 … 2003, the keyboard
    // scroll commands); true when the command was one of them.
    static constexpr int CM_SCROLLLINEDOWN = 2000;
    static constexpr int CM_SCROLLLINEUP = 2001;
    static constexpr int CM_SCROLLPAGEDOWN = 2002;
    static constexpr int CM_SCROLLPAGEUP = 2003;
    virtual bool HandleCommand(int command);

    // A colour setting's text, "{r, g, b}" with any non-blank characters in
    // place of the braces and commas; any item missing gives the fallback.
    static QColor ParseColorText(const std::string& text, const QColor& fallback);

    // The display's own operations, in their fixed order.
    virtual void SetSelectionNotify(TSelectionNotify notify);
    virtual void SetLengthNotify(TLengthNotify notify);
    virtual void SetPositionNotify(TPositionNotify notify);
    virtual void BeginBusy();
    virtual void EndBusy();
    virtual const TSelectionNotify& GetSelectionNotify() const { return selectionNotify; }
    virtual const TLengthNotify& GetLengthNotify() const { return lengthNotify; }
    virtual const TPositionNotify& GetPositionNotify() const { return positionNotify; }
    virtual TTime GetPosition() const { return position; }
    virtual std::int16_t GetScaleMode() const { return scaleMode; }
    // The selection is the document's, read as times.
    virtual TTime GetSelectionStart() const;
    virtual TTime GetSelectionEnd() const;
    // Asks the next refresh to rescan the view (from the whole view's cache).
    virtual void InvalidateRange(const TTime& from, const TTime& to);
    virtual bool IsBusy() const { return busy; }
    virtual bool IsZoomed() const { return !zoomStack.empty(); }
    // Drops the cache and rescans the whole view at once, progressively.
    virtual void DocumentChanged();
    // Moves the play marker; a time past the end stores the end.
    virtual void SetPosition(const TTime& time);
    // Moves the marker to the time as SetPosition does, without telling the
    // owner: the marker follows the sound at the screen's rate, the bar's
    // fields at their own.
    void MoveMarker(const TTime& time);
    virtual void SetScaleMode(std::int16_t mode);
    // Sets the document's selection, tells the owner and shows it.
    virtual void SetSelection(const TTime& start, const TTime& end);
    virtual void SelectAll();
    // Shows the selection (at least NTotalPoints samples) as a new view.
    virtual void ZoomIn();
    // Back to the view saved by the last ZoomIn, with its points: no reading.
    virtual void ZoomOut();
    // Zooms in to half the view, the time under pane x staying under it;
    // the selection stays as it is.
    void ZoomInAround(int x);
    // lower[i] and upper[i] = (i, min[i]) and (i, max[i]) for the points
    // from pointsConverted up to pointsValid − 1.
    virtual void FillPoints(const std::int16_t* min, const std::int16_t* max, TGraphPoint* lower,
                            TGraphPoint* upper);
    // Fills the four output arrays (NTotalPoints each; the last two none
    // for mono) for the current view, from the cache and from the document.
    virtual void ScanMinMax(double samplesPerPoint, double samplesReadPerPoint, std::int16_t* min0,
                            std::int16_t* max0, std::int16_t* min1, std::int16_t* max1);
    // The view of the given length whose scroll thumb stands at pos.
    virtual TDisplayView ViewAtScrollPos(std::int16_t pos, const TTime& length);
    // The dotted frame where a dragged thumb would put the view.
    virtual void DrawScrollFrame(const TTime& start, const TTime& end);
    // Toggles the labels at the ends of the dragged band; with movedOnly
    // they stay shown and follow the band.
    virtual void ShowSelectionLabels(bool movedOnly);
    // Where the scroll thumb stands for the view, measured on the whole document.
    virtual std::int16_t ScrollPosOfView(const TDisplayView& view);
    virtual void Rescan();
    virtual TTime PointToTime(int x);
    virtual int TimeToPoint(const TTime& time);
    // Sizes the panes to the client area (0 takes the client area's own).
    virtual void LayoutPanes(int width, int height);

    // The horizontal scroll message (codes above; pos only for ThumbTrack).
    virtual void HorizontalScroll(int code, int pos);
    // The activation response: tells the owner this document's values.
    void Activated();

    // The worker that makes the exact points (the process's own unless set
    // before the first scan, as tests do).
    void SetPeakWorker(TPeakWorker* worker);
    // Asks the worker for the exact extremes of the view's points, which
    // replace the sampled ones as they arrive; off with "ExactPeaks" = 0.
    void RequestExactPeaks();
    // Drops the request under way: its points no longer fit the view.
    void CancelExactPeaks();
    bool IsExact() const { return View.exact; }
    static QEvent::Type PeakEvent();
    static QEvent::Type AfterPictureEvent();
    // Told once, when the first scan's picture has been painted and the
    // display turns to work that can wait (the exact peaks).
    void SetFirstPictureShown(std::function<void()> shown) { firstPictureShown = std::move(shown); }
    bool FirstPictureShown() const { return pictureShown; }

    // Sending WM_REFRESHDISPLAY is a call of this handler; posting queues it.
    void WMRefreshDisplay();
    void PostRefreshDisplay();
    // Queues the exact peaks of a finished scan behind its repaint.
    void AfterPicture();

    const TDisplayView& GetView() const { return View; }
    TGraph* GetPane(int channel) const
    {
        return channel >= 0 && channel < static_cast<int>(pane.size()) ? pane[static_cast<std::size_t>(channel)] : nullptr;
    }
    // The document's channels, one pane each once set up.
    int ChannelCount() const { return scan.Channels(); }
    // The name shown at the top of a channel's pane: from the file's
    // track names or speaker positions, else "Ch n".
    const std::string& ChannelName(int channel) const;
    // Names are shown for more than two channels.
    bool ShowsChannelNames() const { return ChannelCount() > 2; }
    TRiffWaveEdit* GetDocument() const { return document; }
    std::int16_t GetNTotalPoints() const { return NTotalPoints; }
    std::int16_t GetPointsValid() const { return scan.pointsValid; }
    std::int16_t GetPointsConverted() const { return scan.pointsConverted; }
    bool IsScanning() const { return scanning; }
    bool IsAbortRequested() const { return scan.abort; }
    bool IsRescanPending() const { return needsRescan || forceRescan; }
    QScrollBar* GetScrollBar() const { return scrollBar; }
    std::int16_t GetScrollPos() const { return scrollPos; }
    std::size_t ZoomDepth() const { return zoomStack.size(); }
    bool IsSelecting() const { return selecting; }
    bool IsThumbDragging() const { return !firstThumbTrack; }
    int GetPositionX() const { return positionX; }
    // The marker's logical x in the panes.
    int MarkerX() const;
    const std::string& GetStartLabel() const { return startLabel; }
    const std::string& GetEndLabel() const { return endLabel; }
    bool AreLabelsShown() const { return labelsShown; }
    // The frame's logical x range, or (0, 0) when none is shown.
    std::pair<int, int> GetScrollFrame() const
    {
        return frameShown ? std::make_pair(frameX0, frameX1) : std::make_pair(0, 0);
    }
    // Neighbouring panes alternate the left and right channel's pens.
    const QPen& GetPen(int channel) const { return channel % 2 == 1 ? rightPen : leftPen; }
    const QPen& GetPositionPen() const { return positionPen; }
    const QPen& GetFramePen() const { return framePen; }

    // The document's markers and regions, shown as lines and tinted bands
    // over the panes; only the columns of those that changed are painted
    // again. Answers whether anything changed.
    bool SetMarkers(std::vector<TMarker> list);
    // As set, ordered by start, then id.
    const std::vector<TMarker>& Markers() const { return markers; }
    // Counts the changes of the markers, for those who draw them too.
    std::uint64_t MarkersChanged() const { return markerChanges; }
    // The client x in the panes of the column that holds a frame; frames
    // outside the view fall just outside the panes.
    int FrameToPaneX(std::int64_t frame) const;
    // The first and last client columns of the points that hold frames first … last.
    std::pair<int, int> FramesToPaneColumns(std::int64_t first, std::int64_t last) const;
    // The document's frame under a pane's client x, inside the document.
    std::int32_t PaneXToFrame(int x) const;
    // The frames the view shows, as [first, end).
    std::pair<std::int64_t, std::int64_t> ShownFrames() const { return ViewFrames(); }
    // Moves a zoomed view, its length kept, so that it shows the time.
    void ScrollToShow(const TTime& time);
    // The colour of marker lines.
    static QColor MarkerColor();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The wheel scrolls a zoomed view (a turn away from the user goes back in
    // time); with Ctrl it zooms in around the pointer and out again.
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The keys the frame binds to 2000 … 2003, for a display with the focus.
    void keyPressEvent(QKeyEvent* event) override;

    // The width of a full-screen window: default and bound of "NTotalPoints".
    virtual std::int16_t FullScreenWidth() const;

    // Gives View empty point arrays and an empty cache.
    void FreshViewCache();
    bool IsEightBit() const;
    // Lowest, highest and centre values of the document's samples.
    std::int16_t LowestValue() const;
    std::int16_t HighestValue() const;
    // The document's frames the view shows, as [first, end).
    std::pair<std::int64_t, std::int64_t> ViewFrames() const;
    // (span of the view in samples) / NTotalPoints, at least 1.
    double SamplesPerPoint(const TDisplayView& view) const;
    // The area the panes share: the widget less the scroll bar when shown.
    QSize ClientSize() const;
    void ShowScrollBar(bool show);
    // Sets scrollPos and the bar's thumb, sized to the share of the document in view.
    void SetScrollPos(std::int32_t pos);
    // The bar's page step that gives its thumb the view's share of the document.
    int ThumbPageStep() const;
    // Draws the marker, the scroll frame, the channel's name and (pane[0])
    // the labels over a repainted pane.
    void PaintOverlays(TGraph* pane, QPainter& painter);
    // ZoomIn to this range instead of the selection, which stays as it is.
    void ZoomInTo(const TTime& start, const TTime& end);

    TRiffWaveEdit* document;
    // One per channel once set up; pane[0] always exists, null before.
    std::vector<TGraph*> pane = std::vector<TGraph*>(1, nullptr);
    TDisplayView View;
    // The sampled scan and its state (points valid and converted, abort, priority).
    TPointScan scan;
    // Runs work with the scan at priority 0, so that it dispatches no messages.
    template <class Work> void AtOnce(Work work)
    {
        const std::int16_t savedPriority = scan.priority;
        scan.priority = 0;
        work();
        scan.priority = savedPriority;
    }
    TDisplayView* outerView = &View;
    // While set, ZoomIn shows this range in place of the selection.
    const std::pair<TTime, TTime>* zoomRange = nullptr;
    std::int16_t NTotalPoints = 0;
    bool needsRescan = true;
    bool scanning = false;
    bool forceRescan = false;
    TTime position;
    TTime previousPosition;
    int positionX = 0;
    int previousPositionX = 0;
    QPen leftPen;
    QPen rightPen;
    QPen framePen;
    QPen positionPen;
    std::int16_t penWidth = 0;
    std::int16_t positionPenWidth = 0;
    bool busy = false;
    bool selecting = false;
    // A Shift-click drag keeps the far end's time exactly.
    bool shiftSelecting = false;
    TTime shiftAnchor;
    std::int32_t dataBufferBytes = 0;
    std::int16_t scaleMode = 0;
    std::int16_t scrollPos = 0;
    std::int16_t scrollLinePercent = 5;
    std::int16_t scrollPagePercent = 90;
    bool firstThumbTrack = true;
    bool frameShown = false;
    int frameX0 = 0;
    int frameX1 = 0;
    std::string startLabel;
    std::string endLabel;
    QPoint startLabelAt;
    QPoint endLabelAt;
    bool labelsShown = false;
    bool showSelectTimes = true;
    bool showSelectSamples = false;
    QScrollBar* scrollBar = nullptr;
    // Saved outer views, the bottom one the whole document.
    std::vector<std::unique_ptr<TDisplayView>> zoomStack;
    TSelectionNotify selectionNotify;
    TLengthNotify lengthNotify;
    TPositionNotify positionNotify;
    std::function<void()> firstPictureShown;
    bool pictureShown = false;
    bool awaitingPicture = false; // a finished scan waits for its paint

private:
    bool IsPane(const QObject* object) const;
    void PaintChannelName(TGraph* target, QPainter& painter);
    // The arrays of channels 2 on while Rescan runs, for ScanMinMax.
    std::vector<std::int16_t*> moreMin;
    std::vector<std::int16_t*> moreMax;
    std::vector<std::string> channelNames;

    // The logical x of the point that holds a frame, held just outside the panes.
    std::int32_t FramePoint(std::int64_t frame) const;
    // Hands the panes the regions in view as bands.
    void PlaceRegionBands();
    // The markers' lines in the columns being painted, under the play marker.
    void PaintMarkerLines(TGraph* pane, QPainter& painter);

    std::vector<TMarker> markers;
    std::uint64_t markerChanges = 0;

    // Writes a batch of exact points into the view and shows them.
    void TakeExactPeaks(std::uint64_t ticket, const TPeakResult& result);

    // The mouse x in pane[0]'s client coordinates.
    int PaneX(const QMouseEvent* event) const;
    void ScrollBarAction(int action);
    // Gives the borrowed whole-document view back to the bottom of the stack.
    void EndThumbDrag();
    // Measuring with the outer view: its range stands in for View's until restored.
    std::pair<TTime, TTime> BeginOuterView();
    void EndOuterView(const std::pair<TTime, TTime>& saved);
    void RefreshAtOnce();
    // Reads the whole view again and puts the play marker back at position, at once.
    void RedrawAtOnce(const TTime& position);
    TTime DocumentLength() const;
    // The time of the document's last frame, the end of a selection of everything.
    TTime LastFrameTime() const;
    void NotifySelection();
    // The panes' band: the document's selection in the view shown now.
    void ShowSelection();

    bool setUp = false;
    // Wheel turns short of a notch (fine-grained wheels and touchpads).
    int wheelTurn = 0;
    TPeakWorker* peakWorker = nullptr;
    bool exactPeaks = true;
    // The request whose points the view takes; earlier ones are ignored.
    std::uint64_t peakTicket = 0;
};
