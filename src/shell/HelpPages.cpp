/*
 * Tries the places for a help page in a fixed order and returns the first regular file found, with
 * links and ".." resolved.
 */
#include "shell/HelpPages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString FindHelpPage(const QString& page, const QString& applicationDir, const QString& generatedDir)
{
    const QString candidates[] = {
        QDir(applicationDir).filePath("../share/doc/sonival/" + page),
        generatedDir.isEmpty() ? QString() : QDir(generatedDir).filePath("help/" + page),
    };
    for (const QString& candidate : candidates) {
        // An empty generatedDir leaves an empty candidate, which is skipped without asking the
        // disk.
        if (!candidate.isEmpty() && QFileInfo(candidate).isFile())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}

QString FindHelpPage(const QString& page)
{
    return FindHelpPage(page, QCoreApplication::applicationDirPath(), QStringLiteral(SONIVAL_GENERATED_DIR));
}
