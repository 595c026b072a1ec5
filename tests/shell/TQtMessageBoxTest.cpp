#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>

#include "ShellTestApp.h"
#include "platform/gui/TQtMessageBox.h"

namespace {

// A short text under a long caption: the box grows to the caption's width,
// so a title bar shows it whole.
TEST(TQtMessageBoxTest, TheBoxIsAsWideAsItsCaption)
{
    SharedApp();
    const QString caption = "Sonival 1.1: Warning #111 (a caption longer than its text)";
    QMessageBox box(QMessageBox::Warning, caption, "No.", QMessageBox::Ok);
    const int before = box.sizeHint().width();
    TQtMessageBox::FitCaption(box);
    const int needed = QFontMetrics(QApplication::font("QWorkspaceTitleBar")).horizontalAdvance(caption);
    EXPECT_GE(box.sizeHint().width(), needed);
    EXPECT_GT(box.sizeHint().width(), before);
}

} // namespace
