#pragma once

#include "platform/TClipboardStore.h"

// The system clipboard through QClipboard.
class TQtClipboardStore final : public TClipboardStore {
public:
    bool Open() override;
    void Close() override {}
    void Empty() override;
    bool SetData(const std::string& mimeType, const TBytes& bytes) override;
    std::optional<TBytes> GetData(const std::string& mimeType) override;
    bool HasData(const std::string& mimeType) override;
};
