/*
 * Sends message boxes to the installed service or, with none installed, to a fallback that prints
 * to standard error and answers without waiting. The choice is made at each MessageBoxService
 * call.
 */
#include "platform/TMessageBox.h"

#include <cstdio>

namespace {

class TStandardErrorBoxes final : public TMessageBoxService {
public:
    int Show(TPlatformWindow*, const std::string& caption, const std::string& text, unsigned style) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return CautiousAnswer(style);
    }
};

TStandardErrorBoxes StandardErrorBoxes;
TMessageBoxService* Current = nullptr;

} // namespace

int CautiousAnswer(unsigned style)
{
    // Icon bits are masked off first: 0x24, a question with Yes and No, becomes 0x04 and gives No.
    switch (style & MB::ButtonMask) {
    case MB::OkCancel:
    case MB::YesNoCancel:
    case MB::MixFirstCancel:
        return ID::Cancel;
    case MB::YesNo:
        return ID::No;
    default:
        return ID::Ok;
    }
}

TMessageBoxService& MessageBoxService()
{
    return Current ? *Current : StandardErrorBoxes;
}

TMessageBoxService* SetMessageBoxService(TMessageBoxService* service)
{
    // The service is borrowed: the replaced one is handed back, not deleted.
    TMessageBoxService* previous = Current;
    Current = service;
    return previous;
}
