#include "docwindow/RecorderStart.h"

#include <QString>

#include "foundation/TError.h"
#include "platform/gui/ProgramStarter.h"

namespace {

constexpr int RecorderStartFailed = 46;
constexpr int NoRecorderSet = 124;

} // namespace

bool StartRecorder(const std::string& commandLine, TWindowBase* owner)
{
    // A setting the user can mend is told as an error, not as an internal failure.
    TError reporter(owner);
    if (QString::fromStdString(commandLine).trimmed().isEmpty()) {
        reporter.Error(NoRecorderSet);
        return false;
    }
    if (StartDetachedCommand(commandLine))
        return true;
    reporter.Error(RecorderStartFailed, commandLine);
    return false;
}
