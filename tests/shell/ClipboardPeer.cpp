// One running program in the cross-instance clipboard test.
//   ClipboardPeer copy FILE   copies the whole of FILE to the system
//                             clipboard, prints "copied", and serves the
//                             clipboard until its standard input closes
//   ClipboardPeer paste       pastes into a new document and prints every
//                             message it was shown and the samples it got
#include <cstdio>
#include <memory>
#include <string>

#include <QApplication>
#include <QSocketNotifier>
#include <unistd.h>

#include "clipboard/TClipboard.h"
#include "platform/gui/TQtClipboardStore.h"
#include "support/TRecordingMessageBox.h"
#include "wave/TRiffWaveEdit.h"

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    TRecordingMessageBox boxes;
    TTestApplication application;
    TQtClipboardStore store;
    SetClipboardStore(&store);
    TheClipboard.Associate(application.MainWindow());
    const std::string mode = argc > 1 ? argv[1] : "";

    if (mode == "copy" && argc > 2) {
        auto document = std::make_unique<TRiffWaveEdit>(argv[2], &application.main, true);
        auto view = std::make_unique<TRiffWaveEdit>(*document);
        view->SelectAll();
        view->CopyToClipboard();
        std::printf("%s\n", boxes.boxes.empty() ? "copied" : boxes.boxes[0].text.c_str());
        std::fflush(stdout);
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &qt, [] { QCoreApplication::quit(); });
        qt.exec();
        TheClipboard.Empty();
        document->Close();
        view.reset();
        return 0;
    }
    if (mode == "paste") {
        auto document = std::make_unique<TRiffWaveEdit>(nullptr, &application.main, true);
        auto view = std::make_unique<TRiffWaveEdit>(*document);
        document->New();
        const bool pasted = view->Paste(false);
        for (const auto& box : boxes.boxes)
            std::printf("box: %s | %s\n", box.caption.c_str(), box.text.c_str());
        std::printf("pasted %d samples %u\n", pasted ? 1 : 0, document->NumberOfSamples());
        document->Close();
        view.reset();
        return 0;
    }
    std::fprintf(stderr, "usage: ClipboardPeer copy FILE | paste\n");
    return 2;
}
