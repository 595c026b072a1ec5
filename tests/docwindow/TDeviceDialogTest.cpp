/*
 * Drives a device selection dialog against a substitute wave output whose device names and
 * failures each test sets. The id passed to the dialog is both input and result: it picks the
 * entry selected at opening, and OK writes the new choice back into it. List positions double as
 * device ids, with one extra last entry for the default, stored as -1. Device names and failures
 * have to be set before the dialog is constructed, since the tests inspect its list without
 * executing it. Tests that need an answer run it modally and act from inside its event loop.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "docwindow/TDeviceDialog.h"
#include "platform/TMessageBox.h"
#include "audio/TWaveOutput.h"
#include "platform/gui/TDialogBuilder.h"
#include "support/DialogLayoutChecks.h"
#include "support/TRecordingMessageBox.h"
#include "support/TTestWaveOutput.h"

namespace {

void EnsureApplication()
{
    // QApplication keeps references to argc and argv, so they must outlive this call; hence the
    // statics.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so an existing one is reused by later tests.
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

const QString DefaultEntry = "Default device (WAVE_MAPPER).";

class TDeviceDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        // The ampersand checks that a name reaches the list unchanged, not read as a shortcut
        // mark.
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
        // Execute blocks, so the action is queued first and fires once the modal loop runs. It
        // must close the dialog, or Execute does not return.
        QTimer::singleShot(0, &dialog, [&] {
            acted = true;
            EXPECT_TRUE(dialog.isVisible());
            action(dialog);
        });
        const int answer = dialog.Execute();
        // Catches a dialog that returned before the queued action ran, which would leave the
        // action's own checks unexecuted.
        EXPECT_TRUE(acted);
        return answer;
    }

    // Goes through the real button, so its wiring to the dialog is tested too, unlike calling
    // accept or reject directly.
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
    bool label = false;
    // The label is searched for by its text among all the QLabel children, so its position and id
    // don't matter.
    for (const QLabel* text : dialog.findChildren<QLabel*>())
        label = label || text->text() == "Please select a device driver";
    EXPECT_TRUE(label);
    ExpectControlsShowWhole(dialog, *DialogTemplate(DLG::Device));
}

TEST_F(TDeviceDialogTest, ListsTheDevicesInOrderThenTheDefault)
{
    int id = -1;
    TDeviceDialog dialog(nullptr, id);
    EXPECT_EQ(Entries(dialog), (QStringList{"Speakers", "Headphones", "HDMI & Line Out", DefaultEntry}));
    EXPECT_TRUE(boxes.boxes.empty());
}

// Which entry is selected when the dialog opens on a stored device id.
TEST_F(TDeviceDialogTest, InitiallySelected)
{
    struct TCase {
        const char* name;
        int id;
        int index; // -1: not checked
        QString text;
    };
    const TCase cases[] = {
        {"the default for minus one", -1, 3, DefaultEntry},
        {"the current device", 1, -1, "Headphones"},
        {"the default for a device that is gone", 7, -1, DefaultEntry},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog takes the id by reference, so it gets a mutable copy of the const case.
        int id = c.id;
        TDeviceDialog dialog(nullptr, id);
        if (c.index >= 0) {
            EXPECT_EQ(dialog.List()->currentIndex(), c.index);
        }
        EXPECT_EQ(dialog.List()->currentText(), c.text);
    }
}

// OK stores the entry chosen (the last entry, the default, as minus one);
// Cancel and closing the box keep the id.
TEST_F(TDeviceDialogTest, OkAndCancel)
{
    struct TCase {
        const char* name;
        int id;
        std::function<void(TDeviceDialog&)> action;
        int answer;
        int storedId;
    };
    // With three devices the entries are 0 to 2 plus the default at 3: choosing index 2 stores 2,
    // while index 3 stores -1. The cancelling cases first move the selection to 0, so an id
    // written too early would show.
    const TCase cases[] = {
        {"OK stores the chosen device", -1,
         [](TDeviceDialog& d) {
             d.List()->setCurrentIndex(2);
             Click(d, 1);
         },
         1, 2},
        {"OK on the last entry stores minus one", 1,
         [](TDeviceDialog& d) {
             d.List()->setCurrentIndex(d.List()->count() - 1);
             Click(d, 1);
         },
         1, -1},
        {"OK without a change keeps the device", 0, [](TDeviceDialog& d) { d.accept(); }, 1, 0},
        {"Cancel keeps the id", 1,
         [](TDeviceDialog& d) {
             d.List()->setCurrentIndex(0);
             Click(d, 2);
         },
         2, 1},
        {"closing the box keeps the id", -1,
         [](TDeviceDialog& d) {
             d.List()->setCurrentIndex(0);
             d.reject();
         },
         2, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        int id = c.id;
        TDeviceDialog dialog(nullptr, id);
        EXPECT_EQ(Run(dialog, c.action), c.answer);
        EXPECT_EQ(id, c.storedId);
    }
}

TEST_F(TDeviceDialogTest, NoDevicesListsOnlyTheDefault)
{
    // Replaces the names from SetUp. The default now sits at index 0, yet OK must store -1, not 0,
    // which would mean the first device.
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
    // The failure hits each of the three names, giving three message boxes and a list with only
    // the default. The stored id 0 then has no entry of its own, so the default is selected.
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
    // Modality exists only while Execute runs, so it is checked inside the action.
    EXPECT_EQ(Run(dialog, [](TDeviceDialog& d) {
                  EXPECT_EQ(QApplication::activeModalWidget(), &d);
                  d.reject();
              }),
              2);
}

} // namespace
