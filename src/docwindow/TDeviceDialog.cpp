#include "docwindow/TDeviceDialog.h"

#include <string>

#include <QComboBox>
#include <QPushButton>

#include "foundation/TError.h"
#include "platform/TMessageBox.h"
#include "audio/TWaveOutput.h"
#include "platform/gui/TDialogBuilder.h"

namespace {

constexpr int ListId = 10;
const char* const DefaultEntry = "Default device (WAVE_MAPPER).";

} // namespace

TDeviceDialog::TDeviceDialog(QWidget* parent, int& deviceId) : QDialog(parent), deviceId(deviceId)
{
    setObjectName("TDeviceDialog");
    setModal(true);
    if (const TDialogTemplate* dialogTemplate = DialogTemplate(DLG::Device))
        BuildDialog(*this, *dialogTemplate);
    list = DialogItemAs<QComboBox>(this, ListId);
    // A template without the list still gives a working box.
    if (!list)
        list = new QComboBox(this);
    // Nothing can be typed into the list, so a typing limit has nothing to
    // cut; long device names show in full.
    list->setEditable(false);
    if (auto* ok = DialogItemAs<QPushButton>(this, ID::Ok))
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    if (auto* cancel = DialogItemAs<QPushButton>(this, ID::Cancel))
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    SetupList();
    list->setFocus();
}

void TDeviceDialog::SetupList()
{
    TWaveOutService& service = WaveOutService();
    const int count = service.DeviceCount();
    for (int device = 0; device < count; ++device) {
        std::string name;
        const int result = service.DeviceName(device, name);
        if (result != WaveOut::NoError) {
            InternalFailure(0, service.ErrorText(result));
            continue;
        }
        // Each entry carries its device number, so a device left out does
        // not shift the numbers of the ones after it.
        list->addItem(QString::fromStdString(name), device);
    }
    list->addItem(QString::fromUtf8(DefaultEntry), WaveOut::DefaultDevice);

    int current = list->findData(deviceId);
    if (deviceId == WaveOut::DefaultDevice || current < 0)
        current = list->count() - 1;
    list->setCurrentIndex(current);
}

int TDeviceDialog::Execute()
{
    if (exec() != QDialog::Accepted)
        return ID::Cancel;
    const int index = list->currentIndex();
    deviceId = index < 0 || index == list->count() - 1 ? WaveOut::DefaultDevice : list->itemData(index).toInt();
    return ID::Ok;
}
