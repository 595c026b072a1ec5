#include "platform/gui/ProgramStarter.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include "foundation/TError.h"

namespace {

constexpr int RecorderStartFailed = 46;

} // namespace

bool StartDetachedCommand(const std::string& commandLine)
{
    QStringList words = QProcess::splitCommand(QString::fromStdString(commandLine));
    if (words.isEmpty() || words.front().isEmpty())
        return false;
    const QString program = words.takeFirst();
    return QProcess::startDetached(program, words);
}

bool StartRecorder(const std::string& commandLine)
{
    if (StartDetachedCommand(commandLine))
        return true;
    InternalFailure(RecorderStartFailed, commandLine);
    return false;
}
