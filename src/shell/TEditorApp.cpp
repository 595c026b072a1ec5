#include "shell/TEditorApp.h"

#include "shell/TFrame.h"

TEditorApp::TEditorApp(int& argc, char** argv, std::string title)
    : QApplication(argc, argv), title(std::move(title)), previousMessageBoxes(SetMessageBoxService(&messageBoxes))
{
    ApplicationName = "Sonival";
    setApplicationName("Sonival");
    setApplicationVersion("1.1");
    TheApplication = this;
}

TEditorApp::~TEditorApp()
{
    frame.reset();
    if (TheApplication == this)
        TheApplication = nullptr;
    SetMessageBoxService(previousMessageBoxes);
}

TWindowBase* TEditorApp::MainWindow() const
{
    return frame.get();
}

void TEditorApp::InitMainWindow()
{
    frame = std::make_unique<TFrame>(title);
}

bool TEditorApp::CanClose()
{
    if (frame && !frame->CanCloseChildren())
        return false;
    return true;
}

int TEditorApp::Run()
{
    if (!frame)
        InitMainWindow();
    frame->show();
    return exec();
}
