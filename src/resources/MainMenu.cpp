/*
 * Holds the menu bar, the marker lane's right-click menu and the accelerators as constant tables,
 * and hands them out as spans. Two key sets exist: where their keys differ, a popup has a classic
 * and a "Standard" item list, and the other lists serve both menu bars. The accelerators are built
 * the same way, from a shared table joined at compile time with a small table for each set.
 * Shortcut text and accelerator rows are separate data that nothing here ties together, so a
 * changed key has to be edited in both places. The spans point into static storage, so they stay
 * valid for the whole run and callers own nothing.
 */
#include "resources/MainMenu.h"

#include <array>

#include <QtCore/qnamespace.h>

#include "resources/Commands.h"

namespace {

// The classic set shows no key for New and Open, because there Ctrl+N runs Normal Scale and Ctrl+O
// runs Zoom Out. A separator row has no text and command 0, so code that walks the items must test
// MF::Separator before it reads the text.
constexpr TMenuItemResource FileItems[] = {
    {"&New", CM::FileNew, 0},
    {"&Open...", CM::FileOpen, 0},
    {"&Close", CM::FileClose, MF::Greyed},
    {"&Save", CM::FileSave, MF::Greyed},
    {"Save &as...", CM::FileSaveAs, MF::Greyed},
    {"Save &Regions...", CM::SaveRegions, MF::Greyed},
    {nullptr, 0, MF::Separator},
    {"E&xit Sonival", CM::Exit, 0},
};

// Cut, Copy, Paste and Select All show Shift+Del, Ctrl+Ins, Shift+Ins and Alt+A here. Ctrl+V and
// Ctrl+A belong to other commands in ClassicKeys.
constexpr TMenuItemResource EditItems[] = {
    {"&Undo\tCtrl+Z", CM::EditUndo, MF::Greyed},
    {"&Redo\tCtrl+Y", CM::EditRedo, MF::Greyed},
    {nullptr, 0, MF::Separator},
    {"Cu&t\tShift+Del", CM::EditCut, 0},
    {"&Copy\tCtrl+Ins", CM::EditCopy, 0},
    {"&Paste\tShift+Ins", CM::EditPaste, 0},
    {"&Delete\tDel", CM::EditDelete, 0},
    {"&Silence\tCtrl+Del", CM::EditSilence, 0},
    {"Select &All\tAlt+A", CM::SelectAll, 0},
    {"Select Ra&nge...", CM::SelectRange, 0},
    {nullptr, 0, MF::Separator},
    {"Add &Marker\tM", CM::AddMarker, 0},
    {"Add Re&gion\tShift+M", CM::AddRegion, 0},
    {"Remo&ve Marker", CM::RemoveMarker, 0},
    {"Mar&kers...", CM::MarkerList, 0},
    {nullptr, 0, MF::Separator},
    {"&Empty Clipboard", CM::EmptyClipboard, 0},
};

// Row for row the same commands and flags as FileItems, with only the shortcut text different. An
// item added to one list has to go into the other too, or it is missing under one key set.
constexpr TMenuItemResource StandardFileItems[] = {
    {"&New\tCtrl+N", CM::FileNew, 0},
    {"&Open...\tCtrl+O", CM::FileOpen, 0},
    {"&Close", CM::FileClose, MF::Greyed},
    {"&Save\tCtrl+S", CM::FileSave, MF::Greyed},
    {"Save &as...", CM::FileSaveAs, MF::Greyed},
    {"Save &Regions...", CM::SaveRegions, MF::Greyed},
    {nullptr, 0, MF::Separator},
    {"E&xit Sonival", CM::Exit, 0},
};

// Differs from EditItems only in the keys shown for Cut, Copy, Paste and Select All. The keys
// shown there still work in this set, since their rows are in SharedKeys.
constexpr TMenuItemResource StandardEditItems[] = {
    {"&Undo\tCtrl+Z", CM::EditUndo, MF::Greyed},
    {"&Redo\tCtrl+Y", CM::EditRedo, MF::Greyed},
    {nullptr, 0, MF::Separator},
    {"Cu&t\tCtrl+X", CM::EditCut, 0},
    {"&Copy\tCtrl+C", CM::EditCopy, 0},
    {"&Paste\tCtrl+V", CM::EditPaste, 0},
    {"&Delete\tDel", CM::EditDelete, 0},
    {"&Silence\tCtrl+Del", CM::EditSilence, 0},
    {"Select &All\tCtrl+A", CM::SelectAll, 0},
    {"Select Ra&nge...", CM::SelectRange, 0},
    {nullptr, 0, MF::Separator},
    {"Add &Marker\tM", CM::AddMarker, 0},
    {"Add Re&gion\tShift+M", CM::AddRegion, 0},
    {"Remo&ve Marker", CM::RemoveMarker, 0},
    {"Mar&kers...", CM::MarkerList, 0},
    {nullptr, 0, MF::Separator},
    {"&Empty Clipboard", CM::EmptyClipboard, 0},
};

// The same in both key sets: no key is free for them in both.
constexpr TMenuItemResource ProcessItems[] = {
    {"Fade &In", CM::FadeIn, 0},
    {"Fade &Out", CM::FadeOut, 0},
    {"&Gain...", CM::Gain, 0},
    {"&Normalize...", CM::Normalize, 0},
    {"&Crossfade", CM::Crossfade, 0},
    {nullptr, 0, MF::Separator},
    {"&Snap to Zero Crossings", CM::SnapToZero, 0},
    {"Splice &Fade...", CM::SpliceFade, 0},
};

// Both menu bars use this list, so its keys must have their rows in SharedKeys. Stop carries two
// flags at once, 2 | 4 = 6, so flags are tested bit by bit and not compared as a whole.
constexpr TMenuItemResource PlayerItems[] = {
    {"&Play\tCtrl+P", CM::Play, 0},
    {"&Pa&use\tCtrl+U", CM::Pause, MF::Greyed},
    {"S&top\tCtrl+T", CM::Stop, MF::Greyed | MF::Checked},
    {"Fast For&ward\tCtrl+W", CM::FastForward, 0},
    {nullptr, 0, MF::Separator},
    {"Select Driver", CM::SelectDriver, 0},
};

constexpr TMenuItemResource RecorderItems[] = {
    {"&Record\tCtrl+R", CM::Record, 0},
};

// Home and End run Beginning and End as well, through SharedKeys. The marker keys need Ctrl, as
// Left and Right alone scroll by a line.
constexpr TMenuItemResource PositionItems[] = {
    {"&Beginning\tCtrl+B", CM::Beginning, 0},
    {"&End\tCtrl+E", CM::End, 0},
    {nullptr, 0, MF::Separator},
    {"&Previous Marker\tCtrl+Left", CM::PreviousMarker, 0},
    {"&Next Marker\tCtrl+Right", CM::NextMarker, 0},
};

constexpr TMenuItemResource ZoomItems[] = {
    {"Zoom &In\tCtrl+I", CM::ZoomIn, 0},
    {"Zoom &Out\tCtrl+O", CM::ZoomOut, MF::Greyed},
};

// Ctrl+O opens a file in this set, so Zoom Out moves to Ctrl+Shift+I, beside Zoom In on Ctrl+I.
constexpr TMenuItemResource StandardZoomItems[] = {
    {"Zoom &In\tCtrl+I", CM::ZoomIn, 0},
    {"Zoom &Out\tCtrl+Shift+I", CM::ZoomOut, MF::Greyed},
};

constexpr TMenuItemResource StandardDisplayItems[] = {
    {"&Normal Scale\tCtrl+Shift+N", CM::NormalScale, MF::Checked},
    {"Sc&ale To Fit\tCtrl+Shift+A", CM::ScaleToFit, 0},
    {"&Redisp&lay\tCtrl+L", CM::Redisplay, 0},
};

constexpr TMenuItemResource DisplayItems[] = {
    {"&Normal Scale\tCtrl+N", CM::NormalScale, MF::Checked},
    {"Sc&ale To Fit\tCtrl+A", CM::ScaleToFit, 0},
    {"&Redisp&lay\tCtrl+L", CM::Redisplay, 0},
};

constexpr TMenuItemResource WindowItems[] = {
    {"&Cascade", CM::Cascade, 0},
    {"Tile &Horizontal", CM::TileHorizontal, 0},
    {"&Tile", CM::Tile, 0},
    {"&Arrange Icons", CM::ArrangeIcons, 0},
};

constexpr TMenuItemResource HelpItems[] = {
    {"&Index\tF1", CM::HelpIndex, 0},
    {"&About...", CM::About, 0},
    {"&Using help", CM::UsingHelp, 0},
    {nullptr, 0, MF::Separator},
};

// The popups stand in the same order as in StandardMenu, so an index means the same popup in
// either set: Zoom is at 6 in both. Only File and Help come without MF::Greyed.
constexpr TMenuPopupResource Menu[] = {
    {"&File", 0, FileItems},
    {"&Edit", MF::Greyed, EditItems},
    {"Pro&cess", MF::Greyed, ProcessItems},
    {"&Player", MF::Greyed, PlayerItems},
    {"&Recorder", MF::Greyed, RecorderItems},
    {"P&osition", MF::Greyed, PositionItems},
    {"&Zoom", MF::Greyed, ZoomItems},
    {"&Display", MF::Greyed, DisplayItems},
    {"Window", MF::Greyed, WindowItems},
    {"&Help", MF::RightEdge, HelpItems},
};

constexpr TMenuPopupResource StandardMenu[] = {
    {"&File", 0, StandardFileItems},
    {"&Edit", MF::Greyed, StandardEditItems},
    {"Pro&cess", MF::Greyed, ProcessItems},
    {"&Player", MF::Greyed, PlayerItems},
    {"&Recorder", MF::Greyed, RecorderItems},
    {"P&osition", MF::Greyed, PositionItems},
    {"&Zoom", MF::Greyed, StandardZoomItems},
    {"&Display", MF::Greyed, StandardDisplayItems},
    {"Window", MF::Greyed, WindowItems},
    {"&Help", MF::RightEdge, HelpItems},
};

// Plain int copies, so that Ctrl | Shift gives an int for the modifiers field and not Qt's own
// flags type.
constexpr int Ctrl = Qt::ControlModifier;
constexpr int Shift = Qt::ShiftModifier;
constexpr int Alt = Qt::AltModifier;

// Every key a menu shows, in both sets, and the desktop's keys that the
// classic table leaves free.
constexpr TAcceleratorResource SharedKeys[] = {
    {Qt::Key_F1, 0, false, CM::HelpIndex},
    {Qt::Key_Z, Ctrl, true, CM::EditUndo},
    {Qt::Key_Y, Ctrl, true, CM::EditRedo},
    {Qt::Key_Z, Ctrl | Shift, true, CM::EditRedo},
    {Qt::Key_Insert, Ctrl, false, CM::EditCopy},
    {Qt::Key_Insert, Shift, false, CM::EditPaste},
    {Qt::Key_Delete, Shift, false, CM::EditCut},
    {Qt::Key_Delete, 0, false, CM::EditDelete},
    {Qt::Key_Delete, Ctrl, false, CM::EditSilence},
    {Qt::Key_A, Alt, true, CM::SelectAll},
    {Qt::Key_X, Ctrl, true, CM::EditCut},
    {Qt::Key_C, Ctrl, true, CM::EditCopy},
    {Qt::Key_S, Ctrl, true, CM::FileSave},
    {Qt::Key_P, Ctrl, true, CM::Play},
    {Qt::Key_U, Ctrl, true, CM::Pause},
    {Qt::Key_T, Ctrl, true, CM::Stop},
    {Qt::Key_Space, 0, false, CM::PlayStop},
    {Qt::Key_R, Ctrl, true, CM::Record},
    {Qt::Key_B, Ctrl, true, CM::Beginning},
    {Qt::Key_E, Ctrl, true, CM::End},
    {Qt::Key_Home, 0, false, CM::Beginning},
    {Qt::Key_End, 0, false, CM::End},
    {Qt::Key_W, Ctrl, true, CM::FastForward},
    {Qt::Key_I, Ctrl, true, CM::ZoomIn},
    {Qt::Key_L, Ctrl, true, CM::Redisplay},
    {Qt::Key_Right, 0, false, CM::ScrollLineRight},
    {Qt::Key_Left, 0, false, CM::ScrollLineLeft},
    {Qt::Key_PageDown, 0, false, CM::ScrollPageRight},
    {Qt::Key_PageUp, 0, false, CM::ScrollPageLeft},
    {Qt::Key_M, 0, true, CM::AddMarker},
    {Qt::Key_Left, Ctrl, false, CM::PreviousMarker},
    {Qt::Key_Right, Ctrl, false, CM::NextMarker},
    {Qt::Key_Home, Shift, false, CM::SelectToStart},
    {Qt::Key_End, Shift, false, CM::SelectToEnd},
    {Qt::Key_M, Shift, true, CM::AddRegion},
};

// These four combinations mean something else in StandardKeys, so they must stay out of
// SharedKeys, or a joined table would hold the same key twice with two commands.
constexpr TAcceleratorResource ClassicKeys[] = {
    {Qt::Key_V, Ctrl, true, CM::AlternateRead},
    {Qt::Key_O, Ctrl, true, CM::ZoomOut},
    {Qt::Key_N, Ctrl, true, CM::NormalScale},
    {Qt::Key_A, Ctrl, true, CM::ScaleToFit},
};

constexpr TAcceleratorResource StandardKeys[] = {
    {Qt::Key_V, Ctrl, true, CM::EditPaste},
    {Qt::Key_O, Ctrl, true, CM::FileOpen},
    {Qt::Key_N, Ctrl, true, CM::FileNew},
    {Qt::Key_A, Ctrl, true, CM::SelectAll},
    {Qt::Key_V, Ctrl | Shift, true, CM::AlternateRead},
    {Qt::Key_I, Ctrl | Shift, true, CM::ZoomOut},
    {Qt::Key_N, Ctrl | Shift, true, CM::NormalScale},
    {Qt::Key_A, Ctrl | Shift, true, CM::ScaleToFit},
};

// Taking the arrays by reference lets the compiler deduce both lengths, so a row added to a table
// needs no count changed. Rows are copied as they are, with no check for duplicate keys.
template <std::size_t A, std::size_t B>
constexpr std::array<TAcceleratorResource, A + B> Join(const TAcceleratorResource (&a)[A],
                                                       const TAcceleratorResource (&b)[B])
{
    std::array<TAcceleratorResource, A + B> joined{};
    for (std::size_t i = 0; i < A; ++i)
        joined[i] = a[i];
    // The second table starts right after the first: with the 35 shared rows, b[0] lands in
    // joined[35].
    for (std::size_t i = 0; i < B; ++i)
        joined[A + i] = b[i];
    return joined;
}

// 35 shared and 4 classic rows make 39; the standard table has 35 + 8 = 43.
constexpr auto Accelerators = Join(SharedKeys, ClassicKeys);
constexpr auto StandardAccelerators = Join(SharedKeys, StandardKeys);

// The marker lane's own menu, on a right click over a marker or a region.
constexpr TMenuItemResource LaneItems[] = {
    {"Remo&ve Marker", CM::RemoveMarker, 0},
};

} // namespace

std::span<const TMenuItemResource> LaneMenuResource()
{
    return LaneItems;
}

// Ask for the menu and the accelerators with the same key set. With a standard menu and classic
// accelerators, Open would show Ctrl+O while that key zooms out.
std::span<const TMenuPopupResource> MainMenuResource(TKeySet keys)
{
    if (keys == TKeySet::Standard)
        return StandardMenu;
    return Menu;
}

std::span<const TAcceleratorResource> AcceleratorResource(TKeySet keys)
{
    if (keys == TKeySet::Standard)
        return StandardAccelerators;
    return Accelerators;
}
