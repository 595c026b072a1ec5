#pragma once

#include "platform/TMessageBox.h"

#include <QString>

class QMessageBox;

// Message boxes as modal QMessageBox dialogs.
class TQtMessageBox final : public TMessageBoxService {
public:
    // Makes the box at least as wide as its caption needs, so that the
    // window's title bar shows all of it ("Sonival 1.1: Warning #111").
    static void FitCaption(QMessageBox& box);
    // The text as the box shows it: the spaces that group a number's digits
    // ("1 927 964") do not break, so a wrapped line never splits a number.
    static QString DisplayText(const std::string& text);

    int Show(TPlatformWindow* parent, const std::string& caption, const std::string& text,
             unsigned style) override;
};
