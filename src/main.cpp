#include <cstdio>
#include <cstdlib>

#include "clipboard/TClipboard.h"
#include "platform/TClipboardStore.h"
#include "platform/TInstanceLock.h"
#include "shell/TEditorApp.h"

namespace {

bool HasGraphicalSession()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (!HasGraphicalSession()) {
        std::fprintf(stderr, "sonival: no graphical session (DISPLAY and WAYLAND_DISPLAY are unset); "
                             "to run without a screen use: xvfb-run -a scripts/run\n");
        return 1;
    }
    // Before the toolkit starts: it asks for the runtime folder too.
    TInstanceLock instance(TInstanceLock::UseRuntimeFolder());
    TEditorApp application(argc, argv);
    if (instance.IsFirstInstance()) {
        // Records of our own format left by an earlier run are meaningless
        // now; anything else on the clipboard belongs to the user. Asking
        // the clipboard loads the image readers: after the first picture.
        application.AfterStart([] {
            if (TheClipboard.HasRecord())
                ClipboardStore().Empty();
        });
    }
    std::vector<std::string> files;
    for (const QString& argument : application.arguments().mid(1))
        files.push_back(argument.toStdString());
    return application.Run(files);
}
