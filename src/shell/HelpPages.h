#pragma once

#include <QString>

// Our HTML help pages: installed under <prefix>/share/doc/sonival beside the
// program's <prefix>/bin, or still in the source tree when the program runs
// from a build folder. The first of the two that holds the page, or an
// empty text when neither does.
QString FindHelpPage(const QString& page, const QString& applicationDir, const QString& sourceDir);

// The same for the running program.
QString FindHelpPage(const QString& page);
