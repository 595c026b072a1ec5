#pragma once

#include <QDialog>

class QComboBox;

// The modal choice of the output device (dialog 105): every output device by
// name, then the default device last. OK stores the choice in the window's
// device id (WaveOut::DefaultDevice for the last entry); Cancel leaves it.
class TDeviceDialog : public QDialog {
public:
    TDeviceDialog(QWidget* parent, int& deviceId);

    // Runs modally: OK (1) or Cancel (2).
    int Execute();

    QComboBox* List() const { return list; }

private:
    void SetupList();

    int& deviceId;
    QComboBox* list = nullptr;
};
