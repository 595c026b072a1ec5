#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>

#include "platform/gui/TDialogBuilder.h"
#include "resources/DialogTemplates.h"
#include "support/DialogLayoutChecks.h"

namespace {

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

// Every dialog the program builds from a template shows its controls whole
// at the template's size. The format bar is laid out by its window, so the
// window's tests look at it there.
TEST(TDialogTemplatesTest, EveryTemplateBuildsADialogWhoseControlsShowWhole)
{
    EnsureApplication();
    const int ids[] = {DLG::TransportBar, DLG::About, DLG::Device, DLG::FileOpen, DLG::FileSave, DLG::InputBox,
                     DLG::ValueBox};
    for (int id : ids) {
        SCOPED_TRACE(testing::Message() << "dialog " << id);
        const TDialogTemplate* dialogTemplate = DialogTemplate(id);
        ASSERT_NE(dialogTemplate, nullptr);
        QDialog dialog;
        BuildDialog(dialog, *dialogTemplate);
        ExpectControlsShowWhole(dialog, *dialogTemplate);
    }
    EXPECT_EQ(DialogTemplate(12345), nullptr);
}

} // namespace
