/*
 * Reads and writes the system clipboard one MIME type at a time and relays its change signal. Each
 * operation looks the clipboard up again, so a store made before the application object reports
 * failure or does nothing until there is one. The constructor and Open both try to subscribe,
 * which lets a later Open make up for an early construction.
 */
#include "platform/gui/TQtClipboardStore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

QClipboard* SystemClipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

TQtClipboardStore::TQtClipboardStore()
{
    Listen();
}

QClipboard* TQtClipboardStore::Listen()
{
    QClipboard* clipboard = SystemClipboard();
    // Without this check each Open would add a connection, and one change would be reported
    // several times. The guarded pointer turns null when its clipboard is destroyed, so a later
    // one is connected anew.
    if (clipboard && clipboard != heard) {
        heard = clipboard;
        // Emitted on the user-interface thread, for our own changes as for other programs'.
        QObject::connect(clipboard, &QClipboard::dataChanged, &receiver, [this] { ContentsChanged(); });
    }
    return clipboard;
}

bool TQtClipboardStore::Open()
{
    return Listen() != nullptr;
}

void TQtClipboardStore::Empty()
{
    if (QClipboard* clipboard = SystemClipboard())
        clipboard->clear();
}

bool TQtClipboardStore::SetData(const std::string& mimeType, const TBytes& bytes)
{
    QClipboard* clipboard = SystemClipboard();
    if (!clipboard)
        return false;
    auto* data = new QMimeData;
    data->setData(QString::fromStdString(mimeType),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    // The clipboard takes ownership of the object, which replaces everything held before, other
    // types included.
    clipboard->setMimeData(data);
    return true;
}

std::optional<TClipboardStore::TBytes> TQtClipboardStore::GetData(const std::string& mimeType)
{
    QClipboard* clipboard = SystemClipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    const QString type = QString::fromStdString(mimeType);
    // A missing type gives no value, while a type present without bytes gives an empty vector.
    if (!data || !data->hasFormat(type))
        return std::nullopt;
    const QByteArray bytes = data->data(type);
    return TBytes(bytes.begin(), bytes.end());
}

bool TQtClipboardStore::HasData(const std::string& mimeType)
{
    QClipboard* clipboard = SystemClipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasFormat(QString::fromStdString(mimeType));
}
