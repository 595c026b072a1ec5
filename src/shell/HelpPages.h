#pragma once

#include <QString>

// Our HTML help pages: installed under <prefix>/share/doc/sonival beside the
// program's <prefix>/bin, or made in the build folder's generated/help (from
// their templates, with the version) when the program runs from there. The
// first of the two that holds the page, or an empty text when neither does.
QString FindHelpPage(const QString& page, const QString& applicationDir, const QString& generatedDir);

// The same for the running program.
QString FindHelpPage(const QString& page);
