#include "clipboard/TClipboard.h"

#include <algorithm>

#include "platform/TClipboardStore.h"
#include "wave/TAlias.h"
#include "wave/TBlock.h"

TClipboard TheClipboard;

TClipboard::TClipboard() : token(ProcessInstanceToken())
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
    TClipboardStore& store = ClipboardStore();
    if (window) {
        store.SetObserver([this, &store] {
            // A store we no longer use does not speak for our record.
            if (&ClipboardStore() == &store)
                ContentsReplaced();
        });
    } else {
        // Without an instance id no record is ours any more, so nothing
        // else would ever give these back.
        ReleasePublished();
        store.SetObserver(nullptr);
    }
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
        // The record this one replaces gives back what it still holds.
        ReleasePublished();
        writing->SetWriterToken(token);
        // Emptied only now, so nobody ever sees a half-written record.
        replacing = true;
        store.Empty();
        const bool set = store.SetData(MimeType, writing->Bytes());
        replacing = false;
        // Every entry that names a source holds a reference on it; silence entries hold none.
        const std::uint32_t entries = std::min(writing->EntryCount(), writing->Capacity());
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint32_t handle = writing->EntrySourceHandle(i);
            if (handle == 0)
                continue;
            auto found = std::find_if(held.begin(), held.end(), [&](const auto& h) { return h.first == handle; });
            if (found == held.end())
                held.emplace_back(handle, 1);
            else
                ++found->second;
        }
        published = writing->Bytes();
        writing.reset();
        if (!set)
            ReleasePublished(); // nothing on the clipboard holds them
    }
    reading.reset();
    store.Close();
    opened = false;
}

std::int64_t TClipboard::RecordLength()
{
    std::int64_t length = -1;
    if (TClipboardRecord* record = Open(0)) {
        TBlock first, last;
        const std::uint32_t count = record->IsWellFormed() ? record->EntryCount() : 0;
        if (count > 0 && record->Entry(0, first) && record->Entry(count - 1, last))
            length = std::int64_t{last.LogicalEndSample} - first.LogicalStartSample + 1;
    }
    Close();
    return length;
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
    return bytes && WroteRecord(TClipboardRecord(*bytes));
}

bool TClipboard::WroteRecord(const TClipboardRecord& record) const
{
    return record.Bytes().size() >= 2 && record.InstanceId() == instanceId && record.WriterToken() == token;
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
    // Of our id, but cut short or claiming more entries than it holds, so
    // that no token can be read: never read it.
    if (bytes->size() >= 2 && record.InstanceId() == instanceId && !record.IsWellFormed()) {
        Warning(123, TClipboardRecord::Describe(TRecordFault::Size));
        return false;
    }
    // Another running program may have our id; its handles name its own
    // sources, which here would be others or none.
    if (!WroteRecord(record)) {
        if (*bytes != warnedForeign) {
            warnedForeign = *bytes;
            Warning(111);
        }
        return false;
    }
    return true;
}

void TClipboard::Empty()
{
    if (TClipboardRecord* record = Open(0)) {
        // Only the record we wrote, as we wrote it, holds our references:
        // a look-alike gives back nothing.
        if (record->Bytes() == published)
            ReleasePublished();
    }
    Close();
    TClipboardStore& store = ClipboardStore();
    if (store.Open()) {
        replacing = true;
        store.Empty();
        replacing = false;
        store.Close();
    }
}

void TClipboard::ContentsReplaced()
{
    // Our own emptying and writing replace nothing of another owner.
    if (!replacing)
        ReleasePublished();
}

void TClipboard::ReleasePublished()
{
    // Taken out first: releasing may close documents, and nothing reached
    // from there may give the same references back again.
    const auto references = std::exchange(held, {});
    published.clear();
    for (const auto& [handle, count] : references) {
        // A source ended in spite of our count has nothing left to give back.
        TAlias* source = TAlias::FromHandle(handle);
        if (!source)
            continue;
        if (source->ReferenceCount < count) {
            InternalFailure(2, "TClipboard::Empty() ReferenceCount <= 0");
            continue;
        }
        DropReferences(*source, count, [](TCounted* ended) { ReleaseAlias(static_cast<TAlias*>(ended)); });
    }
}
