#pragma once

#include <cstdint>

#include "foundation/TError.h"
#include "wave/TClipboardRecord.h"

// What documents need of the clipboard to cut, copy and paste blocks. The
// clipboard itself lives above the documents and installs itself here.
class TClipboardBase : public TError {
public:
    // Publishes a record being written; ends a read.
    virtual void Close() = 0;
    // True when the clipboard holds a record of this running program.
    virtual bool IsOwnData() = 0;
    // Gives up the references the current record holds and empties the clipboard.
    virtual void Empty() = 0;
    virtual std::uint16_t InstanceId() const = 0;
    // With entries > 0, a new record to fill; with 0, the current record to read.
    // None when the clipboard cannot be had or holds no record of ours.
    virtual TClipboardRecord* Open(std::uint32_t entries) = 0;
};

// The clipboard documents use, or none while there is none.
TClipboardBase* DocumentClipboard();
TClipboardBase* SetDocumentClipboard(TClipboardBase* clipboard);
