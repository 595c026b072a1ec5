#pragma once

// Checks what the user sees of a dialog built from a template, for widget
// tests only (it uses Qt Widgets).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>

#include <algorithm>
#include <vector>

#include "resources/DialogTemplates.h"

namespace DialogLayout {

// The text as drawn: "&" marks a mnemonic where the control takes one.
inline QString Drawn(const QString& text, bool mnemonics)
{
    if (!mnemonics)
        return text;
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

inline QString DrawnText(const QWidget* widget)
{
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return Drawn(label->text(), label->buddy() != nullptr);
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return Drawn(button->text(), true);
    if (auto* group = qobject_cast<const QGroupBox*>(widget))
        return Drawn(group->title(), true);
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    return {};
}

} // namespace DialogLayout

// Every control of the template shows whole in the dialog at its present
// size: visible (unless the template hides it), inside the dialog, and its
// text, measured in the control's own font, no wider than the control.
inline void ExpectControlsShowWhole(const QWidget& dialog, const TDialogTemplate& dialogTemplate)
{
    // The built controls are the dialog's children that carry an id; shades
    // stand behind the rest, so the order is not the template's.
    std::vector<const QWidget*> built;
    for (const QObject* child : dialog.children())
        if (child->isWidgetType() && child->property("controlId").isValid())
            built.push_back(static_cast<const QWidget*>(child));
    ASSERT_EQ(built.size(), dialogTemplate.controls.size());
    for (std::size_t i = 0; i < dialogTemplate.controls.size(); ++i) {
        const TControlTemplate& control = dialogTemplate.controls[i];
        SCOPED_TRACE(testing::Message() << "control " << i << " (id " << control.id << ")");
        auto match = std::find_if(built.begin(), built.end(), [&](const QWidget* widget) {
            return widget && widget->property("controlId").toInt() == control.id;
        });
        ASSERT_NE(match, built.end());
        const QWidget* widget = *match;
        *match = nullptr;
        if (control.style & CS::Hidden)
            continue;
        EXPECT_TRUE(widget->isVisibleTo(&dialog));
        EXPECT_FALSE(widget->geometry().isEmpty());
        EXPECT_TRUE(dialog.rect().contains(widget->geometry()))
            << "control at " << widget->x() << ',' << widget->y() << ' ' << widget->width() << 'x'
            << widget->height() << " in a dialog of " << dialog.width() << 'x' << dialog.height();
        const QString text = DialogLayout::DrawnText(widget);
        if (text.isEmpty())
            continue;
        for (const QString& line : text.split('\n'))
            EXPECT_LE(widget->fontMetrics().horizontalAdvance(line), widget->contentsRect().width())
                << '"' << line.toStdString() << "\" is cut";
    }
}
