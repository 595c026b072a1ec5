#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QEvent>
#include <QWidget>

#include "display/TDisplayView.h"
#include "display/TGraph.h"
#include "foundation/TTime.h"

class TBlockListIterator;
class TBlockListNode;
class TRiffWaveEdit;

// The owner's notifications: the selection as two times, the document's
// length in samples, the play position.
using TSelectionNotify = void (*)(void* user, const TTime& start, const TTime& end);
using TLengthNotify = void (*)(void* user, std::int32_t total);
using TPositionNotify = void (*)(void* user, const TTime& time);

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
    virtual void SetupWindow();
    // The close query: asks a running scan to stop; closing is allowed only
    // when no scan runs.
    virtual bool CanClose();
    virtual const char* ClassName() const { return "TRiffWaveDisplay"; }

    // The display's own operations, in their fixed order.
    virtual void SetSelectionNotify(TSelectionNotify notify, void* user);
    virtual void SetLengthNotify(TLengthNotify notify, void* user);
    virtual void SetPositionNotify(TPositionNotify notify, void* user);
    virtual void BeginBusy();
    virtual void EndBusy();
    virtual TSelectionNotify GetSelectionNotify(void** user) const;
    virtual TLengthNotify GetLengthNotify(void** user) const;
    virtual TPositionNotify GetPositionNotify(void** user) const;
    // (GetPosition: with the position marker.)
    virtual std::int16_t GetScaleMode() const { return scaleMode; }
    virtual TTime GetSelectionStart() const { return selectionStart; }
    virtual TTime GetSelectionEnd() const { return selectionEnd; }
    // Asks the next refresh to rescan the view (from the whole view's cache).
    virtual void InvalidateRange(const TTime& from, const TTime& to);
    virtual bool IsBusy() const { return busy; }
    virtual bool IsZoomed() const { return !zoomStack.empty(); }
    // Drops the cache and rescans the whole view at once, progressively.
    virtual void DocumentChanged();
    // (SetPosition: with the position marker.)
    virtual void SetScaleMode(std::int16_t mode);
    virtual void SetSelection(const TTime& start, const TTime& end);
    // (SelectAll, ZoomIn, ZoomOut: with zooming and selection.)
    // lower[i] and upper[i] = (i, min[i]) and (i, max[i]) for the points
    // from pointsConverted up to pointsValid − 1.
    virtual void FillPoints(const std::int16_t* min, const std::int16_t* max, TGraphPoint* lower,
                            TGraphPoint* upper);
    // Fills the four output arrays (NTotalPoints each; the last two none
    // for mono) for the current view, from the cache and from the document.
    virtual void ScanMinMax(double samplesPerPoint, double samplesReadPerPoint, std::int16_t* min0,
                            std::int16_t* max0, std::int16_t* min1, std::int16_t* max1);
    // (ViewAtScrollPos, DrawScrollFrame, ShowSelectionLabels, ScrollPosOfView: with scrolling.)
    virtual void Rescan();
    virtual TTime PointToTime(std::int16_t x);
    virtual std::int16_t TimeToPoint(const TTime& time);
    // (LayoutPanes: with the pane layout.)

    // Sending WM_REFRESHDISPLAY is a call of this handler; posting queues it.
    void WMRefreshDisplay();
    void PostRefreshDisplay();

    const TDisplayView& GetView() const { return View; }
    TGraph* GetPane(int channel) const { return channel == 0 || channel == 1 ? pane[channel] : nullptr; }
    TRiffWaveEdit* GetDocument() const { return document; }
    std::int16_t GetNTotalPoints() const { return NTotalPoints; }
    std::int16_t GetPointsValid() const { return pointsValid; }
    std::int16_t GetPointsConverted() const { return pointsConverted; }
    bool IsScanning() const { return scanning; }
    bool IsAbortRequested() const { return abortScan; }
    bool IsRescanPending() const { return needsRescan || forceRescan; }

protected:
    bool event(QEvent* event) override;

    // The width of a full-screen window: default and bound of "NTotalPoints".
    virtual std::int16_t FullScreenWidth() const;

    bool IsStereo() const;
    bool IsEightBit() const;
    // Lowest, highest and centre values of the document's samples.
    std::int16_t LowestValue() const;
    std::int16_t HighestValue() const;
    // (span of the view in samples) / NTotalPoints, at least 1.
    double SamplesPerPoint(const TDisplayView& view) const;

    TRiffWaveEdit* document;
    TGraph* pane[2] = {nullptr, nullptr};
    TDisplayView View;
    TDisplayView* outerView = &View;
    TTime selectionStart;
    TTime selectionEnd;
    std::int16_t NTotalPoints = 0;
    std::int16_t cutoffFrequency;
    std::int16_t pointsValid = 0;
    std::int16_t pointsConverted = 0;
    bool needsRescan = true;
    bool scanning = false;
    bool abortScan = false;
    bool forceRescan = false;
    // (The position marker's state and the pens come here.)
    bool busy = false;
    // (selecting, with the mouse selection.)
    std::int16_t priority = 5;
    std::int32_t dataBufferBytes = 0;
    std::int16_t scaleMode = 0;
    // (Scroll and selection-label state come here.)
    // Saved outer views, the bottom one the whole document.
    std::vector<std::unique_ptr<TDisplayView>> zoomStack;
    TSelectionNotify selectionNotify = nullptr;
    void* selectionUser = nullptr;
    TLengthNotify lengthNotify = nullptr;
    void* lengthUser = nullptr;
    TPositionNotify positionNotify = nullptr;
    void* positionUser = nullptr;

private:
    enum class TRecordScan { Done, Stop };

    // Makes the record for the gap start … start + length − 1, inserts it
    // into the view's cache and reads its points from the document.
    TRecordScan ScanRecord(std::int32_t start, std::int32_t length, double samplesPerPoint,
                           double samplesReadPerPoint, double& frac);

    bool setUp = false;
};
