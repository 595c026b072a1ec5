#include "platform/gui/ProgramStarter.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "foundation/TError.h"

namespace {

constexpr int RecorderStartFailed = 46;
constexpr int NoRecorderSet = 124;

} // namespace

bool StartDetachedCommand(const std::string& commandLine)
{
    QStringList words = QProcess::splitCommand(QString::fromStdString(commandLine));
    if (words.isEmpty() || words.front().isEmpty())
        return false;
    const QString program = words.takeFirst();
    return QProcess::startDetached(program, words);
}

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

std::string DefaultRecorder()
{
    // Sound recorders of the common Linux desktops, the first one installed.
    for (const char* program : {"gnome-sound-recorder", "audio-recorder"})
        if (!QStandardPaths::findExecutable(program).isEmpty())
            return program;
    return {};
}
