#pragma once

#include <QObject>
#include <QPointer>

#include "platform/TClipboardStore.h"

class QClipboard;

// The system clipboard through QClipboard.
class TQtClipboardStore final : public TClipboardStore {
public:
    TQtClipboardStore();
    bool Open() override;
    void Close() override {}
    void Empty() override;
    bool SetData(const std::string& mimeType, const TBytes& bytes) override;
    std::optional<TBytes> GetData(const std::string& mimeType) override;
    bool HasData(const std::string& mimeType) override;

private:
    // Passes the clipboard's change signal on to the observer, once there
    // is an application clipboard to listen to; that clipboard, or none.
    QClipboard* Listen();

    // The receiver of the signal: the connection ends with this store.
    QObject receiver;
    QPointer<QClipboard> heard;
};
