#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "resources/DialogTemplates.h"

class QDialog;
class QWidget;

// Dialog units of a font: a quarter of its average character width across,
// an eighth of its height down.
struct TDialogUnits {
    int charWidth = 4;
    int charHeight = 8;

    QPoint Point(int x, int y) const { return {x * charWidth / 4, y * charHeight / 8}; }
    QRect Rect(int x, int y, int cx, int cy) const { return {Point(x, y), QSize(cx * charWidth / 4, cy * charHeight / 8)}; }
    QRect Rect(const TControlTemplate& control) const;
};

TDialogUnits DialogUnitsFor(const QFont& font);
QFont DialogFont(const TDialogTemplate& dialogTemplate);

// Gives the dialog the template's caption, font, client size and controls,
// each control at its converted place and tagged with its id. A dialog
// without a sizing frame keeps its size.
void BuildDialog(QDialog& dialog, const TDialogTemplate& dialogTemplate);

// The control with that id in a built dialog, or nullptr.
QWidget* DialogItem(const QWidget* dialog, int id);
template <class T> T* DialogItemAs(const QWidget* dialog, int id)
{
    return qobject_cast<T*>(DialogItem(dialog, id));
}
// A control's id, or NoControlId.
int DialogItemId(const QWidget* control);
