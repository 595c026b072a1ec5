#pragma once

// A window that takes part in command routing: the active document window
// sees each menu and accelerator command before the frame does.
class TCommandTarget {
public:
    virtual ~TCommandTarget() = default;
    // True when the command was handled here.
    virtual bool HandleCommand(int command) = 0;
    // Asked before the window closes; false keeps it open.
    virtual bool CanClose() { return true; }
    // Each tick of the frame's play-position timer.
    virtual void Tick() {}
};
