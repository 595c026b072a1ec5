#pragma once

// Command numbers shared by the menu, the accelerators and the transport bar.
namespace CM {
constexpr int FileNew = 24329;
constexpr int FileOpen = 24330;
constexpr int FileClose = 100;
constexpr int FileSave = 24333;
constexpr int FileSaveAs = 24334;
constexpr int Exit = 24340;

constexpr int EditCut = 24320;
constexpr int EditCopy = 24321;
constexpr int EditPaste = 24322;
constexpr int EditDelete = 24323;
constexpr int EditSilence = 24324;
constexpr int EditUndo = 24325;
constexpr int EditRedo = 24326;
constexpr int SelectAll = 202;
constexpr int EmptyClipboard = 201;

// TransportBarControls writes 300, 301, 303 and 304, and also 500 and 501 below, as plain literals
// for its button ids. Changing one of these values means changing it there too.
constexpr int Play = 300;
constexpr int Stop = 301;
constexpr int FastForward = 303;
constexpr int Pause = 304;
constexpr int AlternateRead = 305;
constexpr int SelectDriver = 306;
// Space: Stop while playing, else Play.
constexpr int PlayStop = 307;

constexpr int Record = 400;
constexpr int Beginning = 500;
constexpr int End = 501;
constexpr int ZoomIn = 600;
constexpr int ZoomOut = 601;
constexpr int NormalScale = 700;
constexpr int ScaleToFit = 701;
constexpr int Redisplay = 2004;

// Markers and regions.
constexpr int AddMarker = 1100;
constexpr int MarkerList = 1101;
constexpr int PreviousMarker = 1102;
constexpr int NextMarker = 1103;
constexpr int SaveRegions = 1104;

// Process: shaping the sound, and the settings of edits' joins.
constexpr int FadeIn = 1200;
constexpr int FadeOut = 1201;
constexpr int Gain = 1202;
constexpr int Normalize = 1203;
constexpr int Crossfade = 1204;
constexpr int SnapToZero = 1205;
constexpr int SpliceFade = 1206;

constexpr int Cascade = 24337;
constexpr int TileHorizontal = 800;
constexpr int Tile = 24336;
constexpr int ArrangeIcons = 24335;

constexpr int HelpIndex = 900;
constexpr int About = 901;
constexpr int UsingHelp = 903;

constexpr int ScrollLineRight = 2000;
constexpr int ScrollLineLeft = 2001;
constexpr int ScrollPageRight = 2002;
constexpr int ScrollPageLeft = 2003;

// The selection taken to the start or the end, and typed in.
constexpr int SelectToStart = 1300;
constexpr int SelectToEnd = 1301;
constexpr int SelectRange = 1302;

// Regions made in the editor, and taking a marker or region away.
constexpr int AddRegion = 1150;
constexpr int RemoveMarker = 1151;

// The Window menu's "More Windows…", past the nine documents it lists.
constexpr int MoreWindows = 1152;
} // namespace CM
