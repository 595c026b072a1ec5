/*
 * Shows a modal one-line prompt built from a dialog template and hands the typed text back through
 * the caller's string. The constructor loads that string into the field, and Execute writes it
 * back only on OK. WidenToShow belongs before PlaceAt, which keeps the box on the screen by its
 * current size.
 */
#include "platform/gui/TInputDialog.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "platform/TMessageBox.h"
#include "platform/gui/TDialogBuilder.h"

namespace {

constexpr int PromptId = 4091;
constexpr int FieldId = 4090;
// What a title bar's buttons, icon and borders take of its width, about.
constexpr int TitleBarExtras = 130;

} // namespace

// The caller's string is held by reference and must outlive the dialog.
TInputDialog::TInputDialog(QWidget* parent, const std::string& caption, const std::string& promptText,
                           std::string& buffer, int maxLength, int resourceId)
    : QDialog(parent), buffer(buffer)
{
    setObjectName("TInputDialog");
    if (const TDialogTemplate* dialogTemplate = DialogTemplate(resourceId))
        BuildDialog(*this, *dialogTemplate);
    setWindowTitle(QString::fromStdString(caption));
    prompt = DialogItemAs<QLabel>(this, PromptId);
    field = DialogItemAs<QLineEdit>(this, FieldId);
    // A template without these controls still gives a working box.
    if (!prompt)
        prompt = new QLabel(this);
    if (!field)
        field = new QLineEdit(this);
    prompt->setText(QString::fromStdString(promptText));
    // A negative limit counts as 0; starting text beyond the limit is cut.
    field->setMaxLength(std::max(0, maxLength));
    field->setText(QString::fromStdString(buffer));
    if (auto* ok = DialogItemAs<QPushButton>(this, ID::Ok))
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    if (auto* cancel = DialogItemAs<QPushButton>(this, ID::Cancel))
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    field->setFocus();
}

int TInputDialog::Execute()
{
    // Escape or closing the box also ends here, leaving the caller's string as it was.
    if (exec() != QDialog::Accepted)
        return ID::Cancel;
    buffer = field->text().toStdString();
    return ID::Ok;
}

void TInputDialog::WidenToShow()
{
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    const int forTitle = title.horizontalAdvance(windowTitle()) + TitleBarExtras;
    // With a dialog 300 wide, its label 200 and the text 350, this gives 300 - 200 + 350 + 4 =
    // 454: grow is 154 and the buttons move by 77.
    const int forPrompt = width() - prompt->width() + prompt->fontMetrics().horizontalAdvance(prompt->text()) + 4;
    const QScreen* shown = screen();
    const int widest = shown ? shown->availableGeometry().width() : 1024;
    // A dialog already wider than the screen gets 0 here, so it never shrinks.
    const int grow = std::min(std::max({forTitle, forPrompt, width()}), std::max(widest, width())) - width();
    if (grow <= 0)
        return;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<QPushButton*>(child))
            child->move(child->x() + grow / 2, child->y());
        else
            child->resize(child->width() + grow, child->height());
    }
    setFixedSize(width() + grow, height());
}

void TInputDialog::PlaceAt(QPoint point)
{
    const QScreen* shown = QGuiApplication::screenAt(point);
    if (!shown)
        shown = screen();
    QRect placed(point, frameGeometry().size());
    if (shown) {
        const QRect area = shown->availableGeometry();
        // The inner max keeps clamp's upper bound from falling below its lower one, which would be
        // undefined; an oversized box lines up with the left edge.
        placed.moveLeft(std::clamp(placed.left(), area.left(), std::max(area.left(), area.right() - placed.width())));
        placed.moveTop(std::clamp(placed.top(), area.top(), std::max(area.top(), area.bottom() - placed.height())));
    }
    move(placed.topLeft());
}
