#pragma once

#include <string>

// Button sets, icons and answers of modal message boxes, with the values
// that callers and stored scripts have always used.
namespace MB {
constexpr unsigned Ok = 0x00;
constexpr unsigned OkCancel = 0x01;
constexpr unsigned YesNoCancel = 0x03;
constexpr unsigned YesNo = 0x04;
// Yes, No and Cancel shown as "Mix", "First channels" and "Cancel".
constexpr unsigned MixFirstCancel = 0x05;
constexpr unsigned ButtonMask = 0x0F;
constexpr unsigned IconQuestion = 0x20;
constexpr unsigned IconExclamation = 0x30;
constexpr unsigned IconInformation = 0x40;
constexpr unsigned IconMask = 0xF0;
} // namespace MB

namespace ID {
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int Yes = 6;
constexpr int No = 7;
} // namespace ID

// Any window that can be the parent of a message box. The widget layer
// finds the real widget behind it; the engine never needs to.
class TPlatformWindow {
public:
    virtual ~TPlatformWindow() = default;
};

// Shows a modal message box and answers with the button pressed.
class TMessageBoxService {
public:
    virtual ~TMessageBoxService() = default;
    virtual int Show(TPlatformWindow* parent, const std::string& caption, const std::string& text,
                     unsigned style) = 0;
};

// The service in use. Until the application installs its own, boxes go to
// standard error and are answered with the most cautious button.
TMessageBoxService& MessageBoxService();

// Installs a service (nullptr restores the default) and returns the previous one.
TMessageBoxService* SetMessageBoxService(TMessageBoxService* service);

// The most cautious answer for a button set: Cancel where there is one, else No, else OK.
int CautiousAnswer(unsigned style);
