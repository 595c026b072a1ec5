#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "foundation/TTime.h"
#include "wave/TMarker.h"

class QMenu;
class TRiffWaveDisplay;

// A strip under the time ruler that shows a display's markers (a line with
// its name) and regions (a bar from start to end with its name), kept in
// step with zooming and scrolling by following the display's repaints. A
// click picks a marker or a region, a double click asks to rename it, a drag
// moves it, a right click picks it and offers its menu; what that does to
// the document is the owner's, told through the handlers.
class TMarkerLane : public QWidget {
    Q_OBJECT

public:
    explicit TMarkerLane(QWidget* parent);

    // The display to follow; a new one replaces the old (none: an empty lane).
    void Follow(TRiffWaveDisplay* display);
    int PreferredHeight() const;

    using TMarkerHandler = std::function<void(std::uint32_t id)>;
    using TMoveHandler = std::function<void(std::uint32_t id, std::int32_t to)>;
    // A click on a marker or a region's bar.
    void SetPickHandler(TMarkerHandler handler) { onPick = std::move(handler); }
    // A double click on one.
    void SetRenameHandler(TMarkerHandler handler) { onRename = std::move(handler); }
    // A drag that ended with the marker (a region: its start) on frame `to`.
    void SetMoveHandler(TMoveHandler handler) { onMove = std::move(handler); }
    // An item of the right-click menu: its command, for the marker just picked.
    void SetCommandHandler(std::function<void(int command)> handler) { onCommand = std::move(handler); }
    // The right-click menu, once it was first shown.
    QMenu* ContextMenu() const { return menu; }

    // The marker picked last, while the display's selection is still its
    // place (a region: its range); 0 when none is.
    std::uint32_t Selected() const;
    void Select(std::uint32_t id);
    // The lane's x of a frame's column.
    int XOf(std::int64_t frame) const;
    // The marker under the lane's x: a line within a few pixels, the
    // nearest, else the region whose bar holds x (the later one where they
    // overlap); 0 for none.
    std::uint32_t MarkerAt(int x) const;
    bool IsDragging() const { return dragging; }
    // The names as shown: each in the room its marker has up to the next
    // marker's line (a region: inside its bar, up to the next region's start),
    // shortened to fit, or left out where too little room is left for one.
    struct TLabel {
        std::uint32_t id = 0;
        QRect box;
        QString text;
    };
    std::vector<TLabel> Labels() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    const TMarker* Find(std::uint32_t id) const;
    // Where the first pane's x 0 stands in the lane.
    int PaneOffset() const;
    // What a paint shows, to tell whether a repaint of the panes changed it.
    struct TShown {
        TTime start, end, selectionStart, selectionEnd;
        int paneWidth = 0;
        int offset = 0;
        std::uint64_t markers = 0;
        bool operator==(const TShown&) const = default;
    };
    TShown Showing() const;

    QPointer<TRiffWaveDisplay> display;
    QPointer<QWidget> watched;
    TMarkerHandler onPick;
    TMarkerHandler onRename;
    TMoveHandler onMove;
    std::function<void(int)> onCommand;
    QMenu* menu = nullptr;
    std::uint32_t selected = 0;
    // The marker pressed on, and its drag.
    std::uint32_t pressed = 0;
    int pressX = 0;
    bool dragging = false;
    TMarker original;
    std::vector<TMarker> beforeDrag;
    std::int32_t dragTo = 0;
    TShown shown;
};
