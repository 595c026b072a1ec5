/*
 * Turns a set of style bits into a modal QMessageBox and the button pressed back into an ID code.
 * Show picks the icon and buttons, passes the text through DisplayText, widens the box with
 * FitCaption and then blocks until the user answers.
 */
#include "platform/gui/TQtMessageBox.h"

#include "resources/StringTable.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QWidget>

void TQtMessageBox::FitCaption(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    // The title bar's own buttons and icon take about this much besides.
    constexpr int Decoration = 140;
    const QFontMetrics metrics(QApplication::font("QWorkspaceTitleBar"));
    const int width = metrics.horizontalAdvance(box.windowTitle()) + Decoration;
    // A spacer of no height in a new last row, across all columns, raises the minimum width
    // without moving the content. A caption 300 pixels wide asks for 440.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

QString TQtMessageBox::DisplayText(const std::string& text)
{
    QString out = QString::fromStdString(text);
    // A space between a digit and a group of exactly three digits.
    const auto digit = [&out](qsizetype i) { return i < out.size() && out[i].isDigit(); };
    // Starting at 1 and stopping three short of the end keeps the plain neighbours in range; the
    // lambda checks the fourth itself. In "1 927 964" the spaces at 1 and 5 are replaced, while
    // "10 2000" keeps its space because a fourth digit follows.
    for (qsizetype i = 1; i + 3 < out.size(); ++i) {
        if (out[i] == u' ' && digit(i - 1) && digit(i + 1) && digit(i + 2) && digit(i + 3) && !digit(i + 4))
            out[i] = QChar(0x00A0);
    }
    return out;
}

int TQtMessageBox::Show(TPlatformWindow* parent, const std::string& caption, const std::string& text,
                        unsigned style)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (style & MB::IconMask) {
    case MB::IconExclamation:
        icon = QMessageBox::Warning;
        break;
    case MB::IconInformation:
        icon = QMessageBox::Information;
        break;
    case MB::IconQuestion:
        icon = QMessageBox::Question;
        break;
    default:
        break;
    }
    QMessageBox::StandardButtons buttons;
    // A button value not listed here gets a lone OK button.
    switch (style & MB::ButtonMask) {
    case MB::OkCancel:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case MB::YesNoCancel:
    case MB::MixFirstCancel:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case MB::YesNo:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    default:
        buttons = QMessageBox::Ok;
        break;
    }
    // A parent that is null or not a widget leaves the box without one.
    QMessageBox box(icon, QString::fromStdString(caption), DisplayText(text), buttons,
                    dynamic_cast<QWidget*>(parent));
    // Only the labels change: the buttons remain Yes and No, so the answers still come back as
    // ID::Yes and ID::No.
    if ((style & MB::ButtonMask) == MB::MixFirstCancel) {
        box.button(QMessageBox::Yes)->setText(QString::fromUtf8(LoadMessageString(1012)));
        box.button(QMessageBox::No)->setText(QString::fromUtf8(LoadMessageString(1013)));
        box.setDefaultButton(QMessageBox::Yes);
    }
    FitCaption(box);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return ID::Ok;
    case QMessageBox::Yes:
        return ID::Yes;
    case QMessageBox::No:
        return ID::No;
    case QMessageBox::Cancel:
        return ID::Cancel;
    default:
        // Closed with Escape or the window's close button.
        return CautiousAnswer(style);
    }
}
