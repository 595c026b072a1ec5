#pragma once

#include <string>

#include "docwindow/TProgressDialog.h"

// The progress of one save: its label names the file being written.
class TSaveProgressDialog : public TProgressDialog {
public:
    TSaveProgressDialog(QWidget* parent, const std::string& name, const std::string& caption = {});
};
