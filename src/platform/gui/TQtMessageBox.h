#pragma once

#include "platform/TMessageBox.h"

class QMessageBox;

// Message boxes as modal QMessageBox dialogs.
class TQtMessageBox final : public TMessageBoxService {
public:
    // Makes the box at least as wide as its caption needs, so that the
    // window's title bar shows all of it ("Sonival 1.1: Warning #111").
    static void FitCaption(QMessageBox& box);

    int Show(TPlatformWindow* parent, const std::string& caption, const std::string& text,
             unsigned style) override;
};
