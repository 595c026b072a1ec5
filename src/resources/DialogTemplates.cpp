#include "resources/DialogTemplates.h"

namespace {

using K = TControlClass;

// Left is 0, so this adds no bits at all; unlike Field it leaves "&" working as the mnemonic mark,
// which labels such as "&Files:" rely on.
constexpr unsigned Text = CS::Left;
constexpr unsigned Field = CS::Left | CS::NoPrefix; // shows names, which may hold "&"
constexpr unsigned EditStyle = CS::Border | CS::AutoHScroll | CS::TabStop;
// Sort leaves the order of the entries to the list, so code that fills one can't count on an entry
// staying at the position where it was added.
constexpr unsigned ListStyle = CS::Sort | CS::VScroll | CS::Border | CS::TabStop;
constexpr unsigned Push = CS::PushButton | CS::TabStop;
// The low nibble is a number, not a set of bits, so a style may name only one kind. DefPushButton
// with TabStop gives 0x11, but DefPushButton | CheckBox would give 0x3, which is RadioButton.
constexpr unsigned DefPush = CS::DefPushButton | CS::TabStop;
constexpr unsigned FileDialogStyle = DS::Caption | DS::SysMenu | DS::SizingFrame | DS::ModalFrame;

// The order of the rows is the tab order: name field, file list, directory list, then the buttons.
// The last three shades form bands behind the upper rows and meet without a gap: 5 + 15 = 20, 20 +
// 13 = 33, and 33 + 12 = 45, just above the lists at 46. Moving one band means moving its
// neighbours.
constexpr TControlTemplate FileOpenControls[] = {
    {K::Static, "File&name:", NoControlId, 6, 9, 36, 10, Text},
    {K::Edit, nullptr, 4095, 42, 6, 54, 12, EditStyle},
    {K::Static, "Directory:", NoControlId, 6, 22, 36, 10, Text},
    {K::Static, nullptr, 4094, 42, 22, 97, 10, Field},
    {K::Static, "&Files:", NoControlId, 6, 34, 64, 10, Text},
    {K::ListBox, nullptr, 4093, 4, 46, 64, 82, ListStyle},
    {K::Static, "&Directories:", NoControlId, 76, 34, 64, 10, Text},
    {K::ListBox, nullptr, 4092, 76, 46, 64, 82, ListStyle},
    {K::Button, "&OK", 1, 146, 7, 74, 14, DefPush},
    {K::Button, "&Cancel", 2, 146, 25, 74, 14, Push},
    {K::Button, "Delete", 10, 146, 92, 74, 14, Push},
    {K::Button, "&Rename", 11, 146, 112, 74, 14, Push},
    {K::Shade, nullptr, NoControlId, 147, 56, 72, 22, 0},
    {K::Static, "Free Space", NoControlId, 149, 57, 40, 8, Text},
    {K::Static, "0 KB", 12, 149, 66, 68, 9, Field},
    {K::Static, "0 KB", 13, 98, 9, 42, 10, Field},
    {K::Shade, nullptr, 14, 4, 5, 137, 15, 0},
    {K::Shade, nullptr, 15, 4, 20, 137, 13, 0},
    {K::Shade, nullptr, 16, 4, 33, 137, 12, 0},
};

// Uses the same set of control ids as FileOpenControls, so an id means the same control in both
// dialogs; keep the two in step. The row order differs, though: here the lists and buttons come
// before the name field in the tab order.
constexpr TControlTemplate FileSaveControls[] = {
    {K::ListBox, nullptr, 4093, 5, 47, 65, 82, ListStyle},
    {K::ListBox, nullptr, 4092, 76, 47, 65, 82, ListStyle},
    {K::Button, "&OK", 1, 146, 8, 74, 14, DefPush},
    {K::Button, "&Cancel", 2, 146, 26, 74, 14, Push},
    {K::Button, "Delete", 10, 146, 93, 74, 14, Push},
    {K::Button, "&Rename", 11, 146, 113, 74, 14, Push},
    {K::Shade, nullptr, NoControlId, 147, 57, 72, 22, 0},
    {K::Static, "Free Disk", NoControlId, 151, 58, 40, 8, Text},
    {K::Static, "0 KB", 12, 149, 67, 68, 9, Field},
    {K::Static, "File&name:", NoControlId, 7, 9, 36, 10, Text},
    {K::Edit, nullptr, 4095, 43, 6, 54, 12, EditStyle},
    {K::Static, "Directory:", NoControlId, 7, 22, 36, 10, Text},
    {K::Static, nullptr, 4094, 43, 22, 97, 10, Field},
    {K::Static, "&Files:", NoControlId, 7, 34, 64, 10, Text},
    {K::Static, "&Directories:", NoControlId, 77, 34, 64, 10, Text},
    {K::Static, "0 KB", 13, 99, 9, 42, 10, Field},
    {K::Shade, nullptr, 14, 5, 5, 137, 15, 0},
    {K::Shade, nullptr, 15, 5, 20, 137, 13, 0},
    {K::Shade, nullptr, 16, 5, 33, 137, 12, 0},
};

// The prompt is 4091 and the field 4090, as in ValueBoxControls, so the two boxes can be filled
// and read through the same ids.
constexpr TControlTemplate InputBoxControls[] = {
    {K::Static, nullptr, 4091, 7, 7, 101, 10, Field},
    {K::Edit, nullptr, 4090, 7, 20, 101, 13, EditStyle},
    {K::Button, "OK", 1, 25, 47, 28, 20, DefPush},
    {K::Button, "Cancel", 2, 62, 47, 28, 20, Push},
    {K::Shade, nullptr, 4093, 2, 3, 111, 35, 0},
};

// A number asked for (a gain, a level, a length): its prompt, with the
// range, beside a short field; caption and prompt are set at run time.
constexpr TControlTemplate ValueBoxControls[] = {
    {K::Static, nullptr, 4091, 7, 9, 152, 10, Field},
    {K::Edit, nullptr, 4090, 162, 7, 34, 12, EditStyle},
    {K::Button, "OK", 1, 56, 37, 40, 14, DefPush},
    {K::Button, "Cancel", 2, 106, 37, 40, 14, Push},
    {K::Shade, nullptr, 4093, 2, 3, 198, 24, 0},
};

// The document window's format bar: a shade giving the bar's height, the
// holder of the waveform display, and four read-only format boxes.
constexpr TControlTemplate FormatBarControls[] = {
    {K::Shade, nullptr, 101, 0, 0, 132, 16, CS::Hidden},
    {K::Static, nullptr, 100, 0, 15, 132, 35, 0},
    // Wide enough for "32 float".
    {K::ComboBox, "Bits", 300, 2, 2, 31, 12, CS::Disabled},
    {K::ComboBox, "Frequency", 301, 35, 2, 41, 12, CS::Disabled},
    {K::ComboBox, "Channels", 302, 78, 2, 36, 12, CS::Disabled},
    {K::ComboBox, "Mode", 303, 116, 2, 13, 12, CS::Disabled},
};

// The transport bar along the frame's bottom edge: sample and time fields
// of the selection or play position, the length, and six player buttons.
// Stop and pause show drawn squares and bars, which need no symbol font.
constexpr unsigned Button = CS::PushButton;
constexpr TControlTemplate TransportBarControls[] = {
    // Wide enough for ten-digit sample numbers ("2 147 483 647") and times of hours ("27:03:11.548").
    {K::Static, "Samples", NoControlId, 3, 3, 29, 11, Text},
    {K::Static, "Times", NoControlId, 139, 3, 22, 9, Text},
    {K::Shade, nullptr, 103, 1, 1, 133, 14, 0},
    {K::Shade, nullptr, 103, 136, 1, 123, 14, 0},
    {K::Button, "l<", 500, 333, 1, 13, 13, Button},
    {K::Button, ">", 300, 381, 1, 19, 13, Button},
    {K::Button, ">>", 303, 401, 1, 14, 13, Button},
    {K::Button, "\u25A0", 301, 347, 1, 13, 13, Button},
    {K::Shade, nullptr, 103, 261, 1, 71, 14, 0},
    {K::Static, "Size", NoControlId, 264, 3, 18, 9, Text},
    {K::Static, "Start", 200, 36, 3, 46, 10, Field},
    {K::Static, "End", 201, 84, 3, 46, 10, Field},
    {K::Static, "Start", 202, 163, 3, 46, 10, Field},
    {K::Static, "End", 203, 211, 3, 46, 10, Field},
    {K::Static, "Start", 204, 283, 3, 45, 10, Field},
    {K::Button, "\u275A\u275A", 304, 361, 1, 19, 13, Button},
    {K::Button, ">l", 501, 416, 1, 13, 13, Button},
    // The selection's length, in samples and as a time.
    {K::Shade, nullptr, 103, 431, 1, 133, 14, 0},
    {K::Static, "Length", NoControlId, 434, 3, 25, 9, Text},
    {K::Static, "Length", 205, 461, 3, 46, 10, Field},
    {K::Static, "Length", 206, 509, 3, 53, 10, Field},
};

// The about box: name and version are filled in at run time.
constexpr TControlTemplate AboutControls[] = {
    {K::Static, nullptr, 200, 10, 10, 140, 10, CS::Center | CS::NoPrefix},
    {K::Static, nullptr, 201, 10, 24, 140, 10, CS::Center | CS::NoPrefix},
    {K::Static, "A sound editor for RIFF WAVE files.", NoControlId, 10, 38, 140, 10, CS::Center},
    {K::Static, "Free software under the GNU GPL,", NoControlId, 10, 52, 140, 10, CS::Center},
    {K::Static, "version 3 or later; no warranty.", NoControlId, 10, 62, 140, 10, CS::Center},
    {K::Button, "OK", 1, 55, 78, 50, 14, DefPush},
};

// The choice of the output device: a list of device names, the default last.
constexpr TControlTemplate DeviceControls[] = {
    {K::Shade, nullptr, 102, 4, 4, 172, 34, 0},
    {K::Static, "Please select a device driver", NoControlId, 10, 8, 160, 10, Text},
    {K::ComboBox, nullptr, 10, 10, 20, 160, 12, CS::VScroll | CS::TabStop},
    {K::Button, "OK", 1, 34, 43, 50, 14, DefPush},
    {K::Button, "Cancel", 2, 96, 43, 50, 14, Push},
};

// Edit > Select Range: a start, and an end or a length, as sample frames or
// times, with the forms the transport bar shows.
constexpr TControlTemplate SelectRangeControls[] = {
    {K::Static, "&Start:", NoControlId, 8, 9, 34, 10, Text},
    {K::Edit, nullptr, 10, 44, 7, 76, 12, EditStyle},
    {K::Static, "&Up to:", NoControlId, 8, 25, 34, 10, Text},
    {K::Edit, nullptr, 11, 44, 23, 76, 12, EditStyle},
    {K::Static, "&Length:", NoControlId, 8, 41, 34, 10, Text},
    {K::Edit, nullptr, 12, 44, 39, 76, 12, EditStyle},
    {K::Static, "Frames (22 050) or a time (1:02.500).", 13, 8, 57, 150, 10, Text},
    {K::Button, "OK", 1, 34, 74, 40, 14, DefPush},
    {K::Button, "Cancel", 2, 84, 74, 40, 14, Push},
    {K::Shade, nullptr, 14, 2, 3, 156, 66, 0},
};

constexpr TDialogTemplate Templates[] = {
    {DLG::FormatBar, nullptr, 0, 0, 127, 51, 0, "Helv", 8, FormatBarControls},
    {DLG::FileOpen, "File Open", 20, 22, 226, 129, FileDialogStyle, "Helv", 8, FileOpenControls},
    {DLG::FileSave, "File Save", 20, 21, 226, 130, FileDialogStyle, "Helv", 8, FileSaveControls},
    {DLG::InputBox, nullptr, 20, 22, 115, 76, DS::Caption | DS::SysMenu | DS::ModalFrame, "Helv", 8,
     InputBoxControls},
    {DLG::ValueBox, nullptr, 40, 40, 202, 56, DS::Caption | DS::SysMenu | DS::ModalFrame, "Helv", 8,
     ValueBoxControls},
    {DLG::TransportBar, nullptr, 42, 38, 566, 15, 0, "Arial", 8, TransportBarControls},
    {DLG::About, "About Sonival", 40, 40, 160, 98, DS::Caption | DS::SysMenu | DS::ModalFrame, "Helv", 8,
     AboutControls},
    {DLG::Device, "WaveForm Device Drivers", 40, 40, 180, 61, DS::Caption | DS::SysMenu | DS::ModalFrame, "Helv", 8,
     DeviceControls},
    {DLG::SelectRange, "Select Range", 40, 40, 160, 94, DS::Caption | DS::SysMenu | DS::ModalFrame, "Helv", 8,
     SelectRangeControls},
};

} // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// deleted.
const TDialogTemplate* DialogTemplate(int id)
{
    // The reference matters: with a copy per step, the address returned would be that of a loop
    // variable that is already gone.
    for (const TDialogTemplate& dialog : Templates)
        if (dialog.id == id)
            return &dialog;
    // A number without a row, such as 103, ends here, so a caller with a number that isn't fixed
    // has to test for null.
    return nullptr;
}
