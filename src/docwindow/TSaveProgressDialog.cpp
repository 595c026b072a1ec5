/*
 * Fills the file name into message 147, or shows the bare name without that message, and leaves
 * the rest to the base class.
 */
#include "docwindow/TSaveProgressDialog.h"

#include "foundation/TError.h"
#include "resources/StringTable.h"

namespace {

std::string SavingLabel(const std::string& name)
{
    const char* label = LoadMessageString(147);
    return FormatMessage(label ? label : "%s", name, {}, {}, 300);
}

} // namespace

TSaveProgressDialog::TSaveProgressDialog(QWidget* parent, const std::string& name, const std::string& caption)
    : TProgressDialog(parent, SavingLabel(name), caption)
{
}
