// The document window's selection commands: the selection taken to either
// end of the document, and a range typed in.
#include "docwindow/TWaveWindow.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <QLineEdit>

#include "display/TRiffWaveDisplayEdit.h"
#include "docwindow/TSelectRangeDialog.h"
#include "foundation/TTime.h"
#include "platform/TMessageBox.h"
#include "wave/TRiffWaveEdit.h"

void TWaveWindow::SelectTo(bool end)
{
    const std::int64_t length = view->NumberOfSamples();
    if (length == 0)
        return;
    const std::int32_t first = view->SelectionStart();
    const std::int32_t last = view->SelectionEnd();
    // A place (a click) holds no frame: from the start the range stops before it.
    const bool place = first == last;
    std::int32_t from = 0;
    std::int32_t to = 0;
    if (end) {
        from = static_cast<std::int32_t>(std::min<std::int64_t>(first, length - 1));
        to = static_cast<std::int32_t>(length - 1);
    } else {
        to = place ? last - 1 : last;
        if (to < 0)
            to = 0;
    }
    display->SetSelection(view->SampleToTime(from), view->SampleToTime(to));
    display->SetPosition(display->GetSelectionStart());
}

void TWaveWindow::AskSelectRange()
{
    const std::int64_t length = view->NumberOfSamples();
    // The range as frames first … after, after not included: a place has none.
    const std::int64_t first = std::clamp<std::int64_t>(view->SelectionStart(), 0, length);
    const std::int64_t last = view->SelectionEnd();
    const std::int64_t after = last > first ? std::min<std::int64_t>(last + 1, length) : first;
    const auto time = [this](std::int64_t frames) { return view->SampleToTime(static_cast<std::int32_t>(frames)); };
    // Offered in frames, which read back exactly; a time shows only milliseconds.
    const auto frames = [](std::int64_t n) { return PrintGrouped64(static_cast<std::uint64_t>(n)); };
    TSelectRangeDialog dialog(this, frames(first), frames(after), frames(after - first));
    if (dialog.Execute() != ID::Ok)
        return;
    const auto toFrames = [this](const TTime& t) { return std::int64_t{view->TimeToSample(t)}; };
    const auto read = [&](const QLineEdit* field) -> std::optional<std::int64_t> {
        const std::string text = field->text().toStdString();
        const std::optional<std::int64_t> frames = ParsePosition(text, toFrames);
        if (!frames)
            errorReporter.Warning(190, text);
        return frames;
    };
    const std::optional<std::int64_t> start = read(dialog.StartField());
    if (!start)
        return;
    std::optional<std::int64_t> end;
    if (dialog.LengthGiven()) {
        if (const std::optional<std::int64_t> count = read(dialog.LengthField()))
            end = *start + *count;
    } else {
        end = read(dialog.EndField());
    }
    if (!end)
        return;
    if (*start > length || *end > length || *end < *start) {
        errorReporter.Warning(191, PrintGrouped64(static_cast<std::uint64_t>(*start)), MB::Ok,
                              PrintGrouped64(static_cast<std::uint64_t>(std::max<std::int64_t>(*end, 0))),
                              PrintGrouped64(static_cast<std::uint64_t>(length)));
        return;
    }
    // The frames from the start up to the end, the end's own not included.
    display->SetSelection(time(*start), time(*end > *start ? *end - 1 : *start));
    display->SetPosition(display->GetSelectionStart());
}
