#pragma once

#include <cstdint>
#include <string>

#include "platform/TMessageBox.h"

class TApplicationBase;

// A window as the engine sees it: it has a status cell, where errors raised
// on its behalf are stored, and belongs to an application. A window whose
// status is not 0 after construction is discarded instead of shown.
class TWindowBase : public TPlatformWindow {
public:
    std::int16_t Status = 0;
    virtual TApplicationBase* Application() const = 0;
};

// The running application as the engine sees it.
class TApplicationBase {
public:
    virtual ~TApplicationBase() = default;
    // The title shown in captions, "Sonival 1.1".
    virtual std::string Title() const = 0;
    // The main window, or nullptr while there is none.
    virtual TWindowBase* MainWindow() const = 0;
};

// The application object, set while it exists.
extern TApplicationBase* TheApplication;

// The short application name: prefix of profile sections and of the profile file name.
extern std::string ApplicationName;
