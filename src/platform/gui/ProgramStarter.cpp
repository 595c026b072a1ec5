/*
 * Splits a command line and launches it detached, and looks up an installed recorder on the search
 * path.
 */
#include "platform/gui/ProgramStarter.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

bool StartDetachedCommand(const std::string& commandLine)
{
    QStringList words = QProcess::splitCommand(QString::fromStdString(commandLine));
    if (words.isEmpty() || words.front().isEmpty())
        return false;
    // Taking the program out leaves just the arguments: rec "my file" starts rec with the one
    // argument my file.
    const QString program = words.takeFirst();
    return QProcess::startDetached(program, words);
}

std::string DefaultRecorder()
{
    // Sound recorders of the common Linux desktops, the first one installed.
    for (const char* program : {"gnome-sound-recorder", "audio-recorder"})
        if (!QStandardPaths::findExecutable(program).isEmpty())
            return program;
    return {};
}
