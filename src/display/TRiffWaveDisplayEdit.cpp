#include "display/TRiffWaveDisplayEdit.h"

#include <algorithm>
#include <limits>

#include "wave/TBlockList.h"
#include "wave/TRiffWaveEdit.h"

namespace {

std::int32_t Clamp32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

} // namespace

TRiffWaveDisplayEdit::TRiffWaveDisplayEdit(QWidget* parent, TRiffWaveEdit* document, std::int16_t cutoffFrequency)
    : TRiffWaveDisplay(parent, document, cutoffFrequency)
{
    GiveEditLog(View);
}

TRiffWaveDisplayEdit::~TRiffWaveDisplayEdit() = default;

void TRiffWaveDisplayEdit::GiveEditLog(TDisplayView& view)
{
    view.editLog = std::make_unique<TEditLog>();
}

void TRiffWaveDisplayEdit::AppendToLog(const TEditRecord& edit)
{
    if (!View.editLog)
        GiveEditLog(View);
    View.editLog->push_back(edit);
}

std::int32_t TRiffWaveDisplayEdit::SelectionStartSample() const
{
    return document ? document->SelectionStart() : 0;
}

std::int32_t TRiffWaveDisplayEdit::SelectionEndSample() const
{
    return document ? document->SelectionEnd() : 0;
}

void TRiffWaveDisplayEdit::RemoveFromCache(TDisplayView& view, std::int32_t a, std::int32_t b, bool shift)
{
    if (view.GDList && b >= a)
        view.GDList->Delete(a, b, shift);
}

void TRiffWaveDisplayEdit::OpenGapInCache(TDisplayView& view, std::int32_t a, std::int64_t length)
{
    if (!view.GDList || length <= 0 || length > std::numeric_limits<std::int32_t>::max())
        return;
    // A placeholder moves the later stretches up; taking it out again
    // leaves the gap that the next scan fills.
    const auto n = static_cast<std::int32_t>(length);
    const TBlockList placeholder(TBlock(nullptr, 0, n - 1, a));
    view.GDList->Insert(placeholder, a, true, TInsertMode::StartsAt);
    view.GDList->Delete(a, Clamp32(std::int64_t{a} + n - 1), false);
}

void TRiffWaveDisplayEdit::ApplyEdit(TDisplayView& view, const TEditRecord& edit)
{
    // Its points no longer show the document as it is.
    view.exact = false;
    switch (edit.kind) {
    case TEditRecord::Removed:
    case TEditRecord::RemovedToo:
        RemoveFromCache(view, edit.a, edit.b, true);
        break;
    case TEditRecord::Inserted:
        OpenGapInCache(view, edit.a, std::int64_t{edit.b} - edit.a);
        break;
    case TEditRecord::Silenced:
        RemoveFromCache(view, edit.a, edit.b, false);
        break;
    default:
        break;
    }
}

void TRiffWaveDisplayEdit::Silenced()
{
    editsPending = true;
    const TEditRecord edit{TEditRecord::Silenced, SelectionStartSample(), SelectionEndSample()};
    ApplyEdit(View, edit);
    if (IsZoomed() && outerView && outerView != &View) {
        ApplyEdit(*outerView, edit);
        outerChanged = true;
    }
    InvalidateRange(TTime(), TTime::Unbounded);
    PostRefreshDisplay();
    if (IsZoomed())
        AppendToLog(edit);
}

void TRiffWaveDisplayEdit::Remove()
{
    editsPending = true;
    const TEditRecord edit{TEditRecord::Removed, SelectionStartSample(), SelectionEndSample()};
    ApplyEdit(View, edit);
    if (IsZoomed() && outerView && outerView != &View) {
        ApplyEdit(*outerView, edit);
        outerChanged = true;
    }
    SetSelection(GetSelectionStart(), GetSelectionStart());
    if (lengthNotify && document)
        lengthNotify(Clamp32(document->NumberOfSamples()));
    FitToLength();
    InvalidateRange(TTime(), TTime::Unbounded);
    PostRefreshDisplay();
    if (IsZoomed())
        AppendToLog(edit);
}

void TRiffWaveDisplayEdit::KeepInside(TDisplayView& view, std::int64_t length) const
{
    if (!document)
        return;
    const std::int64_t first = document->TimeToSample(view.start);
    const std::int64_t end = document->TimeToSample(view.end);
    if (end <= length)
        return;
    const std::int64_t span = end - first;
    view.exact = false;
    if (span < length) {
        // Moved back at the same scale: the cached points still fit.
        view.start = document->SampleToTime(Clamp32(length - span));
        view.end = document->SampleToTime(Clamp32(length));
        return;
    }
    view.start = TTime();
    view.end = document->SampleToTime(Clamp32(length));
    if (view.GDList)
        view.GDList->Empty();
}

void TRiffWaveDisplayEdit::FitToLength()
{
    if (!document)
        return;
    const std::int64_t samples = document->NumberOfSamples();
    const TTime length = document->SampleToTime(Clamp32(samples));
    // The whole document is the outermost view, whatever its length now:
    // its points were made at the old scale.
    if (outerView && outerView->end != length) {
        outerView->end = length;
        outerView->exact = false;
        if (outerView->GDList)
            outerView->GDList->Empty();
        if (IsZoomed())
            outerChanged = true;
    }
    // A dragged thumb shows the outer view; the zoomed one waits on the stack.
    if (IsZoomed() && !IsThumbDragging()) {
        // Zoomed views stay inside the document.
        for (std::size_t k = 1; k < zoomStack.size(); ++k)
            if (zoomStack[k])
                KeepInside(*zoomStack[k], samples);
        KeepInside(View, samples);
        SetScrollPos(ScrollPosOfView(View));
    }
    // The marker stands where its time is at the view's new scale.
    SetPosition(position);
}

void TRiffWaveDisplayEdit::Removed()
{
    Remove();
}

void TRiffWaveDisplayEdit::Deleted()
{
    Remove();
}

void TRiffWaveDisplayEdit::Pasted(bool replaced, std::int64_t length)
{
    if (!document)
        return;
    editsPending = true;

    // Without a length (the clipboard changed since the paste) every cache is
    // dropped instead.
    if (length <= 0 || length > std::numeric_limits<std::int32_t>::max()) {
        DocumentChanged();
        return;
    }

    const std::int32_t samples = Clamp32(document->NumberOfSamples());
    if (lengthNotify)
        lengthNotify(samples);
    // The paste left the selection at its insertion point; the positions it
    // replaced are those its undo step took away there.
    const std::int32_t a = SelectionStartSample();
    const TEditStep* step = document->History() ? document->History()->NextUndo() : nullptr;
    const std::int64_t removed = replaced && step && step->at == a ? step->removed : 0;
    const std::int32_t b = removed > 0 ? Clamp32(std::int64_t{a} + removed - 1) : a;
    const TTime newLength = document->SampleToTime(samples);
    const TTime timeOfA = document->SampleToTime(a);

    if (IsZoomed()) {
        if (replaced && b > a)
            RemoveFromCache(View, a, b, true);
        OpenGapInCache(View, a, length);
        InvalidateRange(TTime(), TTime::Unbounded);
        SetSelection(timeOfA, timeOfA);
        WMRefreshDisplay();
    } else {
        SetSelection(timeOfA, timeOfA);
    }

    // The outermost view now spans the new length, even when shown: its
    // points were made at the old scale, so they go.
    if (outerView) {
        if (outerView->GDList)
            outerView->GDList->Empty();
        outerView->exact = false;
        outerView->end = newLength;
    }
    outerChanged = true;
    FitToLength();
    if (IsZoomed()) {
        AppendToLog({TEditRecord::Inserted, a, Clamp32(std::int64_t{a} + length)});
    } else {
        // Not zoomed the outermost view is the one shown: scan it anew now,
        // so no picture of the old scale stays on the screen.
        InvalidateRange(TTime(), TTime::Unbounded);
        WMRefreshDisplay();
    }
}

void TRiffWaveDisplayEdit::Replaced(std::int32_t at, std::int64_t removed, std::int64_t inserted)
{
    if (!document)
        return;
    const std::int64_t samples = document->NumberOfSamples();
    if (lengthNotify)
        lengthNotify(Clamp32(samples));
    if (removed != inserted && !IsZoomed()) {
        // The outermost view is the one shown and its scale changed with the length.
        DocumentChanged();
        return;
    }
    editsPending = true;
    const auto last = [&](std::int64_t count) { return Clamp32(std::int64_t{at} + count - 1); };
    if (removed == inserted) {
        // The same length: only the changed stretch is read again, in every view.
        if (removed > 0) {
            const TEditRecord edit{TEditRecord::Silenced, at, last(removed)};
            ApplyEdit(View, edit);
            if (IsZoomed() && outerView && outerView != &View) {
                ApplyEdit(*outerView, edit);
                outerChanged = true;
            }
            if (IsZoomed())
                AppendToLog(edit);
        }
    } else {
        if (removed > 0) {
            const TEditRecord edit{TEditRecord::Removed, at, last(removed)};
            ApplyEdit(View, edit);
            AppendToLog(edit);
        }
        if (inserted > 0 && inserted <= std::numeric_limits<std::int32_t>::max()) {
            const TEditRecord edit{TEditRecord::Inserted, at, Clamp32(std::int64_t{at} + inserted)};
            ApplyEdit(View, edit);
            AppendToLog(edit);
        }
        // The outermost view spans the new length; its points were made at the old scale.
        if (outerView) {
            if (outerView->GDList)
                outerView->GDList->Empty();
            outerView->exact = false;
            outerView->end = document->SampleToTime(Clamp32(samples));
        }
        outerChanged = true;
        FitToLength();
    }
    InvalidateRange(TTime(), TTime::Unbounded);
    PostRefreshDisplay();
}

void TRiffWaveDisplayEdit::DocumentChanged()
{
    if (!document)
        return TRiffWaveDisplay::DocumentChanged();
    const TTime length = document->SampleToTime(Clamp32(document->NumberOfSamples()));
    if (!IsZoomed()) {
        View.end = length;
        SetPosition(position);
    } else if (!busy && !IsThumbDragging()) {
        // The saved views would come back with points of the old document:
        // their caches go too, and the zoom-out rescans them.
        for (auto& saved : zoomStack)
            if (saved) {
                if (saved->GDList)
                    saved->GDList->Empty();
                saved->exact = false;
            }
        if (outerView)
            outerView->end = length;
        editsPending = true;
        outerChanged = true;
        FitToLength();
    }
    TRiffWaveDisplay::DocumentChanged();
}

void TRiffWaveDisplayEdit::ZoomIn()
{
    const std::size_t depth = ZoomDepth();
    TRiffWaveDisplay::ZoomIn();
    if (ZoomDepth() > depth)
        GiveEditLog(View);
}

void TRiffWaveDisplayEdit::ZoomOut()
{
    // The base ignores these; the logs must then stay as they are.
    if (!IsZoomed() || busy || IsThumbDragging())
        return;
    TDisplayView& prev = *zoomStack.back();
    if (editsPending && zoomStack.size() > 1) {
        if (!prev.editLog)
            GiveEditLog(prev);
        TEditLog* log = View.editLog.get();
        TEditLog* prevLog = prev.editLog.get();
        while (log && !log->empty()) {
            const TEditRecord edit = log->front();
            log->pop_front();
            prevLog->push_back(edit);
            ApplyEdit(prev, edit);
        }
    }
    if (editsPending)
        InvalidateRange(TTime(), TTime::Unbounded);
    View.editLog.reset();

    AtOnce([this] { TRiffWaveDisplay::ZoomOut(); });

    if (!IsZoomed()) {
        if (View.editLog)
            View.editLog->clear();
        editsPending = false;
    }
}

void TRiffWaveDisplayEdit::HorizontalScroll(int code, int pos)
{
    if (code == ThumbTrack && firstThumbTrack && outerChanged && !busy && IsZoomed()) {
        InvalidateRange(TTime(), TTime::Unbounded);
        outerChanged = false;
    }
    TRiffWaveDisplay::HorizontalScroll(code, pos);
}
