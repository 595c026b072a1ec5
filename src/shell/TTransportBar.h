#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <QDialog>

#include "foundation/TTime.h"

class QLabel;
class QMdiSubWindow;
class TWaveWindow;

// The strip along the frame's bottom edge: six buttons that drive the
// active document window's player, and five fields showing the selection
// (or the play position) in samples and as times, the document length, and
// the selection's length in samples and as a time.
class TTransportBar : public QDialog {
    Q_OBJECT

public:
    // Fields 200 to 204 and the time fields.
    static constexpr int SampleStart = 200;
    static constexpr int SampleEnd = 201;
    static constexpr int TimeStart = 202;
    static constexpr int TimeEnd = 203;
    static constexpr int Length = 204;
    // The selection's length, in samples and as a time.
    static constexpr int SelectedSamples = 205;
    static constexpr int SelectedTime = 206;
    // Every field text passes a 20-character buffer: at most 19 are shown.
    static constexpr int TextLimit = 20;

    // What the bar asks of the frame that holds it: its active window, and to
    // run a button's command there.
    using TActiveWindow = std::function<QMdiSubWindow*()>;
    using TDispatch = std::function<void(int command)>;
    TTransportBar(QWidget* parent, TActiveWindow activeWindow, TDispatch dispatch);

    QLabel* Field(int id) const;
    // Connects a window's display notifications to the fields; the play
    // position only when asked.
    void Attach(TWaveWindow* window, bool showPosition);

    // The display's notifications, from the window they come from (none:
    // from the active one); only the active window's reach the fields.
    void SelectionShown(const QWidget* from, const TTime& start, const TTime& end);
    void LengthShown(const QWidget* from, std::int32_t total);
    void PositionShown(const QWidget* from, const TTime& position);

    // Empties the five fields: no document is shown.
    void Clear();

    // Never closed by itself: Escape does nothing.
    void reject() override {}

    // Whether the selection's length stands on a second row, the frame
    // being too narrow for it beside the buttons.
    bool LengthWrapped() const { return wrapped; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Whether a notification from this window may fill the fields.
    bool FromActive(const QWidget* from) const;
    void ButtonPressed(int command);
    void SetField(int id, const std::string& text);
    void ShowStart(const TTime& start);

    TWaveWindow* ActiveWave() const;

    TActiveWindow activeWindow;
    TDispatch dispatch;
    // The selection's length group as the template places it, after the buttons.
    std::vector<std::pair<QWidget*, QRect>> lengthGroup;
    int rowHeight = 0, fullWidth = 0, groupLeft = 0;
    bool wrapped = false;
};
