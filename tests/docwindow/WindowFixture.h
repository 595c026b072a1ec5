/*
 * Puts process-wide state (the Qt application, the profile folder variable, the clipboard store
 * and owner) in place before a test and takes it down afterwards. Only the Qt application stays.
 */
#pragma once

// What the document window tests share: the widget application, posted
// events delivered, and windows over files of a temporary folder with an
// in-memory system clipboard.

#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>

#include "clipboard/TClipboard.h"
#include "docwindow/TWaveWindow.h"
#include "platform/TClipboardStore.h"
#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"

inline void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

inline void DeliverPosted()
{
    // A delivered event can post another, hence the repeated passes. Deferred deletions are asked
    // for by type, since outside a running event loop a plain send leaves them queued.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class TWindowFixture : public testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
        previousStore = SetClipboardStore(&store);
        TheClipboard.Associate(application.MainWindow());
    }
    void TearDown() override
    {
        // A QPointer turns null when its window is already gone, and deleting null does nothing.
        for (const QPointer<TWaveWindow>& window : windows)
            delete window.data();
        DeliverPosted();
        // Emptied while the test's own store is still installed, so the previous store is not
        // touched.
        TheClipboard.Empty();
        TheClipboard.Associate(nullptr);
        SetClipboardStore(previousStore);
        unsetenv("SONIVAL_PROFILE_DIR");
    }

    TRecordingMessageBox boxes;
    TTestApplication application;
    TTempDir dir;
    TMemoryClipboardStore store;
    TClipboardStore* previousStore = nullptr;
    std::vector<QPointer<TWaveWindow>> windows;
};
