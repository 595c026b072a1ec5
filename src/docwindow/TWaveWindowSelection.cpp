// The document window's selection commands: the selection taken to either
// end of the document, and a range typed in.
#include "docwindow/TWaveWindow.h"

#include <algorithm>
#include <cstdint>

#include "display/TRiffWaveDisplayEdit.h"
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
