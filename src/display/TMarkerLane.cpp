/*
 * Draws a strip of named markers and region bars lined up with the first pane of a followed
 * display, and turns mouse input on it into callbacks for the owner. The marker list stays with
 * the display: hit testing, labels and painting each read it afresh and map frames to lane pixels
 * through the pane's screen offset. An event filter on the pane compares a snapshot of the view
 * with the one stored by the last paint, so that the lane repaints when they differ. A drag runs
 * press, move, release: the press keeps a copy of the list, moves show altered copies through the
 * display, and the release puts the copy back before reporting the new place.
 */
#include "display/TMarkerLane.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include "display/TGraph.h"
#include "display/TRiffWaveDisplay.h"
#include "resources/MainMenu.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// How near a line the pointer must be to take it.
constexpr int kReach = 4;

// For std::lower_bound over the marker list, which must therefore be in order of Start. Markers
// with equal starts are found from the first of them.
constexpr auto StartBefore = [](const TMarker& m, std::int64_t frame) { return m.Start < frame; };

} // namespace

TMarkerLane::TMarkerLane(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

// With a font height of 15 each row takes 17 and the lane 37: names fill rows 0 to 16 and bars
// rows 18 to 34. Labels and paintEvent work out the same row height and must change together with
// this.
int TMarkerLane::PreferredHeight() const
{
    // A row of marker names over a row of region bars.
    return 2 * (QFontMetrics(font()).height() + 2) + 3;
}

// Null stops following. The pressed and selected ids belong to the old display's markers, so they
// are dropped with the switch, and a drag under way ends without a callback.
void TMarkerLane::Follow(TRiffWaveDisplay* newDisplay)
{
    if (watched)
        watched->removeEventFilter(this);
    display = newDisplay;
    watched = display ? display->GetPane(0) : nullptr;
    if (watched)
        watched->installEventFilter(this);
    pressed = 0;
    dragging = false;
    selected = 0;
    update();
}

// Whatever affects the lane's picture but changes outside it belongs in this snapshot, or a change
// to it would not bring a repaint through eventFilter. Without a pane the default value stands for
// an empty lane.
TMarkerLane::TShown TMarkerLane::Showing() const
{
    TShown now;
    if (!display || !display->GetPane(0))
        return now;
    now.start = display->GetView().start;
    now.end = display->GetView().end;
    now.selectionStart = display->GetSelectionStart();
    now.selectionEnd = display->GetSelectionEnd();
    now.paneWidth = display->GetPane(0)->width();
    now.offset = PaneOffset();
    now.markers = display->MarkersChanged();
    return now;
}

// Calls for repaints until paintEvent has stored the new snapshot; Qt merges the repeated update
// calls. The base class returns false, so the pane still handles its own event.
bool TMarkerLane::eventFilter(QObject* object, QEvent* event)
{
    // The panes repaint for every move of the play marker: the lane only
    // when what it shows has changed.
    if (object == watched && (event->type() == QEvent::Paint || event->type() == QEvent::Resize) &&
        !(Showing() == shown))
        update();
    return QWidget::eventFilter(object, event);
}

// With the pane's left edge at screen column 140 and the lane's at 100 this gives 40; it is
// negative when the pane starts further left. Add it to a pane column to get a lane column,
// subtract it for the reverse.
int TMarkerLane::PaneOffset() const
{
    const TGraph* pane = display ? display->GetPane(0) : nullptr;
    // The pane is no child of the lane: both are placed through the screen.
    return pane ? pane->mapToGlobal(QPoint(0, 0)).x() - mapToGlobal(QPoint(0, 0)).x() : 0;
}

int TMarkerLane::XOf(std::int64_t frame) const
{
    return display ? PaneOffset() + display->FrameToPaneX(frame) : 0;
}

// Id 0 stands for no marker. The result points into the display's list, so it is for immediate
// use: mousePressEvent copies the marker because the drag replaces that list.
const TMarker* TMarkerLane::Find(std::uint32_t id) const
{
    if (!display || id == 0)
        return nullptr;
    for (const TMarker& m : display->Markers())
        if (m.Id == id)
            return &m;
    return nullptr;
}

// The stored id counts only while the display's selection matches the marker's place exactly. It
// is not cleared on a mismatch, so selecting the same place again makes the marker chosen again.
std::uint32_t TMarkerLane::Selected() const
{
    const TMarker* m = Find(selected);
    TRiffWaveEdit* document = display ? display->GetDocument() : nullptr;
    if (!m || !document)
        return 0;
    // Picking a marker selects its place: once the selection moves on, so
    // does a Delete.
    const TTime start = document->SampleToTime(m->Start);
    const TTime end = m->IsRegion() ? document->SampleToTime(m->Last()) : start;
    return display->GetSelectionStart() == start && display->GetSelectionEnd() == end ? selected : 0;
}

void TMarkerLane::Select(std::uint32_t id)
{
    selected = id;
    update();
}

// Marker lines win over region bars, since a line lying over a bar could not be picked otherwise.
// The frame window is one pixel wider than the reach on both sides, and the pixel distance then
// decides.
std::uint32_t TMarkerLane::MarkerAt(int x) const
{
    if (!display || !display->GetPane(0))
        return 0;
    const std::vector<TMarker>& markers = display->Markers();
    const int offset = PaneOffset();
    const std::int64_t from = display->PaneXToFrame(x - offset - kReach - 1);
    const std::int64_t to = display->PaneXToFrame(x - offset + kReach + 1);
    std::uint32_t best = 0;
    int nearest = kReach + 1;
    for (auto it = std::lower_bound(markers.begin(), markers.end(), from, StartBefore);
         it != markers.end() && it->Start <= to; ++it) {
        if (it->IsRegion())
            continue;
        const int d = std::abs(offset + display->FrameToPaneX(it->Start) - x);
        // A distance of 4 is taken and 5 is not, as nearest starts at 5. With lines at 100 and 106
        // and the pointer at 103 both are 3 away, and the strict comparison keeps the earlier one.
        if (d < nearest) {
            nearest = d;
            best = it->Id;
        }
    }
    if (best)
        return best;
    // This scan starts at the front of the list because a region that begins far to the left may
    // still reach x. The last hit wins, which matches the painting order where later bars lie on
    // top.
    for (const TMarker& m : markers) {
        if (m.Start > to)
            break;
        if (!m.IsRegion())
            continue;
        const auto [left, right] = display->FramesToPaneColumns(m.Start, m.Last());
        if (left + offset <= x && x <= right + offset)
            best = m.Id;
    }
    return best;
}

std::vector<TMarkerLane::TLabel> TMarkerLane::Labels() const
{
    std::vector<TLabel> labels;
    const TGraph* pane = display ? display->GetPane(0) : nullptr;
    if (!pane || display->Markers().empty())
        return labels;
    const std::vector<TMarker>& markers = display->Markers();
    const QFontMetrics metrics(font());
    const int row = metrics.height() + 2;
    const auto [first, end] = display->ShownFrames();
    const int offset = PaneOffset();
    // Less than a letter and the ellipsis says nothing.
    const int least = metrics.horizontalAdvance(QStringLiteral("M\u2026"));
    // Adds a label if the name fits between left and right, shortened if need be. A right edge
    // before the left gives a negative room and so no label.
    const auto Fit = [&](std::uint32_t id, const TMarker& m, int left, int right, int top, int bottom) {
        const int room = std::min(right, width() - 3) - left;
        if (m.Name.empty() || room < least)
            return;
        const QString text = metrics.elidedText(QString::fromStdString(m.Name), Qt::ElideRight, room);
        if (text.isEmpty() || text == QStringLiteral("\u2026"))
            return;
        labels.push_back({id, QRect(left, top, metrics.horizontalAdvance(text), bottom - top), text});
    };

    // Regions' names inside their bars, up to where a later bar lies over it.
    std::vector<const TMarker*> regions;
    // The shown frames run from first up to but not including end. A region starting at 100 with
    // length 50 is out of view once first reaches 150.
    for (const TMarker& m : markers)
        if (m.IsRegion() && m.Start < end && m.Start + m.Length > first)
            regions.push_back(&m);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const auto [left, right] = display->FramesToPaneColumns(regions[i]->Start, regions[i]->Last());
        // For a bar over columns 20 to 200 with the next bar starting at 90, the limit drops from
        // 197 to 87; the name starts at 24 and has 63 pixels.
        int limit = right + offset - 3;
        for (std::size_t j = i + 1; j < regions.size(); ++j) {
            const int next = display->FramesToPaneColumns(regions[j]->Start, regions[j]->Last()).first + offset;
            if (next <= right + offset) {
                limit = std::min(limit, next - 3);
                break;
            }
        }
        // The lower bound of 3 keeps the name of a region that begins left of the lane readable at
        // the lane's edge.
        Fit(regions[i]->Id, *regions[i], std::max(left + offset + 4, 3), limit, row + 1, height() - 3);
    }

    // Markers' names right of their lines, up to the next line.
    std::vector<std::pair<int, const TMarker*>> lines;
    for (auto it = std::lower_bound(markers.begin(), markers.end(), first, StartBefore);
         it != markers.end() && it->Start < end; ++it) {
        if (it->IsRegion())
            continue;
        const int x = offset + display->FrameToPaneX(it->Start);
        // Lines in one column share it: the name of the first stands.
        if (!lines.empty() && lines.back().first == x)
            continue;
        lines.emplace_back(x, &*it);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines at 40 and 120 leave the first name columns 45 to 117. The last name may run to the
        // lane's end, where Fit still holds back 3 pixels.
        const int right = i + 1 < lines.size() ? lines[i + 1].first - 3 : width();
        // The top of 0 is also how paintEvent tells these labels from those in bars, which start
        // at row + 1.
        Fit(lines[i].second->Id, *lines[i].second, lines[i].first + 5, right, 0, row);
    }
    return labels;
}

void TMarkerLane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);
    // Stored before the early return, so that an empty lane also counts as up to date and pane
    // repaints do not keep asking for another.
    shown = Showing();
    const TGraph* pane = display ? display->GetPane(0) : nullptr;
    if (!pane || display->Markers().empty())
        return;
    const std::vector<TMarker>& markers = display->Markers();
    const QFontMetrics metrics(font());
    // Names in the top row, bars in the bottom one; lines cross both.
    const int row = metrics.height() + 2;
    const int baseline = 1 + metrics.ascent();
    const std::uint32_t chosen = Selected();
    const auto [first, end] = display->ShownFrames();
    const QColor text = palette().color(QPalette::WindowText);
    const int offset = PaneOffset();

    // Regions first, as bars under the lines; a later one lies over an earlier.
    QColor bar = TGraph::BandColor();
    bar.setAlpha(110);
    for (const TMarker& m : markers) {
        if (m.Start >= end)
            break;
        if (!m.IsRegion() || m.Start + m.Length <= first)
            continue;
        const auto [left, right] = display->FramesToPaneColumns(m.Start, m.Last());
        const QRect box(QPoint(left + offset, row + 1), QPoint(right + offset, height() - 3));
        painter.fillRect(box, bar);
        painter.setPen(m.Id == chosen ? QPen(palette().color(QPalette::Highlight), 2) : QPen(TGraph::BandColor().darker(130), 1));
        // A one-pixel pen draws a rectangle's right and bottom edges one pixel outside it. For
        // columns 10 to 19 the adjusted outline ends on 19, level with the fill.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    }

    // Then the lines: one a column, a flag at the top and the name to the
    // right where it does not meet the name before it.
    int drawn = std::numeric_limits<int>::min();
    for (auto it = std::lower_bound(markers.begin(), markers.end(), first, StartBefore);
         it != markers.end() && it->Start < end; ++it) {
        if (it->IsRegion())
            continue;
        const int x = offset + display->FrameToPaneX(it->Start);
        const bool isChosen = it->Id == chosen;
        // The chosen marker is drawn even in a column already taken, so its highlight is not
        // hidden by a neighbour sharing the pixel.
        if (x == drawn && !isChosen)
            continue;
        drawn = x;
        const QColor colour = isChosen ? palette().color(QPalette::Highlight) : TRiffWaveDisplay::MarkerColor();
        painter.fillRect(QRect(x - (isChosen ? 1 : 0), 0, isChosen ? 3 : 1, height()), colour);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPolygon(QPolygon({QPoint(x, 0), QPoint(x + 5, 0), QPoint(x, 5)}));
        painter.setBrush(Qt::NoBrush);
    }

    // The names last, each in its own room.
    painter.setPen(text);
    for (const TLabel& label : Labels()) {
        if (label.box.top() == 0)
            painter.drawText(label.box.left(), baseline, label.text);
        else
            painter.drawText(label.box, Qt::AlignLeft | Qt::AlignVCenter, label.text);
    }
}

// A press only notes what lies under the pointer; picking waits for the release, as the press may
// become a drag. On an empty spot pressed is 0, and the move and release that follow do nothing.
void TMarkerLane::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !display)
        return;
    const int x = event->position().toPoint().x();
    pressed = MarkerAt(x);
    pressX = x;
    dragging = false;
    if (const TMarker* m = Find(pressed)) {
        original = *m;
        beforeDrag = display->Markers();
    }
}

void TMarkerLane::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!pressed || !display || !(event->buttons() & Qt::LeftButton))
        return;
    const int x = event->position().toPoint().x();
    // The distance is tested only until the drag begins, so moving back near the press point
    // afterwards still moves the marker.
    if (!dragging && std::abs(x - pressX) < QApplication::startDragDistance())
        return;
    dragging = true;
    const int offset = PaneOffset();
    if (original.IsRegion()) {
        // A region moves by the distance the pointer went, whole.
        const std::int64_t delta =
            std::int64_t{display->PaneXToFrame(x - offset)} - display->PaneXToFrame(pressX - offset);
        const std::int64_t length = display->GetDocument() ? display->GetDocument()->NumberOfSamples() : 0;
        // In a document of 1000 samples a region of length 200 may start at 0 to 800, so 100 moved
        // by 900 lands on 800. The inner maximum keeps the upper bound from falling below 0, which
        // std::clamp does not allow.
        dragTo = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(original.Start + delta, 0, std::max<std::int64_t>(length - original.Length, 0)));
    } else {
        // A marker goes to the pointer's own frame, so one taken a few pixels beside its line
        // jumps under the pointer.
        dragTo = display->PaneXToFrame(x - offset);
    }
    // The panes and the lane show the marker where it would go.
    std::vector<TMarker> moved = beforeDrag;
    // Every move starts again from the list kept at the press, so steps do not add up.
    for (TMarker& m : moved)
        if (m.Id == pressed)
            m.Start = dragTo;
    display->SetMarkers(std::move(moved));
    update();
}

void TMarkerLane::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !display)
        return;
    const std::uint32_t id = pressed;
    pressed = 0;
    if (dragging) {
        dragging = false;
        // The owner moves it in the document, as one step, and shows the result.
        display->SetMarkers(beforeDrag);
        beforeDrag.clear();
        update();
        // The drag's state is cleared before the callback, which may change the markers or the
        // display. A marker dropped where it began is not reported.
        if (dragTo != original.Start && onMove)
            onMove(id, dragTo);
        return;
    }
    if (id) {
        selected = id;
        update();
        if (onPick)
            onPick(id);
    }
}

// Qt sends a double click in place of the second press, after the first click has already picked
// the marker. With pressed at 0 the closing release does not pick again.
void TMarkerLane::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !display)
        return;
    pressed = 0;
    dragging = false;
    const std::uint32_t id = MarkerAt(event->position().toPoint().x());
    if (id && onRename)
        onRename(id);
}

void TMarkerLane::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    if (!display || dragging)
        return;
    const std::uint32_t id = MarkerAt(event->pos().x());
    if (!id)
        return;
    // The menu's items act on the picked marker: the one clicked becomes it.
    pressed = 0;
    selected = id;
    update();
    if (onPick)
        onPick(id);
    // Built at the first use and kept as a child of the lane. popup returns at once, so the
    // command arrives later through the action's signal, and onCommand is looked up only then.
    if (!menu) {
        menu = new QMenu(this);
        for (const TMenuItemResource& item : LaneMenuResource()) {
            QAction* action = menu->addAction(QString::fromUtf8(item.text));
            const int command = item.command;
            connect(action, &QAction::triggered, this, [this, command] {
                if (onCommand)
                    onCommand(command);
            });
        }
    }
    menu->popup(event->globalPos());
}
