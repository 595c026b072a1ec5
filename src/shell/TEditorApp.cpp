#include "shell/TEditorApp.h"

#include <utility>

#include <QEvent>

#include "clipboard/TClipboard.h"
#include "docwindow/TWaveWindow.h"
#include "foundation/PumpMessages.h"
#include "platform/TMessageBox.h"
#include "platform/gui/TLazyIconStyle.h"
#include "resources/Commands.h"
#include "resources/DialogTemplates.h"
#include "shell/TFileDialogResize.h"
#include "shell/TFrame.h"

TEditorApp::TEditorApp(int& argc, char** argv, std::string title)
    : QApplication(argc, argv), title(std::move(title)), previousMessageBoxes(SetMessageBoxService(&messageBoxes)),
      previousClipboardStore(SetClipboardStore(&clipboardStore))
{
    ApplicationName = "Sonival";
    setApplicationName("Sonival");
    setApplicationVersion(SONIVAL_VERSION);
    TheApplication = this;
    // A scan of a file in the page cache ends well within this, before the
    // first picture, which then shows the wave at once.
    SetQuietStart(50);
    setStyle(new TLazyIconStyle);
}

TEditorApp::~TEditorApp()
{
    SetQuietStart(0);
    TheClipboard.Associate(nullptr);
    frame.reset();
    if (TheApplication == this)
        TheApplication = nullptr;
    SetClipboardStore(previousClipboardStore);
    SetMessageBoxService(previousMessageBoxes);
}

namespace {

QEvent::Type AfterStartEvent()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

void TEditorApp::AfterStart(std::function<void()> work)
{
    afterStart.push_back(std::move(work));
    if (afterStart.size() == 1)
        postEvent(this, new QEvent(AfterStartEvent()), Qt::LowEventPriority - 1);
}

bool TEditorApp::event(QEvent* event)
{
    if (event->type() == AfterStartEvent()) {
        // A scan that pumps is still making the first picture.
        if (IsPumping()) {
            postEvent(this, new QEvent(AfterStartEvent()), Qt::LowEventPriority - 1);
            return true;
        }
        for (auto& work : std::exchange(afterStart, {}))
            work();
        return true;
    }
    return QApplication::event(event);
}

TWindowBase* TEditorApp::MainWindow() const
{
    return frame.get();
}

void TEditorApp::InitMainWindow()
{
    frame = std::make_unique<TFrame>(title);
    TheClipboard.Associate(frame.get());
    frame->SetCloseCheck([this] { return CanClose(); });
    TWaveWindow::SetFileDialog([](QWidget* parent, std::string& name) {
        // It starts on the document's own name, among the wave files of its folder.
        TFileDialogResize dialog(parent, DLG::FileSave, name, "*.wav");
        return dialog.Execute() == ID::Ok;
    });
}

bool TEditorApp::CanClose()
{
    if (frame && !frame->CanCloseChildren())
        return false;
    // Our record's references go, and the record with them; what another
    // program put on the clipboard stays the user's.
    if (TheClipboard.HoldsOwnRecord())
        TheClipboard.Empty();
    return true;
}

int TEditorApp::Run(const std::vector<std::string>& files)
{
    if (!frame)
        InitMainWindow();
    frame->show();
    OpenFiles(files);
    return exec();
}

void TEditorApp::OpenFiles(const std::vector<std::string>& files)
{
    // A file that fails shows its message; the others still open.
    int opened = 0;
    for (const std::string& file : files)
        opened += frame->OpenFile(file) != nullptr;
    // Several at once: side by side, each in full view.
    if (opened > 1)
        frame->HandleCommand(CM::Tile);
}
