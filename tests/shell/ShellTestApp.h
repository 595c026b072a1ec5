#pragma once

#include <cstdlib>
#include <vector>

#include <QCoreApplication>
#include <QMdiSubWindow>

#include "platform/gui/TCommandTarget.h"
#include "shell/TEditorApp.h"
#include "shell/TFrame.h"
#include "support/WaveFiles.h"

// One application object per process, shared with the other shell tests.
inline TEditorApp& SharedApp()
{
    if (auto* running = dynamic_cast<TEditorApp*>(QCoreApplication::instance()))
        return *running;
    static int argc = 1;
    static char name[] = "sonival-test";
    static char* argv[] = {name, nullptr};
    static TEditorApp* app = new TEditorApp(argc, argv);
    return *app;
}

// A new main window of the shared application, shown.
inline TFrame* ShownFrame()
{
    TEditorApp& app = SharedApp();
    app.InitMainWindow();
    TFrame* frame = app.Frame();
    frame->show();
    return frame;
}

// Settings in a folder of their own for as long as it lives.
class TProfileDir {
public:
    TProfileDir() { setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1); }
    ~TProfileDir() { unsetenv("SONIVAL_PROFILE_DIR"); }

private:
    TTempDir dir;
};

// A document window that records what reaches it.
class TRecordingWindow final : public QMdiSubWindow, public TCommandTarget {
public:
    std::vector<int> commands;
    int ticks = 0;
    bool mayClose = true;

    bool HandleCommand(int command) override
    {
        commands.push_back(command);
        return true;
    }
    void Tick() override { ++ticks; }
    bool CanClose() override { return mayClose; }
};

// Delivers what has been posted, a bounded number of rounds.
inline void DeliverPosted()
{
    for (int round = 0; round < 10; ++round)
        QCoreApplication::processEvents();
}
