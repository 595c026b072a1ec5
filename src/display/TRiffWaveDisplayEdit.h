#pragma once

#include <cstdint>

#include "display/TRiffWaveDisplay.h"

// The display a document window makes: after each edit of the document it
// applies the same change to its caches of points, so only the changed
// stretches are read again. The current view's cache and the outermost
// one are edited at once; the views in between are brought up to date from
// the current view's log, one level each time the user zooms out.
class TRiffWaveDisplayEdit : public TRiffWaveDisplay {
    Q_OBJECT

public:
    TRiffWaveDisplayEdit(QWidget* parent, TRiffWaveEdit* document, std::int16_t cutoffFrequency);
    ~TRiffWaveDisplayEdit() override;

    // Called by the document window after the document's edit of the selection.
    virtual void Silenced();
    virtual void Removed();
    // The same as Removed.
    virtual void Deleted();
    // After a successful paste of length samples (-1: not known); replaced:
    // the paste took the selection's place.
    virtual void Pasted(bool replaced, std::int64_t length);
    // After an undo or redo: removed positions at `at` gave way to inserted ones.
    void Replaced(std::int32_t at, std::int64_t removed, std::int64_t inserted);

    void DocumentChanged() override;
    void ZoomIn() override;
    void ZoomOut() override;
    void HorizontalScroll(int code, int pos) override;

    bool AreEditsPending() const { return editsPending; }
    bool IsOuterChanged() const { return outerChanged; }
    // The current view's log, or none.
    const TEditLog* EditLog() const { return View.editLog.get(); }

protected:
    // Removes a … b from the view's cache, closing the gap with shift.
    static void RemoveFromCache(TDisplayView& view, std::int32_t a, std::int32_t b, bool shift);
    // Opens a gap of length samples at a: the cached stretches from a on move up.
    static void OpenGapInCache(TDisplayView& view, std::int32_t a, std::int64_t length);
    static void ApplyEdit(TDisplayView& view, const TEditRecord& edit);
    static void GiveEditLog(TDisplayView& view);
    void AppendToLog(const TEditRecord& edit);
    // After a change of length: the outermost view spans the document, the
    // zoomed ones are moved back inside it.
    void FitToLength();
    // Moves a view ending past length (in frames) back inside the document.
    void KeepInside(TDisplayView& view, std::int64_t length) const;

    bool editsPending = false;
    bool outerChanged = false;

private:
    // The selection as sample indexes of the document.
    std::int32_t SelectionStartSample() const;
    std::int32_t SelectionEndSample() const;
    void Remove();
};
