#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTextLayout>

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

// However narrow the box, its lines break between words, never inside a
// number whose digits stand in groups of three.
TEST(TQtMessageBoxTest, AWrappedLineNeverSplitsANumber)
{
    SharedApp();
    const QString shown = TQtMessageBox::DisplayText(
        "File \"/home/u/take.wav\" is shorter than its header says: 1 927 964 bytes of samples are missing. "
        "It opens with what it holds.");
    EXPECT_TRUE(shown.contains(QString::fromUtf8("1\u00a0927\u00a0964 bytes")));
    const QFont font = QApplication::font();
    const int number = QFontMetrics(font).horizontalAdvance(QString::fromUtf8("1\u00a0927\u00a0964"));
    for (int width = number + 1; width < 700; width += 3) {
        QTextLayout layout(shown, font);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
        for (int i = 1; i < layout.lineCount(); ++i) {
            const int at = layout.lineAt(i).textStart();
            const QString before = shown.left(at).trimmed();
            ASSERT_FALSE(!before.isEmpty() && before.back().isDigit() && shown[at].isDigit())
                << "width " << width << ": " << shown.left(at).toStdString() << " / " << shown.mid(at).toStdString();
        }
    }
    // Other spaces beside digits stay as they are.
    EXPECT_EQ(TQtMessageBox::DisplayText("10 bytes, 1 2345 and 12 34 of 7 000"),
              QString::fromUtf8("10 bytes, 1 2345 and 12 34 of 7\u00a0000"));
}

} // namespace
