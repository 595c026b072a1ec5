#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMdiSubWindow>
#include <QPointer>

#include "foundation/TApplicationBase.h"
#include "foundation/TError.h"
#include "foundation/TTime.h"
#include "platform/gui/TCommandTarget.h"
#include "platform/TWaveFormat.h"
#include "wave/TMarker.h"

struct TEditStep;
class QAction;
class QComboBox;
class QDialog;
class QMenu;
class QMenuBar;
class TRiffWaveDisplayEdit;
class TRiffWaveEdit;
class TRiffWavePlayer;
class TMarkerLane;
class TMarkerList;
class TInputDialog;

// The document window: one wave document shown and edited, with its format
// bar across the top, the waveform display below it and its own player.
// The primary document plays and saves; its secondary view is what the
// display shows and the edit commands change.
class QTimer;

class TWaveWindow : public QMdiSubWindow, public TWindowBase, public TCommandTarget {
    Q_OBJECT

public:
    // With no file name the window holds a new, empty document. A window
    // whose Status is not 0 afterwards failed (the reason has been shown)
    // and is to be discarded, not shown.
    explicit TWaveWindow(const char* fileName);
    ~TWaveWindow() override;

    TApplicationBase* Application() const override { return TheApplication; }
    const char* ClassName() const { return "TWaveWindow"; }

    // Builds the format bar and the display; called once the window is to be shown.
    void SetupWindow();
    bool HandleCommand(int command) override;
    // One tick of the frame's timer: the play marker follows the player.
    void Tick() override;
    // Puts the marker on the frame being heard now; called at the screen's rate while playing.
    void FollowTheSound();
    // Asks the save question of a modified document; a playing window is
    // stopped first and closes on the retried close.
    bool CanClose() override;

    // Runs the file dialog starting on name, the document's own file name;
    // true when it ended with OK, name then holding the chosen path.
    using TFileDialogRunner = std::function<bool(QWidget* parent, std::string& name)>;
    // The save dialog of every window, installed by the application (the
    // dialog belongs to the shell); without one Save As does nothing.
    static void SetFileDialog(TFileDialogRunner runner);
    // This window's own, in place of the shared one.
    void SetSaveAsDialog(TFileDialogRunner runner) { saveAsDialog = std::move(runner); }
    // Asks for a marker's new name, starting from its present one; true
    // when it ended with OK, name then holding the typed text.
    using TNameDialogRunner = std::function<bool(QWidget* parent, std::string& name)>;
    void SetMarkerNameDialog(TNameDialogRunner runner) { markerNameDialog = std::move(runner); }
    // Asks for the folder Save Regions writes into, starting on the document's own.
    void SetFolderDialog(TFileDialogRunner runner) { folderDialog = std::move(runner); }
    // Asks for the number a Process command needs (command: CM::Gain,
    // CM::Normalize or CM::SpliceFade), starting from text; true when it
    // ended with OK, text then holding what was typed.
    using TValueDialogRunner = std::function<bool(QWidget* parent, int command, std::string& text)>;
    void SetValueDialog(TValueDialogRunner runner) { valueDialog = std::move(runner); }
    // The dialog the Process command asks with, text in its field.
    static std::unique_ptr<TInputDialog> MakeValueDialog(QWidget* parent, int command, std::string& text);
    // The settings of edits' joins for both of the document's objects.
    void SetEditSettings(bool snapToZero, int spliceFadeMs);
    // 1 when the document was saved, else 0.
    int SaveTo(const std::string& name, bool closing);
    // A new empty document of the same format and name takes the old one's
    // place; edited: it replaces what an edit emptied, so it is unsaved.
    // stepName: the edit that emptied the document, which Undo takes back.
    void ReplaceDocument(bool edited = true, const char* stepName = nullptr);
    // After Undo (back) or Redo: the display follows the step, the selection is the step's.
    void FollowStep(const TEditStep& step, bool back);
    // "UndoMemory" in bytes: 0 (no limit) when absent or not a number of KB.
    std::uint64_t UndoMemoryLimit() const;
    // Enables and checks the items of the main window's menus; run as each menu opens.
    void MenuSelect();
    bool IsSaveDeclined() const { return saveDeclined; }
    // The title as the window shows it: the file's name, after "*" while
    // the document has unsaved changes.
    QString ShownTitle() const;
    // The document's file with its folder, shown as the title bar's tip.
    const QString& FullPath() const { return fullPath; }

    // The markers after every command: the display, the lane and the list
    // show the document's markers as they stand.
    void FollowMarkers();
    // Selects frames first … last (a place when they are one), the view
    // scrolled to show them.
    void GoTo(std::int32_t first, std::int32_t last);
    // "Marker n" (or prefix n), n one more than the highest such name in use.
    static std::string NextMarkerName(const std::vector<TMarker>& markers, const std::string& prefix = "Marker ");
    TMarkerLane* Lane() const { return lane; }
    // The list of markers, once Markers... has shown it.
    TMarkerList* MarkerList() const;

    TRiffWaveDisplayEdit* Display() const { return display; }
    TRiffWaveEdit* Document() const { return document.get(); }
    TRiffWavePlayer* Player() const { return player.get(); }
    TRiffWaveEdit* View() const { return view.get(); }

    // The frame and its transport bar reach the document and the display
    // only through these.
    void NewDocument();
    void ActivateDisplay();
    // What the display tells: the selection, the document's length, the play
    // position. The window keeps them and gives them to every display it
    // makes, so they hold across a rebuilt display or a replaced document.
    using TSelectionShown = std::function<void(const TTime& start, const TTime& end)>;
    using TLengthShown = std::function<void(std::int32_t total)>;
    using TPositionShown = std::function<void(const TTime& time)>;
    void SetDisplayNotify(TSelectionShown selection, TLengthShown length, TPositionShown position);
    bool HasDocument() const { return document != nullptr; }
    std::int32_t TimeToSample(const TTime& time) const;
    TTime SampleToTime(std::int32_t sample) const;

    // Shows the new format; a change of channels rebuilds the display.
    void FormatChanged(const TWaveFormat& newFormat, const TWaveFormat& previous);

    QComboBox* FormatBox(int id) const;
    QDialog* FormatBar() const { return formatBar; }
    const TTime& FastForwardInterval() const { return fastForwardInterval; }
    const TTime& FastForwardWidth() const { return fastForwardWidth; }
    const TTime& AutoRewindInterval() const { return autoRewindInterval; }
    const std::string& RecorderCommand() const { return recorderCommand; }
    bool OverWrite() const { return overwrite; }
    int DeviceId() const { return deviceId; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The selection is a place (a click), with no sample in it.
    bool SelectionIsEmpty() const;
    // Silence or delete the selection, or replace a document the edit would empty.
    void RemoveSelection(const char* stepName, const std::function<void()>& edit);
    // Play (fast = false) and Fast Forward.
    void StartPlaying(bool fast);
    void PauseOrResume();
    // Stops the player and rewinds when playing ended at the end of the document or selection.
    void StopPlaying();
    void Beginning();
    void End();
    // Makes the display of the view, told what the window was asked to tell.
    void MakeDisplay();
    void OpenDeviceAhead();
    // The channels box: "Mono", "Stereo", or the count and whether the
    // device plays every channel or a down-mix to stereo; the box grows to
    // show that whole.
    void ShowChannels(const TWaveFormat& format);
    // Tells the window of the document's changes of format and name.
    void WireDocument();
    // Edits wait while the document plays or is being saved.
    bool EditBlocked() const;
    void ConnectMenus();
    QMenuBar* MenuBar() const;
    QAction* MenuItem(int command) const;
    void EnableItem(int command, bool enabled) const;
    // Unchecks the other items of the command's menu.
    void CheckAlone(int command) const;
    void CheckItem(int command) const;
    void PostClose();
    // The title: the file's own name, with the place of the modified mark.
    void ShowName(const std::string& fileName);
    // The mark follows the document: set by edits, gone after a save or an
    // undo back to the saved state.
    void ShowModified();
    // The commands themselves; HandleCommand runs one and shows the mark.
    bool RunCommand(int command);
    // The commands that take more than a line or two.
    void UndoOrRedo(bool back);
    void CutSelection();
    void PasteClipboard();
    void AskAndSaveAs();
    void SetScale(int command);
    void PlayOrStop();
    void Zoom(bool in);
    void LayOut();
    // Markers change while nothing is being saved, playing or not.
    bool MarkerEditBlocked() const;
    // A step that changed markers and no sample.
    static bool ChangesMarkersOnly(const TEditStep& step);
    void AddMarkerHere();
    // The selection becomes a region, "Region n".
    void AddRegionHere();
    // The marker picked in the lane (regions too, or markers only), or 0.
    std::uint32_t PickedMarker(bool regions) const;
    void JumpToMarker(bool next);
    void PickMarker(std::uint32_t id);
    void RenameMarker(std::uint32_t id);
    void MoveMarkerTo(std::uint32_t id, std::int32_t to);
    void ShowMarkerList();
    void SaveRegions();
    // Whether a save may go over what is at name, asking first as needed:
    // before a write-protected file always, before another regular file
    // when ask says so. What is no regular file the save itself refuses.
    bool MayReplace(const std::string& name, bool ask);
    // Saves through save, showing the progress of a long one with Cancel; its answer.
    bool SaveWithProgress(const std::string& name, const std::function<bool()>& save);
    // Process: a shaping edit of the view, then the display reads its frames again.
    void Shape(bool needsSelection, const std::function<bool()>& edit);
    void AskGain();
    void AskNormalize();
    // Asks for a number of lower … upper, rounded to decimals; false when
    // cancelled or not such a number (told).
    bool AskNumber(int command, std::string& text, double lower, double upper, int decimals, double& value);
    // The settings saved and given to every open document.
    void ChangeEditSettings(bool snapToZero, int spliceFadeMs);
    void AskSpliceFade();
    // The display and player go before the documents they read.
    void CloseDocument();

    TError errorReporter;
    QWidget* client = nullptr;
    QDialog* formatBar = nullptr;
    QWidget* barShade = nullptr;
    int channelsBoxWidth = -1; // as the bar was built
    int modeBoxLeft = -1;
    QWidget* displayHolder = nullptr;
    class TTimeRuler* ruler = nullptr;
    TMarkerLane* lane = nullptr;
    QPointer<TMarkerList> markerList;
    TNameDialogRunner markerNameDialog;
    TFileDialogRunner folderDialog;
    TValueDialogRunner valueDialog;
    // What the Gain and Normalize dialogs last took, offered again.
    std::string gainText = "0.0";
    std::string peakText = "-1.0";
    // The window owns both objects of its document; the view goes first.
    std::unique_ptr<TRiffWaveEdit> document;
    std::unique_ptr<TRiffWavePlayer> player;
    int deviceId = -1;
    std::unique_ptr<TRiffWaveEdit> view;
    TRiffWaveDisplayEdit* display = nullptr;
    TSelectionShown selectionShown;
    TLengthShown lengthShown;
    TPositionShown positionShown;
    bool playing = false;
    QTimer* markerTimer = nullptr;
    TTime fastForwardInterval;
    TTime fastForwardWidth;
    TTime autoRewindInterval;
    bool overwrite = false;
    bool saveDeclined = false;
    std::string recorderCommand;
    TFileDialogRunner saveAsDialog;
    QString fullPath;
    QMenuBar* connectedBar = nullptr;
    std::vector<QMetaObject::Connection> menuConnections;

    // The selection taken from where it is to the document's start or end.
    void SelectTo(bool end);
    // Edit > Select Range: asks for a start and an end or a length.
    void AskSelectRange();
};
