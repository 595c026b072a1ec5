/*
 * Shows three text fields and records whether the end or the length was edited last. The texts are
 * neither checked nor converted here; once Execute answers OK, the fields and LengthGiven hold
 * what the user left.
 */
#include "docwindow/TSelectRangeDialog.h"

#include <QLineEdit>
#include <QPushButton>

#include "platform/TMessageBox.h"
#include "platform/gui/TDialogBuilder.h"
#include "resources/DialogTemplates.h"

TSelectRangeDialog::TSelectRangeDialog(QWidget* parent, const std::string& start, const std::string& end,
                                       const std::string& length)
    : QDialog(parent)
{
    setObjectName("TSelectRangeDialog");
    if (const TDialogTemplate* dialogTemplate = DialogTemplate(DLG::SelectRange))
        BuildDialog(*this, *dialogTemplate);
    // A template without its fields still gives a working box.
    const auto field = [this](int id) {
        QLineEdit* edit = DialogItemAs<QLineEdit>(this, id);
        return edit ? edit : new QLineEdit(this);
    };
    startField = field(StartId);
    endField = field(EndId);
    lengthField = field(LengthId);
    startField->setText(QString::fromStdString(start));
    endField->setText(QString::fromStdString(end));
    lengthField->setText(QString::fromStdString(length));
    // textEdited comes from the user's edits, not from setText, so filling a field by program
    // leaves the flag alone. With neither field edited, the end counts.
    connect(endField, &QLineEdit::textEdited, this, [this] { lengthGiven = false; });
    connect(lengthField, &QLineEdit::textEdited, this, [this] { lengthGiven = true; });
    if (auto* ok = DialogItemAs<QPushButton>(this, ID::Ok))
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    if (auto* cancel = DialogItemAs<QPushButton>(this, ID::Cancel))
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    startField->setFocus();
    startField->selectAll();
}

int TSelectRangeDialog::Execute()
{
    // Escape rejects the box too, so it counts as Cancel.
    return exec() == QDialog::Accepted ? ID::Ok : ID::Cancel;
}
