#pragma once

#include <string>
#include <vector>

#include "foundation/TApplicationBase.h"
#include "platform/TMessageBox.h"
#include "resources/Version.h"

// The engine's application and window for a run without a screen: the
// settings are the editor's, and every message box becomes a line kept
// for the caller to print, answered with the most cautious button.
class TBatchApplication final : public TApplicationBase, private TMessageBoxService {
public:
    class TWindow final : public TWindowBase {
    public:
        explicit TWindow(TApplicationBase* application) : application(application) {}
        TApplicationBase* Application() const override { return application; }

    private:
        TApplicationBase* application;
    };

    TBatchApplication();
    ~TBatchApplication() override;
    TBatchApplication(const TBatchApplication&) = delete;
    TBatchApplication& operator=(const TBatchApplication&) = delete;

    std::string Title() const override { return "Sonival " SONIVAL_VERSION; }
    TWindowBase* MainWindow() const override { return const_cast<TWindow*>(&window); }
    TWindow* Window() { return &window; }

    // The messages since the last call, each on one line.
    std::vector<std::string> TakeMessages();

private:
    int Show(TPlatformWindow* parent, const std::string& caption, const std::string& text, unsigned style) override;

    TWindow window{this};
    std::vector<std::string> messages;
    TApplicationBase* previousApplication;
    TMessageBoxService* previousService;
};
