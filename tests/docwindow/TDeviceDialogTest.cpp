#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "docwindow/TDeviceDialog.h"
#include "platform/TMessageBox.h"
#include "audio/TWaveOutput.h"
#include "platform/gui/TDialogBuilder.h"
#include "support/TRecordingMessageBox.h"
#include "support/TTestWaveOutput.h"

namespace {

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

const QString DefaultEntry = "Default device (WAVE_MAPPER).";

class TDeviceDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        output.devices = {"Speakers", "Headphones", "HDMI & Line Out"};
    }

    QStringList Entries(const TDeviceDialog& dialog)
    {
        QStringList entries;
        for (int i = 0; i < dialog.List()->count(); ++i)
            entries << dialog.List()->itemText(i);
        return entries;
    }

    // Runs the dialog modally; once it shows, the action picks and closes.
    int Run(TDeviceDialog& dialog, std::function<void(TDeviceDialog&)> action)
    {
        bool acted = false;
        QTimer::singleShot(0, &dialog, [&] {
            acted = true;
            EXPECT_TRUE(dialog.isVisible());
            action(dialog);
        });
        const int answer = dialog.Execute();
        EXPECT_TRUE(acted);
        return answer;
    }

    static void Click(TDeviceDialog& dialog, int id) { DialogItemAs<QPushButton>(&dialog, id)->click(); }

    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestWaveOutput output;
};

TEST_F(TDeviceDialogTest, BuiltFromItsTemplate)
{
    int id = -1;
    TDeviceDialog dialog(nullptr, id);
    EXPECT_EQ(dialog.windowTitle(), "WaveForm Device Drivers");
    ASSERT_NE(DialogItemAs<QComboBox>(&dialog, 10), nullptr);
    EXPECT_EQ(DialogItemAs<QComboBox>(&dialog, 10), dialog.List());
    EXPECT_FALSE(dialog.List()->isEditable());
    ASSERT_NE(DialogItemAs<QPushButton>(&dialog, 1), nullptr);
    EXPECT_EQ(DialogItemAs<QPushButton>(&dialog, 1)->text(), "OK");
    ASSERT_NE(DialogItemAs<QPushButton>(&dialog, 2), nullptr);
    EXPECT_EQ(DialogItemAs<QPushButton>(&dialog, 2)->text(), "Cancel");
    EXPECT_NE(DialogItem(&dialog, 102), nullptr);
    const TDialogTemplate* dialogTemplate = DialogTemplate(105);
    ASSERT_NE(dialogTemplate, nullptr);
    EXPECT_EQ(dialogTemplate->cx, 180);
    EXPECT_EQ(dialogTemplate->cy, 61);
    bool label = false;
    for (const TControlTemplate& control : dialogTemplate->controls)
        label = label || (control.text && std::string(control.text) == "Please select a device driver");
    EXPECT_TRUE(label);
}

TEST_F(TDeviceDialogTest, ListsTheDevicesInOrderThenTheDefault)
{
    int id = -1;
    TDeviceDialog dialog(nullptr, id);
    EXPECT_EQ(Entries(dialog), (QStringList{"Speakers", "Headphones", "HDMI & Line Out", DefaultEntry}));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TDeviceDialogTest, TheDefaultIsSelectedForMinusOne)
{
    int id = -1;
    TDeviceDialog dialog(nullptr, id);
    EXPECT_EQ(dialog.List()->currentIndex(), 3);
    EXPECT_EQ(dialog.List()->currentText(), DefaultEntry);
}

TEST_F(TDeviceDialogTest, TheCurrentDeviceIsSelected)
{
    int id = 1;
    TDeviceDialog dialog(nullptr, id);
    EXPECT_EQ(dialog.List()->currentText(), "Headphones");
}

TEST_F(TDeviceDialogTest, ADeviceThatIsGoneSelectsTheDefault)
{
    int id = 7;
    TDeviceDialog dialog(nullptr, id);
    EXPECT_EQ(dialog.List()->currentText(), DefaultEntry);
}

TEST_F(TDeviceDialogTest, OkStoresTheChosenDevice)
{
    int id = -1;
    TDeviceDialog dialog(nullptr, id);
    const int answer = Run(dialog, [](TDeviceDialog& d) {
        d.List()->setCurrentIndex(2);
        Click(d, 1);
    });
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(id, 2);
}

TEST_F(TDeviceDialogTest, OkOnTheLastEntryStoresMinusOne)
{
    int id = 1;
    TDeviceDialog dialog(nullptr, id);
    const int answer = Run(dialog, [](TDeviceDialog& d) {
        d.List()->setCurrentIndex(d.List()->count() - 1);
        Click(d, 1);
    });
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(id, -1);
}

TEST_F(TDeviceDialogTest, OkWithoutAChangeKeepsTheDevice)
{
    int id = 0;
    TDeviceDialog dialog(nullptr, id);
    EXPECT_EQ(Run(dialog, [](TDeviceDialog& d) { d.accept(); }), 1);
    EXPECT_EQ(id, 0);
}

TEST_F(TDeviceDialogTest, CancelKeepsTheId)
{
    int id = 1;
    TDeviceDialog dialog(nullptr, id);
    const int answer = Run(dialog, [](TDeviceDialog& d) {
        d.List()->setCurrentIndex(0);
        Click(d, 2);
    });
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(id, 1);
}

TEST_F(TDeviceDialogTest, RejectKeepsTheId)
{
    int id = -1;
    TDeviceDialog dialog(nullptr, id);
    EXPECT_EQ(Run(dialog, [](TDeviceDialog& d) {
                  d.List()->setCurrentIndex(0);
                  d.reject();
              }),
              2);
    EXPECT_EQ(id, -1);
}

TEST_F(TDeviceDialogTest, NoDevicesListsOnlyTheDefault)
{
    output.devices.clear();
    int id = -1;
    TDeviceDialog dialog(nullptr, id);
    EXPECT_EQ(Entries(dialog), QStringList{DefaultEntry});
    EXPECT_EQ(dialog.List()->currentIndex(), 0);
    EXPECT_EQ(Run(dialog, [](TDeviceDialog& d) { Click(d, 1); }), 1);
    EXPECT_EQ(id, -1);
}

TEST_F(TDeviceDialogTest, ADeviceWhoseNameCannotBeReadIsLeftOutAndReported)
{
    output.failures["DeviceName"] = WaveOut::Failed;
    int id = 0;
    TDeviceDialog dialog(nullptr, id);
    EXPECT_EQ(Entries(dialog), QStringList{DefaultEntry});
    EXPECT_EQ(dialog.List()->currentIndex(), 0);
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[0].text, output.ErrorText(WaveOut::Failed));
}

TEST_F(TDeviceDialogTest, ShowsWithItsParentAsAModalBox)
{
    QWidget parent;
    parent.show();
    int id = -1;
    TDeviceDialog dialog(&parent, id);
    EXPECT_EQ(Run(dialog, [](TDeviceDialog& d) {
                  EXPECT_EQ(QApplication::activeModalWidget(), &d);
                  d.reject();
              }),
              2);
}

} // namespace
