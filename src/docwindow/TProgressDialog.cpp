/*
 * Shows the progress of long work and lets the user stop it. Early calls of Step only look at the
 * time; the first one past the threshold builds the bar, and later ones move it. A cancel is
 * remembered, so later steps answer false at once.
 */
#include "docwindow/TProgressDialog.h"

#include <algorithm>

#include <QCoreApplication>
#include <QProgressDialog>

namespace {

std::function<std::int64_t()> Clock;

constexpr int Steps = 1000;

} // namespace

void TProgressDialog::SetClock(std::function<std::int64_t()> clock)
{
    Clock = std::move(clock);
}

TProgressDialog::TProgressDialog(QWidget* parent, const std::string& label, const std::string& caption)
    : parent(parent), label(label), caption(caption)
{
    timer.start();
}

TProgressDialog::~TProgressDialog()
{
    // The parent may have deleted the bar already; the pointer is then null and this does nothing.
    delete dialog.data();
}

bool TProgressDialog::Step(std::int64_t done, std::int64_t total)
{
    if (cancelled)
        return false;
    const std::int64_t elapsed = Clock ? Clock() : timer.elapsed();
    if (!dialog && elapsed < ShowAfterMs)
        return true;
    if (!dialog) {
        // Modal: while the work hands on events, the user can only cancel it.
        dialog = new QProgressDialog(QString::fromStdString(label), QStringLiteral("Cancel"), 0, Steps, parent);
        if (!caption.empty())
            dialog->setWindowTitle(QString::fromStdString(caption));
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        dialog->show();
    }
    // Without a total the bar stands full; 1 of 3 gives 333 of 1000.
    const double part = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    dialog->setValue(static_cast<int>(std::min(1.0, std::max(0.0, part)) * Steps));
    // The click on Cancel arrives here, between two pieces of the work.
    QCoreApplication::processEvents();
    cancelled = dialog && dialog->wasCanceled();
    return !cancelled;
}
