#include "docwindow/TWaveWindow.h"

#include <cstdio>
#include <unordered_map>

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

#include "audio/TWaveOutput.h"
#include "clipboard/TClipboard.h"
#include "display/TRiffWaveDisplayEdit.h"
#include "display/TMarkerLane.h"
#include "display/TTimeRuler.h"
#include "docwindow/RecorderStart.h"
#include "docwindow/TDeviceDialog.h"
#include "docwindow/TMenuItems.h"
#include "docwindow/TSaveProgressDialog.h"
#include "foundation/Profile.h"
#include "foundation/PumpMessages.h"
#include "platform/FileServices.h"
#include "platform/TMessageBox.h"
#include "platform/gui/ProgramStarter.h"
#include "platform/gui/TDialogBuilder.h"
#include "playback/TRiffWavePlayer.h"
#include "resources/Commands.h"
#include "resources/StringTable.h"
#include "wave/TRiffWaveEdit.h"

namespace {

constexpr int BitsBox = 300;
constexpr int RateBox = 301;
constexpr int ChannelsBox = 302;
constexpr int ModeBox = 303;
constexpr int BarShade = 101;
constexpr int DisplayHolder = 100;

// The close retried once the player has stopped or the display's scan has ended.
const QEvent::Type RetryCloseEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

TWaveWindow::TFileDialogRunner& SharedFileDialog()
{
    static TWaveWindow::TFileDialogRunner runner;
    return runner;
}

// An interval setting: its milliseconds key is read first, and a thousand
// milliseconds or more carry into the seconds.
TTime ReadInterval(const char* secondsKey, const char* millisecondsKey, std::int16_t milliseconds)
{
    const std::int16_t ms = ReadProfileInt("TWaveWindow", millisecondsKey, milliseconds, 0, 32767);
    const std::int16_t s = ReadProfileInt("TWaveWindow", secondsKey, 0, 0, 32767);
    return TTime(s, ms * 1000);
}

// Shows the entry whose text begins with text, or the text itself.
void ShowInBox(QComboBox* box, const QString& text)
{
    if (!box)
        return;
    box->setCurrentIndex(-1);
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i).startsWith(text)) {
            box->setCurrentIndex(i);
            break;
        }
    }
    if (box->currentIndex() < 0)
        box->setEditText(text);
    if (box->lineEdit())
        box->lineEdit()->setCursorPosition(0);
}

QString EntryText(QComboBox* box, int index)
{
    return box && index >= 0 && index < box->count() ? box->itemText(index) : QString();
}

} // namespace

TWaveWindow::TWaveWindow(const char* fileName) : errorReporter(this)
{
    setAttribute(Qt::WA_DeleteOnClose);
    ShowName(fileName ? fileName : "");
    document = std::make_unique<TRiffWaveEdit>(fileName && *fileName ? fileName : nullptr, this, true);
    player = std::make_unique<TRiffWavePlayer>(*document, this);
    view = std::make_unique<TRiffWaveEdit>(*document);
    // Fewer channels than the clipboard holds: the user chooses a mix or the first ones.
    document->SetAskBeforeMixing(true);
    overwrite = ReadProfileInt(ClassName(), "OverWrite", 0, 0, 1) != 0;
    const bool failed =
        document->GetErrorNumber() != 0 || view->GetErrorNumber() != 0 || player->GetErrorNumber() != 0;
    Status = failed ? 2 : 0;
}

TWaveWindow::~TWaveWindow()
{
    CloseDocument();
}

void TWaveWindow::CloseDocument()
{
    delete display;
    display = nullptr;
    player.reset();
    // The samples live on in their sources while others still use them.
    if (document)
        document->Close();
    view.reset();
    document.reset();
}

QComboBox* TWaveWindow::FormatBox(int id) const
{
    return formatBar ? DialogItemAs<QComboBox>(formatBar, id) : nullptr;
}

void TWaveWindow::SetupWindow()
{
    ShowName(document->FileName());
    client = new QWidget;
    setWidget(client);
    client->installEventFilter(this);

    formatBar = new QDialog(client, Qt::Widget);
    BuildDialog(*formatBar, *DialogTemplate(DLG::FormatBar));
    // A child of the window, not a dialog of its own, and as large as the window.
    formatBar->setParent(client, Qt::Widget);
    formatBar->setMinimumSize(0, 0);
    formatBar->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    formatBar->move(0, 0);
    formatBar->show();
    barShade = DialogItem(formatBar, BarShade);
    for (int id = BitsBox; id <= ModeBox; ++id) {
        if (QComboBox* box = FormatBox(id)) {
            // Read-only fields: the text, with no drop-down button beside it.
            box->setEditable(true);
            box->lineEdit()->setMaxLength(40);
            box->setStyleSheet("QComboBox::drop-down { width: 0px; border: none; } QComboBox { padding-right: 0px; }");
        }
    }
    const struct {
        int box, first, last;
    } entries[] = {{BitsBox, 1000, 1001}, {BitsBox, 1010, 1011}, {RateBox, 1002, 1005},
                   {ChannelsBox, 1006, 1007}, {ModeBox, 1008, 1009}};
    for (const auto& e : entries)
        for (int number = e.first; number <= e.last; ++number)
            FormatBox(e.box)->addItem(QString::fromUtf8(LoadMessageString(number)));
    FormatBox(ModeBox)->setCurrentIndex(0);
    // The window never gets smaller than the format bar.
    client->setMinimumSize(formatBar->size());

    displayHolder = DialogItem(formatBar, DisplayHolder);
    MakeDisplay();

    fastForwardInterval = ReadInterval("FFSampleIntSec", "FFSampleIntMSec", 300);
    fastForwardWidth = ReadInterval("FFSampleWidSec", "FFSampleWidMSec", 100);
    autoRewindInterval = ReadInterval("AutoRewindIntervalSec", "AutoRewindIntervalMSec", 100);
    recorderCommand = ReadProfileString(ClassName(), "RecorderApplication", DefaultRecorder());
    document->History()->SetLimit(UndoMemoryLimit());

    FormatChanged(view->Format(), view->Format());
    WireDocument();
    connect(this, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates before, Qt::WindowStates now) {
        if ((now & Qt::WindowActive) && !(before & Qt::WindowActive) && display) {
            display->setFocus();
            display->Activated();
            if (display->FirstPictureShown())
                OpenDeviceAhead();
        }
    });
    // The marker moves with every frame the screen shows while the sound plays.
    markerTimer = new QTimer(this);
    markerTimer->setTimerType(Qt::PreciseTimer);
    const qreal refresh = screen() ? screen()->refreshRate() : 60;
    markerTimer->setInterval(std::max(4, static_cast<int>(1000 / std::max<qreal>(refresh, 1))));
    connect(markerTimer, &QTimer::timeout, this, &TWaveWindow::FollowTheSound);
    LayOut();
}

void TWaveWindow::MakeDisplay()
{
    const std::int16_t cutoff = ReadProfileInt(ClassName(), "CutoffFrequency", 200, 0, 32767);
    display = new TRiffWaveDisplayEdit(displayHolder, view.get(), cutoff);
    display->SetupWindow();
    display->SetScaleMode(ReadProfileInt(ClassName(), "ScaleToFit", 1, 0, 32767) != 0 ? 1 : 0);
    display->SetFirstPictureShown([this] {
        if (windowState() & Qt::WindowActive)
            OpenDeviceAhead();
    });
    display->show();
    if (!ruler)
        ruler = new TTimeRuler(displayHolder);
    ruler->Follow(display);
    ruler->show();
    display->SetSelectionNotify(selectionShown);
    display->SetLengthNotify(lengthShown);
    display->SetPositionNotify(positionShown);
    if (!lane) {
        lane = new TMarkerLane(displayHolder);
        lane->SetPickHandler([this](std::uint32_t id) { PickMarker(id); });
        lane->SetRenameHandler([this](std::uint32_t id) { RenameMarker(id); });
        lane->SetMoveHandler([this](std::uint32_t id, std::int32_t to) { MoveMarkerTo(id, to); });
        lane->SetCommandHandler([this](int command) { HandleCommand(command); });
    }
    lane->Follow(display);
    lane->show();
    FollowMarkers();
}

void TWaveWindow::WireDocument()
{
    document->SetFormatChangedHandler(
        [this](const TWaveFormat& newFormat, const TWaveFormat& previous) { FormatChanged(newFormat, previous); });
    document->SetNameChangedHandler([this](const std::string& fileName) { ShowName(fileName); });
}

void TWaveWindow::OpenDeviceAhead()
{
    // The device opens while nothing waits for it, so Play sounds at once;
    // not before the first picture, which it would only slow down.
    if (player && player->IsIdle())
        player->OpenAhead(deviceId);
}

void TWaveWindow::LayOut()
{
    if (!client || !formatBar)
        return;
    const int w = client->width();
    const int h = client->height();
    if (!displayHolder) {
        InternalFailure(2, "TWaveWindow::WMSize()");
        return;
    }
    const int barHeight = barShade ? barShade->height() : 0;
    displayHolder->setGeometry(0, barHeight, w, std::max(0, h - barHeight));
    // The time ruler runs along the top of the display.
    const int rulerHeight = ruler ? std::min(ruler->PreferredHeight(), std::max(0, h - barHeight)) : 0;
    if (ruler)
        ruler->setGeometry(0, 0, w, rulerHeight);
    // The marker lane under it.
    const int laneHeight = lane ? std::min(lane->PreferredHeight(), std::max(0, h - barHeight - rulerHeight)) : 0;
    if (lane)
        lane->setGeometry(0, rulerHeight, w, laneHeight);
    const int top = rulerHeight + laneHeight;
    if (display)
        display->setGeometry(0, top, w, std::max(0, h - barHeight - top));
    formatBar->setGeometry(0, 0, w, h);
}

bool TWaveWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == client && event->type() == QEvent::Resize)
        LayOut();
    return QMdiSubWindow::eventFilter(watched, event);
}

void TWaveWindow::FormatChanged(const TWaveFormat& newFormat, const TWaveFormat& previous)
{
    if (!formatBar)
        return;
    // Entries: 8, 16 and 24 bits, then 32-bit float.
    const int bits = newFormat.IsFloat() ? 3 : std::clamp(newFormat.wBitsPerSample / 8 - 1, 0, 2);
    ShowInBox(FormatBox(BitsBox), EntryText(FormatBox(BitsBox), bits));
    // A rate without its own entry shows itself in kHz: a 48 kHz file is
    // not said to be 44.1 kHz.
    const int rate = static_cast<int>(newFormat.nSamplesPerSec / 11025) - 1;
    if (rate >= 0 && rate < FormatBox(RateBox)->count() && newFormat.nSamplesPerSec % 11025 == 0) {
        ShowInBox(FormatBox(RateBox), EntryText(FormatBox(RateBox), rate));
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "%g kHz", newFormat.nSamplesPerSec / 1000.0);
        ShowInBox(FormatBox(RateBox), QString::fromUtf8(text));
    }
    ShowChannels(newFormat);
    if (newFormat.nChannels == previous.nChannels || !display)
        return;

    // One pane per channel: the display is made again, in the scale it had.
    if (display->hasFocus())
        setFocus();
    const std::int16_t scaleMode = display->GetScaleMode();
    display->deleteLater();
    display->hide();
    display = nullptr;
    MakeDisplay();
    display->SetScaleMode(scaleMode);
    PumpMessages(1);
    LayOut();
}

void TWaveWindow::ShowChannels(const TWaveFormat& format)
{
    QComboBox* box = FormatBox(ChannelsBox);
    QComboBox* mode = FormatBox(ModeBox);
    if (!box || !mode)
        return;
    if (channelsBoxWidth < 0) {
        channelsBoxWidth = box->width();
        modeBoxLeft = mode->x();
    }
    QString text;
    if (format.nChannels <= 2) {
        text = EntryText(box, std::clamp(format.nChannels - 1, 0, 1));
    } else {
        const int number = TRiffWavePlayer::PlaysAllChannels(format, deviceId) ? 1014 : 1015;
        text = QString::fromUtf8(LoadMessageString(number)).replace("%s", QString::number(format.nChannels));
    }
    // Room for the text and the box's own frame.
    const int wanted = box->fontMetrics().horizontalAdvance(text) + box->height() / 2 + 8;
    const int width = format.nChannels <= 2 ? channelsBoxWidth : std::max(channelsBoxWidth, wanted);
    box->resize(width, box->height());
    mode->move(modeBoxLeft + width - channelsBoxWidth, mode->y());
    ShowInBox(box, text);
}

void TWaveWindow::ShowName(const std::string& fileName)
{
    const QFileInfo file(QString::fromStdString(fileName));
    fullPath = fileName.empty() ? QString() : file.absoluteFilePath();
    // "[*]" is where the mark goes; one in the name itself stands doubled.
    QString name = file.fileName();
    name.replace("[*]", "[*][*]");
    setWindowTitle("[*]" + name);
    ShowModified();
}

void TWaveWindow::ShowModified()
{
    setWindowModified(document && document->IsModified());
}

QString TWaveWindow::ShownTitle() const
{
    QString title = windowTitle().mid(3);
    title.replace("[*][*]", "[*]");
    return (isWindowModified() ? "*" : "") + title;
}

bool TWaveWindow::EditBlocked() const
{
    // A save pumps messages between its blocks, so an accelerator could
    // otherwise change the document while it is being written.
    return playing || !display || display->IsBusy() || (player && !player->IsIdle());
}

bool TWaveWindow::SelectionIsEmpty() const
{
    return display->GetSelectionStart() == display->GetSelectionEnd();
}

void TWaveWindow::RemoveSelection(const char* stepName, const std::function<void()>& edit)
{
    // A click selects a place, not a sample: nothing to remove or silence.
    if (EditBlocked() || SelectionIsEmpty())
        return;
    // Nothing would be left: an empty document of the same format and name instead.
    if (view->SelectionCoversAll())
        ReplaceDocument(true, stepName);
    else
        edit();
}

std::uint64_t TWaveWindow::UndoMemoryLimit() const
{
    const std::string text = ReadProfileString(ClassName(), "UndoMemory", "");
    std::uint64_t kb = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || kb > (std::uint64_t{1} << 40))
            return 0;
        kb = kb * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return kb * 1024;
}

void TWaveWindow::FollowStep(const TEditStep& step, bool back)
{
    // Undo puts the removed positions back in place of the inserted ones;
    // redo the other way. A step of the markers alone moved no frame.
    if (!ChangesMarkersOnly(step))
        display->Replaced(step.at, back ? step.inserted : step.removed, back ? step.removed : step.inserted);
    // Done again, a removal leaves the place where the removed frames were,
    // as it did the first time: no range over the frames that moved in.
    if (!back && step.inserted == 0 && step.removed > 0)
        view->SetSelection(view->SampleToTime(step.at), view->SampleToTime(step.at));
    display->SetSelection(view->SampleToTime(view->SelectionStart()), view->SampleToTime(view->SelectionEnd()));
}

bool TWaveWindow::HandleCommand(int command)
{
    const bool handled = RunCommand(command);
    ShowModified();
    FollowMarkers();
    return handled;
}

bool TWaveWindow::RunCommand(int command)
{
    if (!display || !view || !document)
        return false;
    using THandler = void (*)(TWaveWindow&, int);
    static const std::unordered_map<int, THandler> handlers = {
        {CM::EditUndo, [](TWaveWindow& w, int) { w.UndoOrRedo(true); }},
        {CM::EditRedo, [](TWaveWindow& w, int) { w.UndoOrRedo(false); }},
        {CM::EditSilence,
         [](TWaveWindow& w, int) {
             w.RemoveSelection("Silence", [&w] {
                 w.view->Silence();
                 w.display->Silenced();
             });
         }},
        {CM::EditCut, [](TWaveWindow& w, int) { w.CutSelection(); }},
        {CM::EditCopy,
         [](TWaveWindow& w, int) {
             const TTime start = w.display->GetSelectionStart(), end = w.display->GetSelectionEnd();
             w.view->CopyToClipboard();
             // Snapping to zero crossings may have moved the edges: show and tell them.
             if (w.display->GetSelectionStart() != start || w.display->GetSelectionEnd() != end)
                 w.display->SetSelection(w.display->GetSelectionStart(), w.display->GetSelectionEnd());
         }},
        {CM::EditDelete,
         [](TWaveWindow& w, int) {
             // A marker picked in the lane goes, not the samples under it; a
             // picked region has selected its frames, and they go as any selection.
             if (const std::uint32_t marker = w.PickedMarker(false)) {
                 // The marker was picked from the document's own list just now.
                 if (!w.MarkerEditBlocked())
                     (void)w.view->RemoveMarker(marker);
                 return;
             }
             w.RemoveSelection("Delete", [&w] {
                 w.view->DeleteSelection();
                 w.display->Deleted();
             });
         }},
        {CM::EditPaste, [](TWaveWindow& w, int) { w.PasteClipboard(); }},
        {CM::SelectAll,
         [](TWaveWindow& w, int) { w.display->SelectAll(); }},
        {CM::EmptyClipboard, [](TWaveWindow& w, int) { w.view->ReleaseClipboard(); }},
        {CM::FileSave, [](TWaveWindow& w, int) { w.SaveTo(w.document->FileName(), false); }},
        {CM::FileSaveAs, [](TWaveWindow& w, int) { w.AskAndSaveAs(); }},
        {CM::NormalScale, [](TWaveWindow& w, int c) { w.SetScale(c); }},
        {CM::ScaleToFit, [](TWaveWindow& w, int c) { w.SetScale(c); }},
        {CM::Redisplay, [](TWaveWindow& w, int) { w.display->DocumentChanged(); }},
        {CM::Play, [](TWaveWindow& w, int) { w.StartPlaying(false); }},
        {CM::PlayStop, [](TWaveWindow& w, int) { w.PlayOrStop(); }},
        {CM::FastForward, [](TWaveWindow& w, int) { w.StartPlaying(true); }},
        {CM::Pause, [](TWaveWindow& w, int) { w.PauseOrResume(); }},
        {CM::Stop, [](TWaveWindow& w, int) { w.StopPlaying(); }},
        {CM::AlternateRead,
         [](TWaveWindow& w, int) { w.document->SetAlternateMode(TTime(0, 100000), TTime(0, 30000)); }},
        {CM::Beginning, [](TWaveWindow& w, int) { w.Beginning(); }},
        {CM::SelectDriver,
         [](TWaveWindow& w, int) {
             // The new device takes effect at the next start from idle.
             TDeviceDialog dialog(&w, w.deviceId);
             dialog.Execute();
             // Another device may take more channels or fewer.
             if (w.view)
                 w.ShowChannels(w.view->Format());
         }},
        {CM::Record, [](TWaveWindow& w, int) { StartRecorder(w.recorderCommand, &w); }},
        {CM::End, [](TWaveWindow& w, int) { w.End(); }},
        {CM::ZoomIn, [](TWaveWindow& w, int) { w.Zoom(true); }},
        {CM::ZoomOut, [](TWaveWindow& w, int) { w.Zoom(false); }},
        {CM::AddMarker, [](TWaveWindow& w, int) { w.AddMarkerHere(); }},
        {CM::MarkerList, [](TWaveWindow& w, int) { w.ShowMarkerList(); }},
        {CM::PreviousMarker, [](TWaveWindow& w, int) { w.JumpToMarker(false); }},
        {CM::NextMarker, [](TWaveWindow& w, int) { w.JumpToMarker(true); }},
        {CM::SaveRegions, [](TWaveWindow& w, int) { w.SaveRegions(); }},
        {CM::AddRegion, [](TWaveWindow& w, int) { w.AddRegionHere(); }},
        {CM::RemoveMarker,
         [](TWaveWindow& w, int) {
             // The marker was picked from the document's own list just now.
             if (const std::uint32_t marker = w.PickedMarker(true); marker && !w.MarkerEditBlocked())
                 (void)w.view->RemoveMarker(marker);
         }},
        {CM::FadeIn, [](TWaveWindow& w, int) { w.Shape(true, [&w] { return w.view->FadeIn(TFadeCurve::EqualPower); }); }},
        {CM::FadeOut,
         [](TWaveWindow& w, int) { w.Shape(true, [&w] { return w.view->FadeOut(TFadeCurve::EqualPower); }); }},
        {CM::Gain, [](TWaveWindow& w, int) { w.AskGain(); }},
        {CM::Normalize, [](TWaveWindow& w, int) { w.AskNormalize(); }},
        {CM::Crossfade, [](TWaveWindow& w, int) { w.Shape(true, [&w] { return w.view->Crossfade(); }); }},
        {CM::SnapToZero,
         [](TWaveWindow& w, int) { w.ChangeEditSettings(!w.view->SnapsToZero(), w.view->SpliceFade()); }},
        {CM::SpliceFade, [](TWaveWindow& w, int) { w.AskSpliceFade(); }},
        {CM::SelectToStart, [](TWaveWindow& w, int) { w.SelectTo(false); }},
        {CM::SelectToEnd, [](TWaveWindow& w, int) { w.SelectTo(true); }},
        {CM::SelectRange, [](TWaveWindow& w, int) { w.AskSelectRange(); }},
    };
    const auto found = handlers.find(command);
    if (found == handlers.end())
        return display->HandleCommand(command);
    found->second(*this, command);
    return true;
}

void TWaveWindow::UndoOrRedo(bool back)
{
    if (EditBlocked())
        return;
    if (const TEditStep* step = back ? view->Undo() : view->Redo())
        FollowStep(*step, back);
}

void TWaveWindow::CutSelection()
{
    if (EditBlocked() || SelectionIsEmpty())
        return;
    const bool coversAll = view->SelectionCoversAll();
    view->Cut();
    display->Removed();
    if (coversAll)
        ReplaceDocument();
}

void TWaveWindow::PasteClipboard()
{
    if (!TheClipboard.HasRecord() || EditBlocked())
        return;
    const bool replace = overwrite;
    if (document->Paste(replace))
        display->Pasted(replace, TheClipboard.RecordLength());
}

void TWaveWindow::AskAndSaveAs()
{
    // The dialog starts on the document's own name, never on another file.
    std::string name = document->FileName();
    const TFileDialogRunner& dialog = saveAsDialog ? saveAsDialog : SharedFileDialog();
    if (dialog && dialog(this, name))
        SaveTo(name, false);
}

void TWaveWindow::SetScale(int command)
{
    display->SetScaleMode(command == CM::ScaleToFit ? 1 : 0);
    CheckAlone(command);
}

void TWaveWindow::PlayOrStop()
{
    if (playing)
        StopPlaying();
    else
        StartPlaying(false);
}

void TWaveWindow::Zoom(bool in)
{
    // Zoom In and Zoom Out are commands, not states: neither is ever checked.
    if (in) {
        display->ZoomIn();
        if (display->IsZoomed())
            EnableItem(CM::ZoomOut, true);
    } else {
        display->ZoomOut();
        if (!display->IsZoomed())
            EnableItem(CM::ZoomOut, false);
    }
}

void TWaveWindow::SetFileDialog(TFileDialogRunner runner)
{
    SharedFileDialog() = std::move(runner);
}

int TWaveWindow::SaveTo(const std::string& name, bool closing)
{
    if (!display || !document || display->IsBusy())
        return 0;
    // Saving over the file the document was opened from or last saved as
    // keeps the old one as its backup: nothing to warn of. (One another
    // program put there since is asked about by the save itself.)
    const bool ownFileKept = !document->FileName().empty() && SamePath(name, document->FileName()) &&
                             document->FileIdentity().known && !document->DeleteOldFile();
    display->BeginBusy();
    int result = 0;
    if (MayReplace(name, !ownFileKept))
        result = SaveWithProgress(name, [&] { return document->Save(name, closing); }) ? 1 : 0;
    if (display)
        display->EndBusy();
    ShowModified();
    return result;
}

bool TWaveWindow::MayReplace(const std::string& name, bool ask)
{
    // Whoever may change the folder can replace a file they may not write,
    // and it is theirs afterwards: only when the user says so.
    if (IsWriteProtected(name))
        return errorReporter.Question(146, name, MB::YesNo) == ID::Yes;
    return !ask || KindOf(name) != TFileKind::Regular || errorReporter.Warning(100, name, MB::OkCancel) == ID::Ok;
}

bool TWaveWindow::SaveWithProgress(const std::string& name, const std::function<bool()>& save)
{
    // A cancelled save leaves the old file and the document as they were.
    TSaveProgressDialog progress(this, name, errorReporter.Caption("Saving"));
    document->SetSaveProgress([&progress](std::int64_t done, std::int64_t total) { return progress.Step(done, total); });
    QPointer<TWaveWindow> alive(this);
    const bool saved = save();
    if (alive && document)
        document->SetSaveProgress(nullptr);
    return saved;
}

namespace {

// Deletes a display once no scan of it is running up the stack: the scan
// hands on pending events, so a deletion merely deferred could come first.
void RetireAfterScan(QPointer<TRiffWaveDisplayEdit> display)
{
    QTimer::singleShot(0, [display] {
        if (display && display->IsScanning())
            RetireAfterScan(display);
        else
            delete display.data();
    });
}

} // namespace

void TWaveWindow::ReplaceDocument(bool edited, const char* stepName)
{
    if (!document || !view)
        return;
    // The old objects go once nothing up the stack can use them any more.
    auto retired = std::make_shared<std::pair<std::unique_ptr<TRiffWaveEdit>, std::unique_ptr<TRiffWaveEdit>>>(
        std::move(document), std::move(view));
    TRiffWaveEdit& old = *retired->first;
    const TWaveFormat format = old.Format();
    const std::string name = old.FileName();
    const bool hadSamples = old.NumberOfSamples() > 0;

    document = std::make_unique<TRiffWaveEdit>(nullptr, this, true);
    view = std::make_unique<TRiffWaveEdit>(*document);
    document->SetAskBeforeMixing(true);
    document->SetFormat(format);
    document->New(name.c_str());
    document->SetFileIdentity(old.FileIdentity());
    document->SetOwnFiles(old.OwnFiles());
    document->KeepLayoutOf(old); // saved over its file, the emptied document keeps that file's layout
    if (edited && (hadSamples || old.IsModified()))
        document->SetModified();
    // Undo goes on where the old document left off.
    document->TakeHistoryOf(old, stepName);
    player = std::make_unique<TRiffWavePlayer>(*document, this);

    auto closeRetired = [retired] {
        retired->first->Close();
        retired->second.reset();
        retired->first.reset();
    };
    TRiffWaveDisplayEdit* oldDisplay = display;
    const bool hadFocus = oldDisplay->hasFocus();
    if (hadFocus)
        setFocus();
    oldDisplay->hide();
    display = nullptr;
    if (oldDisplay->CanClose()) {
        // Now, before a refresh it has posted itself can start a scan.
        delete oldDisplay;
        closeRetired();
    } else {
        // Its scan is up the stack (a command from the pumped messages): it
        // goes once the scan has returned, and the old document only after it.
        connect(oldDisplay, &QObject::destroyed, closeRetired);
        RetireAfterScan(oldDisplay);
    }
    // The transport bar goes on following this window.
    MakeDisplay();
    if (hadFocus)
        display->setFocus();
    LayOut();

    WireDocument();
    ShowModified();
}

bool TWaveWindow::CanClose()
{
    // A scan or a save under way pumps messages: closing now would end the
    // document it reads or writes, so the close waits for its end.
    if (display && (!display->CanClose() || display->IsBusy())) {
        PostClose();
        return false;
    }
    if (player && !player->IsIdle() && !player->IsStopping()) {
        player->Stop();
        PostClose();
        return false;
    }
    if (!document || saveDeclined || !document->IsModified())
        return true;
    switch (errorReporter.Question(102, document->FileName(), MB::YesNoCancel)) {
    case ID::Yes:
        return SaveTo(document->FileName(), true) != 0;
    case ID::No:
        saveDeclined = true;
        return true;
    case ID::Cancel:
        return false;
    default:
        return true;
    }
}

void TWaveWindow::PostClose()
{
    QCoreApplication::postEvent(this, new QEvent(RetryCloseEvent));
}

// ---- Menus ----

QMenuBar* TWaveWindow::MenuBar() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* main = qobject_cast<QMainWindow*>(w))
            return qobject_cast<QMenuBar*>(main->menuWidget());
    }
    return nullptr;
}

void TWaveWindow::ConnectMenus()
{
    QMenuBar* bar = MenuBar();
    if (bar == connectedBar)
        return;
    for (const auto& connection : menuConnections)
        disconnect(connection);
    menuConnections.clear();
    connectedBar = bar;
    if (!bar)
        return;
    for (QAction* popupAction : bar->actions()) {
        if (QMenu* popup = popupAction->menu()) {
            menuConnections.push_back(connect(popup, &QMenu::aboutToShow, this, [this] {
                // The frame's menus serve the active document window only.
                if (!mdiArea() || mdiArea()->activeSubWindow() == this)
                    MenuSelect();
            }));
        }
    }
}

QAction* TWaveWindow::MenuItem(int command) const
{
    // The main window that built the menus knows its items by command; one
    // being torn down is no longer a menu owner and finds none.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (const auto* owner = dynamic_cast<const TMenuOwner*>(w))
            return owner->MenuItems().Find(command);
    }
    return nullptr;
}

void TWaveWindow::EnableItem(int command, bool enabled) const
{
    if (QAction* item = MenuItem(command))
        item->setEnabled(enabled);
}

void TWaveWindow::CheckItem(int command) const
{
    if (QAction* item = MenuItem(command)) {
        item->setCheckable(true);
        item->setChecked(true);
    }
}

void TWaveWindow::CheckAlone(int command) const
{
    QAction* item = MenuItem(command);
    if (!item)
        return;
    if (auto* popup = qobject_cast<QMenu*>(item->parent())) {
        for (QAction* other : popup->actions())
            other->setChecked(false);
    }
    CheckItem(command);
}

void TWaveWindow::MenuSelect()
{
    if (!display || !view || !player)
        return;
    if (EditBlocked()) {
        for (int command : {CM::EditCut, CM::EditCopy, CM::EditSilence, CM::EditDelete, CM::EditPaste, CM::Record,
                            CM::EditUndo, CM::EditRedo})
            EnableItem(command, false);
    } else {
        for (int command : {CM::EditCut, CM::EditCopy, CM::EditSilence, CM::EditDelete, CM::Record})
            EnableItem(command, true);
        // Asked each time: a record of another running program is reported here.
        const bool own = TheClipboard.IsOwnData();
        EnableItem(CM::EditPaste, own);
        EnableItem(CM::EmptyClipboard, own);
        EnableItem(CM::EditUndo, !view->UndoName().empty());
        EnableItem(CM::EditRedo, !view->RedoName().empty());
    }
    // The items name the step they would take back or do again.
    const std::string undo = view->UndoName(), redo = view->RedoName();
    if (QAction* item = MenuItem(CM::EditUndo))
        item->setText(QString::fromStdString(undo.empty() ? "&Undo" : "&Undo " + undo) + "\tCtrl+Z");
    if (QAction* item = MenuItem(CM::EditRedo))
        item->setText(QString::fromStdString(redo.empty() ? "&Redo" : "&Redo " + redo) + "\tCtrl+Y");

    if (display->IsBusy() || (!player->IsIdle() && !player->IsPaused())) {
        EnableItem(CM::FileSave, false);
        EnableItem(CM::FileSaveAs, false);
    } else {
        EnableItem(CM::FileSave, view->IsModified());
        EnableItem(CM::FileSaveAs, true);
    }

    if (player->IsPlaying())
        CheckAlone(CM::Play);
    if (player->IsIdle())
        CheckAlone(CM::Stop);
    if (player->IsFastForwarding())
        CheckAlone(CM::FastForward);
    if (player->IsPaused())
        CheckItem(CM::Pause);

    CheckAlone(display->GetScaleMode() == 0 ? CM::NormalScale : CM::ScaleToFit);
    EnableItem(CM::ZoomOut, display->IsZoomed());

    // Markers change while playing too; only a save stops them.
    const bool hasMarkers = !display->Markers().empty();
    EnableItem(CM::AddMarker, !MarkerEditBlocked() && view->NumberOfSamples() > 0);
    EnableItem(CM::MarkerList, true);
    EnableItem(CM::PreviousMarker, hasMarkers);
    EnableItem(CM::NextMarker, hasMarkers);
    EnableItem(CM::SaveRegions, hasMarkers && !display->IsBusy() && (player->IsIdle() || player->IsPaused()));
    if (PickedMarker(false))
        EnableItem(CM::EditDelete, !MarkerEditBlocked());
    EnableItem(CM::AddRegion, !MarkerEditBlocked() && !SelectionIsEmpty());
    EnableItem(CM::RemoveMarker, !MarkerEditBlocked() && PickedMarker(true) != 0);

    // Fades and the crossfade shape the selection; gain and normalize it or the whole document.
    const bool shapeable = !EditBlocked() && view->NumberOfSamples() > 0;
    for (int command : {CM::FadeIn, CM::FadeOut, CM::Crossfade})
        EnableItem(command, shapeable && !SelectionIsEmpty());
    EnableItem(CM::Gain, shapeable);
    EnableItem(CM::Normalize, shapeable);
    if (QAction* item = MenuItem(CM::SnapToZero)) {
        item->setCheckable(true);
        item->setChecked(view->SnapsToZero());
    }
    // The item tells the length in force, so it need not be opened to learn it.
    if (QAction* item = MenuItem(CM::SpliceFade)) {
        const int ms = view->SpliceFade();
        item->setText(ms > 0 ? QString("Splice &Fade (%1 ms)\u2026").arg(ms) : QString("Splice &Fade (off)\u2026"));
    }
}

bool TWaveWindow::event(QEvent* e)
{
    if (player && e->type() == TWaveOutEvent::TypeOf(MM_WOM_DONE)) {
        player->Continue(*static_cast<TWaveOutEvent*>(e));
        return true;
    }
    if (e->type() == TWaveOutEvent::TypeOf(MM_WOM_CLOSE)) {
        // Playing ended by itself or was stopped: the same as Stop, rewind included.
        StopPlaying();
        return true;
    }
    if (e->type() == TWaveOutEvent::TypeOf(MM_WOM_OPEN))
        return true;
    if (e->type() == RetryCloseEvent) {
        close();
        return true;
    }
    if (e->type() == QEvent::ToolTip) {
        // The title bar names the file; its tip tells where the file is.
        auto* help = static_cast<QHelpEvent*>(e);
        if (!fullPath.isEmpty() && (!widget() || !widget()->geometry().contains(help->pos()))) {
            QToolTip::showText(help->globalPos(), fullPath, this);
            return true;
        }
    }
    const bool handled = QMdiSubWindow::event(e);
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
        ConnectMenus();
    return handled;
}

void TWaveWindow::closeEvent(QCloseEvent* e)
{
    if (!CanClose()) {
        e->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(e);
    if (e->isAccepted())
        CloseDocument();
}

// ---- Transport ----

void TWaveWindow::StartPlaying(bool fast)
{
    if (!player || !display || !document)
        return;
    display->setFocus();
    const bool sameMode = fast ? player->IsFastForwarding() : player->IsPlaying();
    if (player->IsIdle())
        document->Seek(display->GetPosition());
    else if (sameMode)
        document->Seek(display->GetSelectionStart());
    // Playing ends at the selection's end, or at the document's without a selection.
    if (display->GetSelectionStart() == display->GetSelectionEnd())
        document->SetLimit(TTime::Unbounded);
    else
        document->SetLimit(display->GetSelectionEnd());
    if (fast)
        player->FastForward(this, fastForwardInterval, fastForwardWidth, deviceId);
    else
        player->Play(this, deviceId);
    if (fast ? player->IsFastForwarding() : player->IsPlaying()) {
        playing = true;
        markerTimer->start();
        CheckAlone(fast ? CM::FastForward : CM::Play);
        for (int command : {CM::Pause, CM::Stop, CM::FastForward})
            EnableItem(command, true);
        if (QComboBox* mode = FormatBox(ModeBox))
            mode->setCurrentIndex(fast ? 1 : 0);
    }
}

void TWaveWindow::PauseOrResume()
{
    if (!player || !display || !document)
        return;
    display->setFocus();
    if (player->IsPaused()) {
        StartPlaying(document->PlayMode() != 0);
        if (QAction* pause = MenuItem(CM::Pause))
            pause->setChecked(false);
    } else {
        player->Pause();
        if (player->IsPaused())
            CheckItem(CM::Pause);
    }
    display->SetPosition(document->SampleToTime(player->Position()));
}

void TWaveWindow::StopPlaying()
{
    if (!player || !display || !document)
        return;
    player->Stop();
    const TTime end = document->SampleToTime(static_cast<std::int32_t>(document->NumberOfSamples()));
    const TTime p = display->GetPosition();
    const TTime start = display->GetSelectionStart();
    const TTime stop = display->GetSelectionEnd();
    // A play that ran out rewinds whenever the last tick moved the marker.
    const bool rewind = (playing && player->IsIdle() && player->ReachedEnd()) || (p - end).Magnitude() < autoRewindInterval ||
                        (p - stop).Magnitude() < autoRewindInterval || (start != stop && (p < start || p > stop));
    if (rewind)
        QMetaObject::invokeMethod(this, [this] { HandleCommand(CM::Beginning); }, Qt::QueuedConnection);
    playing = false;
    if (QComboBox* mode = FormatBox(ModeBox))
        mode->setCurrentIndex(0);
    CheckAlone(CM::Stop);
    EnableItem(CM::Pause, false);
}

void TWaveWindow::Beginning()
{
    if (!display || !document)
        return;
    display->setFocus();
    const TTime start = display->GetSelectionStart();
    const TTime stop = display->GetSelectionEnd();
    if (start == stop) {
        document->Seek(TTime());
        display->SetPosition(TTime());
        document->SetLimit(TTime::Unbounded);
        display->SetSelection(TTime(), TTime());
    } else {
        document->Seek(start);
        display->SetPosition(start);
        document->SetLimit(stop);
    }
}

void TWaveWindow::End()
{
    if (!display || !document || !player)
        return;
    display->setFocus();
    if (player->IsPlaying())
        player->Stop();
    const TTime start = display->GetSelectionStart();
    const TTime stop = display->GetSelectionEnd();
    if (start == stop) {
        const TTime end = document->SampleToTime(static_cast<std::int32_t>(document->NumberOfSamples()));
        document->Seek(end);
        display->SetPosition(end);
        document->SetLimit(end);
        display->SetSelection(end, end);
    } else {
        document->Seek(stop);
        display->SetPosition(stop);
        document->SetLimit(stop);
    }
}

void TWaveWindow::Tick()
{
    if (player && display && document && (player->IsPlaying() || player->IsFastForwarding()))
        display->SetPosition(document->SampleToTime(player->HeardPosition()));
}

void TWaveWindow::FollowTheSound()
{
    if (player && display && document && (player->IsPlaying() || player->IsFastForwarding()))
        display->MoveMarker(document->SampleToTime(player->HeardPosition()));
    else if (markerTimer)
        markerTimer->stop();
}

void TWaveWindow::NewDocument()
{
    if (document)
        document->New();
}

void TWaveWindow::ActivateDisplay()
{
    if (display)
        display->Activated();
}

void TWaveWindow::SetDisplayNotify(TSelectionShown selection, TLengthShown length, TPositionShown position)
{
    selectionShown = std::move(selection);
    lengthShown = std::move(length);
    positionShown = std::move(position);
    if (!display)
        return;
    display->SetSelectionNotify(selectionShown);
    display->SetLengthNotify(lengthShown);
    display->SetPositionNotify(positionShown);
}

std::int32_t TWaveWindow::TimeToSample(const TTime& time) const
{
    return document->TimeToSample(time);
}

TTime TWaveWindow::SampleToTime(std::int32_t sample) const
{
    return document->SampleToTime(sample);
}
