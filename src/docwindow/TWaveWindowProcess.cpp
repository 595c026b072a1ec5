// The document window's Process menu: fades, gain, normalize and crossfade
// of the view, each one undoable step, and the settings of edits' joins.
#include "docwindow/TWaveWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QLocale>
#include <QMdiArea>
#include <QString>

#include "display/TRiffWaveDisplayEdit.h"
#include "docwindow/TProgressDialog.h"
#include "foundation/Profile.h"
#include "platform/TMessageBox.h"
#include "platform/gui/TInputDialog.h"
#include "resources/Commands.h"
#include "resources/DialogTemplates.h"
#include "resources/StringTable.h"
#include "wave/TEditHistory.h"
#include "wave/TPeakWorker.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// Caption and prompt of each command's dialog in the message table.
int CaptionOf(int command)
{
    // The prompt sits one number after its caption, so the pairs are 160 and 161, 162 and 163, and
    // 164 and 165 for anything but gain and normalize.
    return command == CM::Gain ? 160 : command == CM::Normalize ? 162 : 164;
}

bool AskValue(QWidget* parent, int command, std::string& text)
{
    return TWaveWindow::MakeValueDialog(parent, command, text)->Execute() == ID::Ok;
}

// The typed number, read the same in every locale ("," or "." before the
// decimals, a typographic minus as "-") and rounded to decimals.
bool ReadNumber(const std::string& text, double lower, double upper, int decimals, double& value)
{
    // A comma is a decimal mark here, not a group separator: "1,000" reads as 1, and "1,000.5"
    // ends up with two points and is refused.
    QString typed = QString::fromStdString(text).trimmed();
    typed.replace(QChar(0x2212), '-');
    typed.replace(',', '.');
    bool ok = false;
    double number = QLocale::c().toDouble(typed, &ok);
    if (!ok || !std::isfinite(number))
        return false;
    const double scale = std::pow(10.0, decimals);
    // Rounding comes before the range check, so with one decimal and a limit of 48, 48.04 becomes
    // 48.0 and passes while 48.06 becomes 48.1 and is refused.
    number = std::round(number * scale) / scale;
    if (number < lower || number > upper)
        return false;
    value = number == 0 ? 0 : number; // no "-0.0" offered again
    return true;
}

std::string Printed(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

std::unique_ptr<TInputDialog> TWaveWindow::MakeValueDialog(QWidget* parent, int command, std::string& text)
{
    // A text the table lacks arrives as a null pointer, which must not reach a std::string.
    const char* caption = LoadMessageString(CaptionOf(command));
    const char* prompt = LoadMessageString(CaptionOf(command) + 1);
    return std::make_unique<TInputDialog>(parent, caption ? caption : "", prompt ? prompt : "", text, 16,
                                          DLG::ValueBox);
}

void TWaveWindow::SetEditSettings(bool snapToZero, int spliceFadeMs)
{
    for (TRiffWaveEdit* object : {document.get(), view.get()}) {
        if (object) {
            object->SetSnapToZero(snapToZero);
            object->SetSpliceFade(spliceFadeMs);
        }
    }
}

void TWaveWindow::ChangeEditSettings(bool snapToZero, int spliceFadeMs)
{
    // Saved where the documents read them, so documents opened later take them too.
    const std::string section = view->ClassName();
    // The comparisons need the view's old values, so they come before SetEditSettings. A failed
    // write warns by itself, and the settings still apply to the open windows.
    if (snapToZero != view->SnapsToZero())
        WriteProfileInt(section, "SnapToZero", snapToZero ? 1 : 0);
    if (spliceFadeMs != view->SpliceFade())
        WriteProfileInt(section, "SpliceFade", static_cast<std::int16_t>(spliceFadeMs));
    // Outside an MDI area there are no sibling windows to update; inside one, the loop below
    // reaches this window too.
    if (!mdiArea()) {
        SetEditSettings(snapToZero, spliceFadeMs);
        return;
    }
    for (QMdiSubWindow* window : mdiArea()->subWindowList())
        if (auto* wave = qobject_cast<TWaveWindow*>(window))
            wave->SetEditSettings(snapToZero, spliceFadeMs);
}

// Runs edit and passes the step it left on top of the undo history to the display. An edit that
// returns false has nothing to show, so the display stays as it is.
void TWaveWindow::Shape(bool needsSelection, const std::function<bool()>& edit)
{
    if (EditBlocked() || view->NumberOfSamples() == 0 || (needsSelection && SelectionIsEmpty()))
        return;
    if (!edit())
        return;
    // The frames keep their places: only the shaped stretch is read again.
    if (const TEditStep* step = view->History() ? view->History()->NextUndo() : nullptr)
        display->Replaced(step->at, step->removed, step->inserted);
}

// Returns true only with a number in range. The dialog works on a copy, so a cancelled or refused
// entry leaves the caller's text as it was.
bool TWaveWindow::AskNumber(int command, std::string& text, double lower, double upper, int decimals, double& value)
{
    std::string typed = text;
    const TValueDialogRunner& ask = valueDialog ? valueDialog : TValueDialogRunner(AskValue);
    if (!ask(this, command, typed))
        return false;
    if (!ReadNumber(typed, lower, upper, decimals, value)) {
        // The plus sign appears only when the range spans zero: gain's limits show as "-96" and
        // "+48", while the splice fade's show as "0" and "1000".
        std::string upperText = lower < 0 && upper > 0 ? "+" : "";
        upperText += Printed(upper, 0);
        errorReporter.Warning(166, typed, MB::Ok, Printed(lower, 0), upperText);
        return false;
    }
    // Stores the accepted number in its rounded form, so with one decimal "6,04" is offered as
    // "6.0" the next time.
    text = Printed(value, decimals);
    return true;
}

void TWaveWindow::AskGain()
{
    // The checks before the dialog spare the user a pointless question; Shape repeats them
    // afterwards because the state may have changed while it was open.
    double dB = 0;
    if (EditBlocked() || view->NumberOfSamples() == 0 || !AskNumber(CM::Gain, gainText, -96, 48, 1, dB))
        return;
    // The dialog handed on events: the document may be playing or gone by now.
    if (display && view)
        Shape(false, [&] { return view->Gain(dB); });
}

void TWaveWindow::AskNormalize()
{
    double dBFS = 0;
    if (EditBlocked() || view->NumberOfSamples() == 0 || !AskNumber(CM::Normalize, peakText, -96, 0, 1, dBFS))
        return;
    if (!display || !view)
        return;
    Shape(false, [&] {
        const std::int64_t length = view->NumberOfSamples();
        const bool selected = !SelectionIsEmpty();
        const auto first = static_cast<std::int32_t>(selected ? std::max(view->SelectionStart(), 0) : 0);
        const auto last = static_cast<std::int32_t>(
            selected ? std::min<std::int64_t>(view->SelectionEnd(), length - 1) : length - 1);
        // The summaries are the display's worker's too: it waits meanwhile.
        // The samples may be read: a long file takes a while, shown once
        // it has run half a second, and may be cancelled.
        double peak = 0;
        bool done = false;
        const char* label = LoadMessageString(170);
        TProgressDialog progress(this, FormatMessage(label ? label : "%s", ShownTitle().toStdString(), {}, {}, 300),
                                 errorReporter.Caption("Normalize"));
        display->BeginBusy();
        TPeakWorker::Shared().Exclusively([&] {
            peak = view->PeakOf(first, last, [&progress](std::int64_t at, std::int64_t total) {
                return progress.Step(at, total);
            });
            done = peak > 0 && view->NormalizeFrom(peak, dBFS, first, last);
        });
        display->EndBusy();
        if (peak == TRiffWaveEdit::PeakStopped)
            return false; // cancelled: nothing changed, nothing to tell
        if (peak < 0)
            errorReporter.Warning(168, ShownTitle().toStdString());
        else if (peak == 0)
            errorReporter.Warning(167, ShownTitle().toStdString());
        else if (!done)
            errorReporter.Warning(169, ShownTitle().toStdString(), MB::Ok, Printed(dBFS, 1));
        return done;
    });
}

// Changes a setting, not samples, so it bypasses Shape. With 0 decimals the number is already
// whole ("12.4" gives 12), and the cast to int loses nothing.
void TWaveWindow::AskSpliceFade()
{
    std::string text = std::to_string(view->SpliceFade());
    double ms = 0;
    if (AskNumber(CM::SpliceFade, text, 0, 1000, 0, ms) && view)
        ChangeEditSettings(view->SnapsToZero(), static_cast<int>(ms));
}
