#pragma once

#include <cstdint>

#include <QPointer>
#include <QWidget>

#include "foundation/TTime.h"

class TRiffWaveDisplay;

// A strip of time marks above a display: ticks at round intervals of the
// range the display shows, labelled as the transport bar prints times, kept
// in step with zooming and scrolling by following the display's repaints.
class TTimeRuler : public QWidget {
    Q_OBJECT

public:
    explicit TTimeRuler(QWidget* parent);

    // The display to follow; a new one replaces the old (none: an empty ruler).
    void Follow(TRiffWaveDisplay* display);
    int PreferredHeight() const;

    // The tick interval, in microseconds, for a range of this many microseconds over width pixels
    // whose latest time labelled is last (microseconds from the start of the document).
    std::int64_t TickInterval(std::int64_t span, int width, std::int64_t last = 0) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the ticks depend on: the range shown (microseconds) and the
    // first pane's width and left edge in the ruler's coordinates (the pane
    // is no child of the ruler: both are placed through the screen).
    struct TShown {
        std::int64_t start = 0;
        std::int64_t span = 0;
        int paneWidth = 0;
        int x0 = 0;
        bool operator==(const TShown&) const = default;
    };
    TShown Shown() const;

    TShown painted; // as last painted
    QPointer<TRiffWaveDisplay> display;
    QPointer<QWidget> watched;
};
