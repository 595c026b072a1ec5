/*
 * Holds one shared clipboard pointer without owning it; setting returns the previous one for
 * restoring.
 */
#include "wave/TClipboardBase.h"

namespace {

TClipboardBase* Current = nullptr;

} // namespace

TClipboardBase* DocumentClipboard()
{
    return Current;
}

TClipboardBase* SetDocumentClipboard(TClipboardBase* clipboard)
{
    TClipboardBase* previous = Current;
    Current = clipboard;
    return previous;
}
