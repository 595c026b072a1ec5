/*
 * Shows a modal one-line prompt laid out by a dialog template and hands the typed text back
 * through the caller's string. The constructor finds or makes the label and field, fills them and
 * wires the buttons. Execute then runs the box and writes that string only on acceptance, so the
 * string must outlive the dialog.
 */
#include "platform/gui/TInputDialog.h"

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/TMessageBox.h"
#include "platform/gui/TDialogBuilder.h"

namespace {

constexpr int PromptId = 4091;
constexpr int FieldId = 4090;

} // namespace

TInputDialog::TInputDialog(QWidget* parent, const std::string& caption, const std::string& promptText,
                           std::string& buffer, int maxLength, int resourceId)
    : QDialog(parent), buffer(buffer)
{
    setObjectName("TInputDialog");
    if (const TDialogTemplate* dialogTemplate = DialogTemplate(resourceId))
        BuildDialog(*this, *dialogTemplate);
    // Set after BuildDialog, which would otherwise replace it with the template's caption.
    setWindowTitle(QString::fromStdString(caption));
    prompt = DialogItemAs<QLabel>(this, PromptId);
    field = DialogItemAs<QLineEdit>(this, FieldId);
    // A template without these controls still gives a working box.
    if (!prompt)
        prompt = new QLabel(this);
    if (!field)
        field = new QLineEdit(this);
    prompt->setText(QString::fromStdString(promptText));
    // A negative limit becomes 0. Starting text beyond the limit is cut: with 3, "abcd" shows as
    // "abc".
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
    if (exec() != QDialog::Accepted)
        return ID::Cancel;
    buffer = field->text().toStdString();
    return ID::Ok;
}
