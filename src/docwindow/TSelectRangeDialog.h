#pragma once

#include <string>

#include <QDialog>

class QLineEdit;

// Edit > Select Range: a start, and an end or a length, typed as the
// transport bar shows positions. The end or the length, whichever was typed
// last, gives the range's far end.
class TSelectRangeDialog : public QDialog {
public:
    static constexpr int StartId = 10;
    static constexpr int EndId = 11;
    static constexpr int LengthId = 12;

    TSelectRangeDialog(QWidget* parent, const std::string& start, const std::string& end, const std::string& length);

    // Runs modally: OK (1) or Cancel (2).
    int Execute();

    QLineEdit* StartField() const { return startField; }
    QLineEdit* EndField() const { return endField; }
    QLineEdit* LengthField() const { return lengthField; }
    // Whether the length was typed after the end, and so gives the range.
    bool LengthGiven() const { return lengthGiven; }

private:
    QLineEdit* startField = nullptr;
    QLineEdit* endField = nullptr;
    QLineEdit* lengthField = nullptr;
    bool lengthGiven = false;
};
