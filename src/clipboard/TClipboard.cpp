#include "clipboard/TClipboard.h"

#include "platform/TClipboardStore.h"
#include "wave/TAlias.h"

TClipboard TheClipboard;

TClipboard::TClipboard()
{
    SetDocumentClipboard(this);
}

TClipboard::~TClipboard()
{
    if (DocumentClipboard() == this)
        SetDocumentClipboard(nullptr);
}

TError& TClipboard::Associate(TWindowBase* window)
{
    ownerWindow = window;
    instanceId = window ? ProcessInstanceId() : 0;
    return TError::Associate(window);
}

TClipboardRecord* TClipboard::Open(std::uint32_t entries)
{
    TClipboardStore& store = ClipboardStore();
    if (entries > 0) {
        writing.reset();
        opened = store.Open();
        if (!opened)
            return nullptr;
        writing = std::make_unique<TClipboardRecord>(entries);
        return writing.get();
    }
    if (!IsOwnData())
        return nullptr;
    opened = store.Open();
    if (!opened) {
        Warning(2, "TClipboard::Open(), inconsistent logic.");
        return nullptr;
    }
    auto bytes = store.GetData(MimeType);
    if (!bytes)
        return nullptr;
    reading = std::make_unique<TClipboardRecord>(std::move(*bytes));
    return reading.get();
}

void TClipboard::Close()
{
    if (!opened)
        return;
    TClipboardStore& store = ClipboardStore();
    if (writing) {
        // Emptied only now, so nobody ever sees a half-written record.
        store.Empty();
        store.SetData(MimeType, writing->Bytes());
        writing.reset();
    }
    reading.reset();
    store.Close();
    opened = false;
}

bool TClipboard::HasRecord() const
{
    TClipboardStore& store = ClipboardStore();
    if (!store.Open())
        return false;
    const bool has = store.HasData(MimeType);
    store.Close();
    return has;
}

bool TClipboard::HoldsOwnRecord() const
{
    TClipboardStore& store = ClipboardStore();
    if (!store.Open())
        return false;
    const auto bytes = store.GetData(MimeType);
    store.Close();
    return bytes && bytes->size() >= 2 && TClipboardRecord(*bytes).InstanceId() == instanceId;
}

bool TClipboard::IsOwnData()
{
    TClipboardStore& store = ClipboardStore();
    if (!store.Open())
        return false;
    const auto bytes = store.GetData(MimeType);
    store.Close();
    if (!bytes)
        return false;
    const TClipboardRecord record(*bytes);
    if (bytes->size() < 2 || record.InstanceId() != instanceId) {
        Warning(111);
        return false;
    }
    // Ours by its id, but cut short or claiming more entries than it holds:
    // never read it.
    if (!record.IsWellFormed()) {
        Warning(0, "The clipboard holds damaged Sonival data, which cannot be pasted.");
        return false;
    }
    return true;
}

void TClipboard::Empty()
{
    if (TClipboardRecord* record = Open(0)) {
        // Every entry holds a reference on its source; silence entries hold none.
        const std::uint32_t count = record->EntryCount();
        for (std::uint32_t i = 0; i < count; ++i) {
            TBlock block;
            if (!record->Entry(i, block) || !block.Data)
                continue;
            if (block.Data->ReferenceCount <= 0) {
                InternalFailure(2, "TClipboard::Empty() ReferenceCount <= 0");
                continue;
            }
            if (--block.Data->ReferenceCount == 0)
                ReleaseAlias(block.Data);
        }
    }
    Close();
    TClipboardStore& store = ClipboardStore();
    if (store.Open()) {
        store.Empty();
        store.Close();
    }
}
