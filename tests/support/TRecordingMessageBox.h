#pragma once

#include <deque>
#include <string>
#include <vector>

#include "foundation/TApplicationBase.h"
#include "platform/TMessageBox.h"

// Records every message box and answers from a script; with the script
// used up it answers with the most cautious button. Installed for its lifetime.
class TRecordingMessageBox final : public TMessageBoxService {
public:
    struct TBox {
        TPlatformWindow* parent;
        std::string caption;
        std::string text;
        unsigned style;
    };

    TRecordingMessageBox();
    ~TRecordingMessageBox() override;

    int Show(TPlatformWindow* parent, const std::string& caption, const std::string& text,
             unsigned style) override;

    std::vector<TBox> boxes;
    std::deque<int> answers;

private:
    TMessageBoxService* previous;
};

// A running application with a main window, installed for its lifetime,
// and owner windows that belong to it.
class TTestApplication final : public TApplicationBase {
public:
    class TTestWindow final : public TWindowBase {
    public:
        explicit TTestWindow(TApplicationBase* application) : application(application) {}
        TApplicationBase* Application() const override { return application; }

    private:
        TApplicationBase* application;
    };

    TTestApplication();
    ~TTestApplication() override;
    std::string Title() const override { return "Sonival 1.1"; }
    TWindowBase* MainWindow() const override { return mainWindow; }

    TTestWindow main{this};
    TTestWindow* mainWindow = &main;

private:
    TApplicationBase* previousApplication;
    std::string previousName;
};
