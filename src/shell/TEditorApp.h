#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "foundation/TApplicationBase.h"
#include "platform/gui/TQtClipboardStore.h"
#include "platform/gui/TQtMessageBox.h"
#include "resources/Version.h"

class TFrame;

// The application object: sets the application name, installs the message
// boxes, makes the main window and answers the close query.
class TEditorApp : public QApplication, public TApplicationBase {
public:
    TEditorApp(int& argc, char** argv, std::string title = "Sonival " SONIVAL_VERSION);
    ~TEditorApp() override;

    std::string Title() const override { return title; }
    TWindowBase* MainWindow() const override;
    TFrame* Frame() const { return frame.get(); }

    // Makes the main window; the frame is recorded as the main window.
    void InitMainWindow();
    // Asked when the main window is about to close: true when the program may end.
    bool CanClose();
    // Makes and shows the main window, opens the files named, and runs the
    // event loop; the exit code.
    int Run(const std::vector<std::string>& files = {});
    // Opens the files given at start; several are tiled.
    void OpenFiles(const std::vector<std::string>& files);
    // Work that can wait until the windows and their first pictures are on
    // the screen: it runs after every event queued before it, repaints included.
    void AfterStart(std::function<void()> work);

protected:
    bool event(QEvent* event) override;

private:
    std::string title;
    TQtMessageBox messageBoxes;
    TMessageBoxService* previousMessageBoxes;
    TQtClipboardStore clipboardStore;
    TClipboardStore* previousClipboardStore;
    std::unique_ptr<TFrame> frame;
    std::vector<std::function<void()>> afterStart;
};
