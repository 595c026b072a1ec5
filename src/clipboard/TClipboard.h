#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "wave/TClipboardBase.h"

// The program's own clipboard format: records of copied blocks that only
// the running program that wrote them may read.
class TClipboard : public TClipboardBase {
public:
    static constexpr const char* MimeType = "application/x-sonival-riffedit";

    TClipboard();
    ~TClipboard() override;

    // Records the owner and takes this program's instance id for records.
    TError& Associate(TWindowBase* window) override;
    void Close() override;
    bool IsOwnData() override;
    void Empty() override;
    std::uint16_t InstanceId() const override { return instanceId; }
    TClipboardRecord* Open(std::uint32_t entries) override;

    // Whether the clipboard holds a record of our format at all, without
    // reading or judging it (menus ask this often).
    bool HasRecord() const;
    // Whether that record was written by this program, asked without a word.
    bool HoldsOwnRecord() const;

private:
    std::unique_ptr<TClipboardRecord> writing;
    std::unique_ptr<TClipboardRecord> reading;
    bool opened = false;
    TWindowBase* ownerWindow = nullptr;
    std::uint16_t instanceId = 0;
};

// The one clipboard object of the program.
extern TClipboard TheClipboard;
