#pragma once

#include <string>

#include <QDialog>
#include <QPoint>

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
    // Wide enough for the whole caption beside the title bar's buttons and
    // for the whole prompt: the prompt, the field and the frame grow, the
    // buttons stay in the middle. Never wider than the screen.
    void WidenToShow();
    // Opens with its top left corner at the screen point, kept on the screen.
    void PlaceAt(QPoint point);

    QLineEdit* Field() const { return field; }
    QLabel* Prompt() const { return prompt; }

private:
    std::string& buffer;
    QLabel* prompt = nullptr;
    QLineEdit* field = nullptr;
};
