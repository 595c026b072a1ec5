#pragma once

#include <string>

#include <QDialog>

class QLabel;
class QLineEdit;

// A one-line input box from a dialog template holding a prompt text (4091),
// an edit field (4090), OK (1) and Cancel (2).
class TInputDialog : public QDialog {
public:
    TInputDialog(QWidget* parent, const std::string& caption, const std::string& prompt, std::string& buffer,
                 int maxLength, int resourceId);

    // Runs modally: OK (1) with the typed text in the buffer, or Cancel (2).
    int Execute();

    QLineEdit* Field() const { return field; }
    QLabel* Prompt() const { return prompt; }

private:
    std::string& buffer;
    QLabel* prompt = nullptr;
    QLineEdit* field = nullptr;
};
