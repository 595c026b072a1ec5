#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "wave/TClipboardBase.h"

// The program's own clipboard format: records of copied blocks that only
// the running program that wrote them may read.
class TClipboard : public TClipboardBase {
public:
    static constexpr const char* MimeType = "application/x-sonival-riffedit";

    TClipboard();
    ~TClipboard() override;

    // Records the owner and takes this program's instance id for records;
    // from then on hears when the system clipboard's contents are replaced.
    // Without a window, gives back what our last record still holds.
    TError& Associate(TWindowBase* window) override;
    void Close() override;
    bool IsOwnData() override;
    void Empty() override;
    std::uint16_t InstanceId() const override { return instanceId; }
    // What our records carry beside the id: a record is ours only with both.
    const TClipboardRecord::TToken& InstanceToken() const { return token; }
    TClipboardRecord* Open(std::uint32_t entries) override;

    // Whether the clipboard holds a record of our format at all, without
    // reading or judging it (menus ask this often).
    bool HasRecord() const;
    // Whether that record was written by this program, asked without a word.
    bool HoldsOwnRecord() const;
    // The samples from the record's first to its last entry, or -1 when no
    // record can be read now.
    std::int64_t RecordLength();

private:
    // Another owner replaced our record: its references come back.
    void ContentsReplaced();
    // Gives back, once, the references of the record we last published.
    void ReleasePublished();
    // Written by this running program: its id and its token.
    bool WroteRecord(const TClipboardRecord& record) const;

    std::unique_ptr<TClipboardRecord> writing;
    // The record we last put on the system clipboard, as written, and the
    // references its entries hold (source handle, count). Kept here because
    // once another program owns the clipboard it can no longer be read back.
    TClipboardRecord::TBytes published;
    // The other instance's record last warned about: warned once, not at
    // every look at the Edit menu.
    TClipboardRecord::TBytes warnedForeign;
    std::vector<std::pair<std::uint32_t, std::int32_t>> held;
    // Set while we ourselves change the system clipboard's contents.
    bool replacing = false;
    std::unique_ptr<TClipboardRecord> reading;
    bool opened = false;
    TWindowBase* ownerWindow = nullptr;
    std::uint16_t instanceId = 0;
    TClipboardRecord::TToken token; // the process's, associated or not
};

// The one clipboard object of the program.
extern TClipboard TheClipboard;
