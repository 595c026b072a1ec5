/*
 * Turns a dialog template into Qt widgets. BuildDialog sets the font, derives the dialog units
 * from it, makes and places the controls through MakeControl, then lowers the shades, links labels
 * to their buddies and sizes the window. The template's id is kept on each widget as a dynamic
 * property, which DialogItemId reads and DialogItem searches by.
 */
#include "platform/gui/TDialogBuilder.h"

#include <algorithm>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

namespace {

constexpr const char* IdProperty = "controlId";

QString TextOf(const TControlTemplate& control)
{
    return control.text ? QString::fromUtf8(control.text) : QString();
}

bool HasMnemonic(const QString& text)
{
    // "&&" stands for a plain ampersand and is skipped as a pair: "A && B" has no mnemonic, "A &&
    // &B" has one. An ampersand at the very end doesn't count.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] != '&')
                return true;
            ++i;
        }
    }
    return false;
}

QString WithoutMnemonic(QString text)
{
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Drops the marker and keeps what follows it: "&Name" becomes "Name" and "A && B" becomes
        // "A & B". An ampersand at the very end stays.
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

QWidget* MakeControl(QDialog& dialog, const TControlTemplate& control)
{
    // These style bits mean different things by class: the alignment of a Static, the sort of
    // button for a Button.
    const unsigned kind = control.style & CS::KindMask;
    switch (control.kind) {
    case TControlClass::Static: {
        auto* label = new QLabel(&dialog);
        // Plain text keeps Qt from reading markup into a text that happens to look like HTML.
        label->setTextFormat(Qt::PlainText);
        label->setText(TextOf(control));
        label->setAlignment((kind == CS::Center  ? Qt::AlignHCenter
                             : kind == CS::Right ? Qt::AlignRight
                                                 : Qt::AlignLeft) |
                            Qt::AlignTop);
        return label;
    }
    case TControlClass::Edit: {
        auto* edit = new QLineEdit(TextOf(control), &dialog);
        edit->setFrame(control.style & CS::Border);
        return edit;
    }
    case TControlClass::ListBox: {
        auto* list = new QListWidget(&dialog);
        list->setSortingEnabled(control.style & CS::Sort);
        list->setVerticalScrollBarPolicy((control.style & CS::VScroll) ? Qt::ScrollBarAsNeeded
                                                                          : Qt::ScrollBarAlwaysOff);
        if (!(control.style & CS::Border))
            list->setFrameShape(QFrame::NoFrame);
        return list;
    }
    case TControlClass::ComboBox:
        return new QComboBox(&dialog);
    case TControlClass::Button:
        switch (kind) {
        case CS::CheckBox:
            return new QCheckBox(TextOf(control), &dialog);
        case CS::RadioButton:
            return new QRadioButton(TextOf(control), &dialog);
        case CS::GroupBox:
            return new QGroupBox(TextOf(control), &dialog);
        // Any other button style becomes a push button too.
        default: {
            auto* button = new QPushButton(TextOf(control), &dialog);
            button->setDefault(kind == CS::DefPushButton);
            return button;
        }
        }
    case TControlClass::Shade: {
        auto* frame = new QFrame(&dialog);
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Drawn behind the controls it frames, and never takes their clicks.
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
        return frame;
    }
    }
    return new QWidget(&dialog);
}

bool TakesFocus(const QWidget* widget)
{
    return widget->focusPolicy() != Qt::NoFocus && !qobject_cast<const QLabel*>(widget);
}

} // namespace

QRect TDialogUnits::Rect(const TControlTemplate& control) const
{
    return Rect(control.x, control.y, control.cx, control.cy);
}

TDialogUnits DialogUnitsFor(const QFont& font)
{
    const QFontMetrics metrics(font);
    // The average width over the 52 letters, rounded.
    const int letters = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    TDialogUnits units;
    // Adding 26, half of 52, rounds to the nearest: an advance of 338 gives 7, and 337 gives 6.
    // The floor of 1 keeps a unit from becoming zero.
    units.charWidth = std::max(1, (letters + 26) / 52);
    units.charHeight = std::max(1, metrics.height());
    return units;
}

QFont DialogFont(const TDialogTemplate& dialogTemplate)
{
    QFont font;
    if (dialogTemplate.fontName)
        font.setFamily(QString::fromUtf8(dialogTemplate.fontName));
    // A template's face may not be installed; any plain sans face will do.
    font.setStyleHint(QFont::SansSerif);
    if (dialogTemplate.pointSize > 0)
        font.setPointSize(dialogTemplate.pointSize);
    return font;
}

void BuildDialog(QDialog& dialog, const TDialogTemplate& dialogTemplate)
{
    // The font must be set first, since the units are measured from it and the child widgets
    // inherit it.
    dialog.setFont(DialogFont(dialogTemplate));
    const TDialogUnits units = DialogUnitsFor(dialog.font());
    if (dialogTemplate.caption)
        dialog.setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    dialog.setSizeGripEnabled(false);

    // Holds one widget per template entry in the same order, so the label loop below can use one
    // index for both.
    std::vector<QWidget*> controls;
    std::vector<QWidget*> shades;
    // Qt's default tab order follows the order of creation, so the order of the template's entries
    // decides it.
    for (const TControlTemplate& control : dialogTemplate.controls) {
        QWidget* widget = MakeControl(dialog, control);
        widget->setGeometry(units.Rect(control));
        widget->setProperty(IdProperty, control.id);
        if (control.id != NoControlId)
            widget->setObjectName(QString("control%1").arg(control.id));
        // A control without TabStop drops out of the tab order but still takes the focus on a
        // click; the buddy search below passes over it as well.
        if (!(control.style & CS::TabStop) && TakesFocus(widget))
            widget->setFocusPolicy(Qt::ClickFocus);
        widget->setEnabled(!(control.style & CS::Disabled));
        // Hiding it explicitly keeps it hidden when the dialog is shown.
        if (control.style & CS::Hidden)
            widget->setVisible(false);
        if (control.kind == TControlClass::Shade)
            shades.push_back(widget);
        controls.push_back(widget);
    }
    // Done once all widgets exist, because one made later would otherwise be stacked above those
    // before it.
    for (QWidget* shade : shades)
        shade->lower();

    // A text's mnemonic moves the focus to the next control that can take it.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        auto* label = qobject_cast<QLabel*>(controls[i]);
        if (!label)
            continue;
        const TControlTemplate& control = dialogTemplate.controls[i];
        const QString text = TextOf(control);
        // QLabel reads "&" as a mnemonic only when it has a buddy, so a NoPrefix text goes without
        // one and shows its "&" as written.
        if ((control.style & CS::NoPrefix) || !HasMnemonic(text))
            continue;
        QWidget* buddy = nullptr;
        // Searches forward and wraps round, stopping short of the label itself: with 5 controls
        // and the label at index 3 it tries 4, 0, 1, 2.
        for (std::size_t step = 1; step < controls.size() && !buddy; ++step) {
            QWidget* candidate = controls[(i + step) % controls.size()];
            if (TakesFocus(candidate) && candidate->focusPolicy() != Qt::ClickFocus)
                buddy = candidate;
        }
        // With nothing to focus, the marker is taken out, as it would otherwise show as a stray
        // "&".
        if (buddy)
            label->setBuddy(buddy);
        else
            label->setText(WithoutMnemonic(text));
    }

    const QRect client = units.Rect(0, 0, dialogTemplate.cx, dialogTemplate.cy);
    dialog.resize(client.size());
    if (!(dialogTemplate.style & DS::SizingFrame))
        dialog.setFixedSize(client.size());
    // The template's position counts from the top left of the owner's top-level window, inside its
    // frame. Without an owner no position is set here.
    if (QWidget* owner = dialog.parentWidget())
        dialog.move(owner->window()->mapToGlobal(QPoint(0, 0)) + units.Point(dialogTemplate.x, dialogTemplate.y));
}

QWidget* DialogItem(const QWidget* dialog, int id)
{
    // Controls without an id all share NoControlId, so it can't pick one out.
    if (!dialog || id == NoControlId)
        return nullptr;
    // Looks at direct children only and returns the first match, so ids need to be unique within a
    // dialog. Child windows are passed over.
    for (QObject* child : dialog->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow() && DialogItemId(widget) == id)
            return widget;
    }
    return nullptr;
}

int DialogItemId(const QWidget* control)
{
    if (!control)
        return NoControlId;
    // A widget that BuildDialog didn't make normally lacks the property; the conversion then fails
    // and gives NoControlId instead of a misleading 0.
    bool ok = false;
    const int id = control->property(IdProperty).toInt(&ok);
    return ok ? id : NoControlId;
}
