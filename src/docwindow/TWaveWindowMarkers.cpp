// The document window's markers: adding, picking, renaming, moving and
// jumping, the list of markers, and saving the regions as files of their own.
#include "docwindow/TWaveWindow.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include <QFileDialog>
#include <QFileInfo>
#include <QString>

#include "display/TMarkerLane.h"
#include "display/TRiffWaveDisplayEdit.h"
#include "docwindow/RegionFiles.h"
#include "docwindow/TMarkerList.h"
#include "foundation/TError.h"
#include "platform/FileServices.h"
#include "platform/TMessageBox.h"
#include "platform/gui/TInputDialog.h"
#include "playback/TRiffWavePlayer.h"
#include "resources/DialogTemplates.h"
#include "resources/StringTable.h"
#include "wave/TEditHistory.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// The box opens by the marker (near: a screen point), its caption and prompt whole.
bool AskMarkerName(QWidget* parent, std::string& name, QPoint near)
{
    const char* caption = LoadMessageString(203);
    const char* prompt = LoadMessageString(204);
    TInputDialog box(parent, caption ? caption : "", FormatMessage(prompt ? prompt : "%s", name, {}, {}, 300), name,
                     255, DLG::InputBox);
    box.WidenToShow();
    box.PlaceAt(near);
    return box.Execute() == ID::Ok;
}

// folder goes in as the place where the dialog starts and comes out as the choice. A cancelled
// dialog returns an empty string, which gives false and leaves folder as it was.
bool AskFolder(QWidget* parent, std::string& folder)
{
    const char* caption = LoadMessageString(205);
    const QString chosen = QFileDialog::getExistingDirectory(parent, QString::fromUtf8(caption ? caption : ""),
                                                             QString::fromStdString(folder));
    if (chosen.isEmpty())
        return false;
    folder = chosen.toStdString();
    return true;
}

// The pointer returned leads into the vector passed in, so it holds only while that vector is
// unchanged. Callers copy what they need from it before they run a dialog or move the display.
// Null when no marker has the id.
const TMarker* FindMarker(const std::vector<TMarker>& markers, std::uint32_t id)
{
    for (const TMarker& m : markers)
        if (m.Id == id)
            return &m;
    return nullptr;
}

} // namespace

std::string TWaveWindow::NextMarkerName(const std::vector<TMarker>& markers, const std::string& prefix)
{
    // Gaps are not filled: with "Marker 1", "Marker 5" and "Marker x" the highest is 5 and the new
    // name is "Marker 6". With no matching name the result ends in 1.
    std::uint64_t highest = 0;
    for (const TMarker& m : markers) {
        // The name must go on after the prefix by one to nine characters. The lower bound keeps a
        // bare prefix out, as all_of is true for an empty string and stoull would throw on it; the
        // upper bound keeps stoull within its range, so a name with a longer number is passed
        // over.
        if (m.Name.size() <= prefix.size() || m.Name.size() > prefix.size() + 9 || m.Name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = m.Name.substr(prefix.size());
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            highest = std::max<std::uint64_t>(highest, std::stoull(digits));
    }
    return prefix + std::to_string(highest + 1);
}

bool TWaveWindow::ChangesMarkersOnly(const TEditStep& step)
{
    return step.marksOnly;
}

TMarkerList* TWaveWindow::MarkerList() const
{
    return markerList.data();
}

bool TWaveWindow::MarkerEditBlocked() const
{
    // Playing does not count here. After a false answer callers may use display and view without
    // testing them again.
    return !display || !view || display->IsBusy();
}

void TWaveWindow::FollowMarkers()
{
    // A drag in the lane shows its own until it ends.
    if (!display || !view || (lane && lane->IsDragging()))
        return;
    // The lane and the list are refreshed when SetMarkers answers true. The list is filled from
    // the display's copy, so both show the same markers.
    if (display->SetMarkers(view->Markers())) {
        if (lane)
            lane->update();
        if (markerList)
            markerList->Fill(display->Markers(), *view);
    }
}

void TWaveWindow::GoTo(std::int32_t first, std::int32_t last)
{
    if (!display || !view)
        return;
    const TTime start = view->SampleToTime(first);
    display->ScrollToShow(start);
    display->SetSelection(start, view->SampleToTime(last));
    display->SetPosition(start);
}

void TWaveWindow::AddMarkerHere()
{
    // An empty document is turned away here because the clamp below would otherwise get an upper
    // bound of -1, under its lower bound of 0.
    if (MarkerEditBlocked() || view->NumberOfSamples() == 0)
        return;
    // The selection's start is the place when nothing plays. It gives way to the frame being heard
    // during play or fast forward, and to the display's position during a pause.
    std::int64_t at = view->TimeToSample(display->GetSelectionStart());
    if (player && (player->IsPlaying() || player->IsFastForwarding()))
        at = player->HeardPosition();
    else if (player && player->IsPaused())
        at = view->TimeToSample(display->GetPosition());
    // A place after the last frame (End) marks the last frame.
    at = std::clamp<std::int64_t>(at, 0, std::int64_t{view->NumberOfSamples()} - 1);
    view->AddMarker(NextMarkerName(view->Markers()), static_cast<std::int32_t>(at));
}

void TWaveWindow::AddRegionHere()
{
    if (MarkerEditBlocked() || view->NumberOfSamples() == 0 || SelectionIsEmpty())
        return;
    const std::int64_t last = std::int64_t{view->NumberOfSamples()} - 1;
    const auto first = static_cast<std::int32_t>(std::clamp<std::int64_t>(view->TimeToSample(display->GetSelectionStart()), 0, last));
    // The lower bound is first, not 0, so the region cannot end before it starts. In a document of
    // 1000 frames a selection from 900 to 1000 becomes the region 900 … 999.
    const auto end = static_cast<std::int32_t>(std::clamp<std::int64_t>(view->TimeToSample(display->GetSelectionEnd()), first, last));
    view->AddRegion(NextMarkerName(view->Markers(), "Region "), first, end);
}

std::uint32_t TWaveWindow::PickedMarker(bool regions) const
{
    const std::uint32_t id = lane ? lane->Selected() : 0;
    // The lane's pick is looked up again among the display's markers, so an id whose marker has
    // gone counts as no pick.
    const TMarker* found = id && display ? FindMarker(display->Markers(), id) : nullptr;
    return found && (regions || !found->IsRegion()) ? id : 0;
}

void TWaveWindow::JumpToMarker(bool next)
{
    if (!display || !view)
        return;
    const std::vector<TMarker>& markers = display->Markers();
    const bool sounding = player && (player->IsPlaying() || player->IsFastForwarding());
    const std::int64_t here = sounding ? player->HeardPosition() : view->TimeToSample(display->GetSelectionStart());
    const TMarker* target = nullptr;
    if (next) {
        // Strictly greater, so a jump from a marker at 500 leaves it instead of finding it again.
        // The first hit in list order is taken, which is the nearest marker as long as the list is
        // in order of Start; the backward search relies on the same order.
        const auto found = std::find_if(markers.begin(), markers.end(), [&](const TMarker& m) { return m.Start > here; });
        target = found == markers.end() ? nullptr : &*found;
    } else {
        const auto found = std::find_if(markers.rbegin(), markers.rend(), [&](const TMarker& m) { return m.Start < here; });
        target = found == markers.rend() ? nullptr : &*found;
    }
    if (!target)
        return;
    // Copied because target points into the display's own list, and GoTo works on that display
    // before the id is used.
    const TMarker marker = *target;
    // A region is jumped to as a place, its first frame; PickMarker is what selects a region
    // whole.
    GoTo(marker.Start, marker.Start);
    if (lane)
        lane->Select(marker.Id);
}

void TWaveWindow::PickMarker(std::uint32_t id)
{
    const TMarker* found = display ? FindMarker(display->Markers(), id) : nullptr;
    if (!found)
        return;
    const TMarker marker = *found;
    GoTo(marker.Start, marker.IsRegion() ? marker.Last() : marker.Start);
    if (lane)
        lane->Select(marker.Id);
}

void TWaveWindow::RenameMarker(std::uint32_t id)
{
    const TMarker* found = display ? FindMarker(display->Markers(), id) : nullptr;
    if (MarkerEditBlocked() || !found)
        return;
    // Kept as a copy: once the dialog has run, found may point to a marker that no longer exists.
    const std::string old = found->Name;
    std::string name = old;
    // Just below the marker's place in the lane.
    const QPoint near = lane ? lane->mapToGlobal(QPoint(lane->XOf(found->Start), lane->height()))
                             : mapToGlobal(rect().center());
    const TNameDialogRunner ask = markerNameDialog ? markerNameDialog : TNameDialogRunner([near](QWidget* parent, std::string& text) {
        return AskMarkerName(parent, text, near);
    });
    if (!ask(this, name))
        return;
    // Trimming serves this test alone. A name with blanks around it is stored as typed, and a name
    // of nothing but blanks is refused with a warning that quotes the old one.
    if (QString::fromStdString(name).trimmed().isEmpty()) {
        errorReporter.Warning(151, old);
        return;
    }
    // The dialog handed on events: the marker may have gone meanwhile, and
    // then there is nothing to rename.
    if (name != old && !MarkerEditBlocked())
        (void)view->RenameMarker(id, name);
    ShowModified();
    FollowMarkers();
}

void TWaveWindow::MoveMarkerTo(std::uint32_t id, std::int32_t to)
{
    if (!MarkerEditBlocked() && view->MoveMarker(id, to)) {
        // FollowMarkers has to come before PickMarker, which reads the marker's place from the
        // display's list and would otherwise select the old one.
        ShowModified();
        FollowMarkers();
        // A marker dragged stays picked, at its new place.
        PickMarker(id);
        return;
    }
    FollowMarkers();
}

void TWaveWindow::ShowMarkerList()
{
    if (!display || !view)
        return;
    // The list is made once and then reused. It is a child of this window, so the handler's this
    // outlives it, and the QPointer turns null if the list is destroyed earlier.
    if (!markerList) {
        markerList = new TMarkerList(this);
        markerList->SetJumpHandler([this](std::uint32_t id) { PickMarker(id); });
    }
    markerList->setWindowTitle(QString::fromUtf8(LoadMessageString(206)) + " - " + ShownTitle());
    markerList->Fill(display->Markers(), *view);
    markerList->show();
    markerList->raise();
}

void TWaveWindow::SaveRegions()
{
    // A paused player does not stand in the way, while one that is playing does.
    if (!display || !document || display->IsBusy() || (player && !player->IsIdle() && !player->IsPaused()))
        return;
    const std::vector<TMarker> markers = document->Markers();
    const bool regions = std::any_of(markers.begin(), markers.end(), [](const TMarker& m) { return m.IsRegion(); });
    const std::vector<TRegionPiece> pieces = RegionPieces(markers, document->NumberOfSamples());
    const std::string own = document->FileName();
    if (pieces.empty()) {
        errorReporter.Warning(150, own.empty() ? ShownTitle().toStdString() : own);
        return;
    }
    std::string folder = own.empty() ? CurrentFolder() : DirectoryOf(own);
    // The conditional yields a temporary, even when folderDialog is set, and binding it to the
    // const reference keeps it alive to the end of the method.
    const TFileDialogRunner& ask = folderDialog ? folderDialog : TFileDialogRunner(AskFolder);
    if (!ask(this, folder))
        return;
    if (folder.empty() || !QFileInfo(QString::fromStdString(folder)).isDir()) {
        errorReporter.Warning(153, folder);
        return;
    }
    // Taken before the slash is added, so the closing message shows the folder as it was chosen.
    const std::string shown = folder;
    if (folder.back() != '/')
        folder += '/';
    // names[i] belongs to pieces[i]; the loop below depends on the two lists running in step.
    const std::vector<std::string> names = RegionFileNames(pieces, regions);
    QPointer<TWaveWindow> alive(this);
    // While the display is busy MarkerEditBlocked answers true, so markers stay as they are during
    // the events that a long save lets through.
    display->BeginBusy();
    int saved = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string path = folder + names[i];
        // The document's own file stays as it is: its regions are not written over it.
        if (!own.empty() && SamePath(path, own)) {
            errorReporter.Warning(154, path);
            continue;
        }
        // Declining one file skips that piece and the loop goes on with the next.
        if (!MayReplace(path, true))
            continue;
        const TRegionPiece piece = pieces[i];
        if (SaveWithProgress(path, [&] { return document->SaveRange(path, piece.first, piece.last); }))
            ++saved;
        // The save may have handed on events that closed the window. alive is tested first because
        // display and document are members of the window and cannot be read once it is gone.
        if (!alive || !display || !document)
            return;
    }
    display->EndBusy();
    // Skipped, declined and failed pieces still count in the total: with five pieces, one declined
    // and one failed, it reports 3 and 5.
    errorReporter.Information(152, saved, MB::Ok, static_cast<int>(pieces.size()), shown);
}
