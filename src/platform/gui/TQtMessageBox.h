#pragma once

#include "platform/TMessageBox.h"

// Message boxes as modal QMessageBox dialogs.
class TQtMessageBox final : public TMessageBoxService {
public:
    int Show(TPlatformWindow* parent, const std::string& caption, const std::string& text,
             unsigned style) override;
};
