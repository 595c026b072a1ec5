#pragma once

#include <span>

// The menu "MainMenu" and the accelerator table "SONVAL_Accelerators" as
// data; the shell builds the real menu bar and shortcuts from them.

namespace MF {
constexpr unsigned Separator = 1;
constexpr unsigned Greyed = 2;
constexpr unsigned Checked = 4;
constexpr unsigned RightEdge = 8; // the popup stands at the right edge of the menu bar
} // namespace MF

struct TMenuItemResource {
    const char* text; // "&" marks the underlined letter, "\t" starts the shortcut shown
    int command;
    unsigned flags;
};

struct TMenuPopupResource {
    const char* text;
    unsigned flags;
    std::span<const TMenuItemResource> items;
};

struct TAcceleratorResource {
    int key;       // a Qt key code
    int modifiers; // Qt keyboard modifiers that must be held, exactly
    bool character; // matched as the typed character rather than the key
    int command;
};

// The keys in force, chosen by the setting "Keys": the desktop's standard
// keys for Open, New, Paste and Select All with the classic commands they
// displace moved to free keys (the default), or the classic table. The
// menus show the keys of the set.
enum class TKeySet { Classic, Standard };

std::span<const TMenuPopupResource> MainMenuResource(TKeySet keys = TKeySet::Standard);
std::span<const TAcceleratorResource> AcceleratorResource(TKeySet keys = TKeySet::Standard);
// The items of the marker lane's right-click menu.
std::span<const TMenuItemResource> LaneMenuResource();
