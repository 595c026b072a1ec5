#pragma once

#include <span>

// Dialog templates as data: positions and sizes in dialog units (a quarter
// of the font's average character width, an eighth of its height). The
// widget layer builds the real dialogs from them.

enum class TControlClass {
    Static,   // a text; style picks the alignment
    Edit,     // a one-line edit field
    ListBox,  // a list of entries
    ComboBox, // a drop-down list
    Button,   // style picks push, default push, check box, radio button or group box
    Shade,    // a sunken box drawn behind other controls
};

// Style bits of a control. The low nibble chooses the kind within a class.
namespace CS {
constexpr unsigned PushButton = 0x0;
constexpr unsigned DefPushButton = 0x1;
constexpr unsigned CheckBox = 0x2;
constexpr unsigned RadioButton = 0x3;
constexpr unsigned GroupBox = 0x4;
constexpr unsigned Left = 0x0;
constexpr unsigned Center = 0x1;
constexpr unsigned Right = 0x2;
constexpr unsigned KindMask = 0xF;

constexpr unsigned TabStop = 0x010;
constexpr unsigned Group = 0x020;
constexpr unsigned Border = 0x040;
constexpr unsigned VScroll = 0x080;
constexpr unsigned Sort = 0x100;      // list entries kept in order
constexpr unsigned AutoHScroll = 0x200;
constexpr unsigned Disabled = 0x400;
constexpr unsigned Hidden = 0x800;
constexpr unsigned NoPrefix = 0x1000; // "&" is shown, not a mnemonic
} // namespace CS

// Style bits of a dialog.
namespace DS {
constexpr unsigned Caption = 0x1;
constexpr unsigned SysMenu = 0x2;
constexpr unsigned SizingFrame = 0x4;
constexpr unsigned ModalFrame = 0x8;
} // namespace DS

// A control without an id of its own.
constexpr int NoControlId = -1;

struct TControlTemplate {
    TControlClass kind;
    const char* text; // nullptr for none; "&" marks the mnemonic
    int id;
    int x, y, cx, cy;
    unsigned style;
};

struct TDialogTemplate {
    int id;
    const char* caption; // nullptr: set at run time
    int x, y, cx, cy;    // cx, cy: the client area
    unsigned style;
    const char* fontName;
    int pointSize;
    std::span<const TControlTemplate> controls; // in tab and creation order
};

// Dialog numbers.
namespace DLG {
constexpr int FormatBar = 100;
constexpr int TransportBar = 101;
constexpr int About = 102;
constexpr int Device = 105;
constexpr int ValueBox = 106;
constexpr int FileOpen = 32512;
constexpr int FileSave = 32513;
constexpr int InputBox = 32514;
constexpr int SelectRange = 110;
} // namespace DLG

// The template of a dialog number, or nullptr when there is none.
const TDialogTemplate* DialogTemplate(int id);
