#include "shell/TTransportBar.h"

#include <algorithm>
#include <cstdint>

#include <QLabel>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>

#include "docwindow/TWaveWindow.h"
#include "platform/gui/TDialogBuilder.h"
#include "resources/Commands.h"
#include "resources/DialogTemplates.h"

namespace {

// Each number serves both as the button's item id in the dialog and as the command it sends.
constexpr int Buttons[] = {CM::Beginning, CM::Play, CM::FastForward, CM::Stop, CM::Pause, CM::End};

} // namespace

TTransportBar::TTransportBar(QWidget* parent, TActiveWindow activeWindow, TDispatch dispatch)
    : QDialog(parent), activeWindow(std::move(activeWindow)), dispatch(std::move(dispatch))
{
    setObjectName("TransportBar");
    // A child strip of the frame, not a window of its own.
    setWindowFlags(Qt::Widget);
    BuildDialog(*this, *DialogTemplate(DLG::TransportBar));
    // The frame stretches it to its full width and keeps its height. The
    // buttons must show; in a frame too narrow for the selection's length
    // after them, that group goes to a second row (resizeEvent).
    rowHeight = height();
    const QWidget* last = DialogItemAs<QPushButton>(this, CM::End);
    const int buttonsEnd = last ? last->geometry().right() + 2 : width();
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->geometry().left() >= buttonsEnd) {
            lengthGroup.emplace_back(child, child->geometry());
            fullWidth = std::max(fullWidth, child->geometry().right() + 2);
        }
    groupLeft = fullWidth;
    for (const auto& [child, place] : lengthGroup)
        groupLeft = std::min(groupLeft, place.left());
    setMinimumSize(std::min(width(), buttonsEnd), rowHeight);
    setMaximumSize(QWIDGETSIZE_MAX, rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const int command : Buttons) {
        auto* button = DialogItemAs<QPushButton>(this, command);
        // The keyboard focus stays with the document window.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, command] { ButtonPressed(command); });
    }
}

void TTransportBar::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const bool wrap = !lengthGroup.empty() && width() < fullWidth;
    if (wrap == wrapped)
        return;
    wrapped = wrap;
    // The group keeps its own order, at the bar's left edge one row down.
    const int shiftX = wrap ? 1 - groupLeft : 0, shiftY = wrap ? rowHeight - 1 : 0;
    for (const auto& [child, place] : lengthGroup)
        child->setGeometry(place.translated(shiftX, shiftY));
    const int height = wrap ? 2 * rowHeight - 1 : rowHeight;
    setMinimumHeight(height);
    setMaximumHeight(height);
}

QLabel* TTransportBar::Field(int id) const
{
    return DialogItemAs<QLabel>(this, id);
}

void TTransportBar::Clear()
{
    for (const int id : {SampleStart, SampleEnd, TimeStart, TimeEnd, Length, SelectedSamples, SelectedTime})
        SetField(id, "");
}

void TTransportBar::Attach(TWaveWindow* wave, bool showPosition)
{
    if (!wave)
        return;
    // The window keeps these for every display it makes; a bar gone first hears nothing more.
    const QPointer<TTransportBar> bar(this);
    // Used only to compare addresses in FromActive, never to reach into the window.
    const QWidget* window = wave;
    TWaveWindow::TPositionShown position;
    if (showPosition)
        position = [bar, window](const TTime& time) {
            if (bar)
                bar->PositionShown(window, time);
        };
    wave->SetDisplayNotify(
        [bar, window](const TTime& start, const TTime& end) {
            if (bar)
                bar->SelectionShown(window, start, end);
        },
        [bar, window](std::int32_t total) {
            if (bar)
                bar->LengthShown(window, total);
        },
        std::move(position));
}

bool TTransportBar::FromActive(const QWidget* from) const
{
    if (!activeWindow)
        return false;
    // None speaks for the active one.
    return !from || from == activeWindow();
}

void TTransportBar::ButtonPressed(int command)
{
    if (dispatch)
        dispatch(command);
}

// The window whose document's sample rate converts, or nullptr without an
// active document window.
TWaveWindow* TTransportBar::ActiveWave() const
{
    TWaveWindow* window = activeWindow ? dynamic_cast<TWaveWindow*>(activeWindow()) : nullptr;
    return window && window->HasDocument() ? window : nullptr;
}

void TTransportBar::SetField(int id, const std::string& text)
{
    // An id without a label is passed over. The text is cut to 19 bytes before it is converted.
    if (QLabel* field = Field(id))
        field->setText(QString::fromStdString(text.substr(0, TextLimit - 1)));
}

void TTransportBar::ShowStart(const TTime& start)
{
    // Callers check ActiveWave first; the result is used here without a test for nullptr.
    const TWaveWindow* wave = ActiveWave();
    SetField(SampleStart, PrintGrouped(static_cast<std::uint32_t>(wave->TimeToSample(start))));
    SetField(TimeStart, start.ToString());
}

void TTransportBar::SelectionShown(const QWidget* from, const TTime& start, const TTime& end)
{
    const TWaveWindow* wave = FromActive(from) ? ActiveWave() : nullptr;
    if (!wave)
        return;
    ShowStart(start);
    if (start == end) {
        for (const int id : {SampleEnd, TimeEnd, SelectedSamples, SelectedTime})
            SetField(id, "");
        return;
    }
    const std::int32_t first = wave->TimeToSample(start);
    const std::int32_t last = wave->TimeToSample(end);
    SetField(SampleEnd, PrintGrouped(static_cast<std::uint32_t>(last)));
    SetField(TimeEnd, end.ToString());
    // Both ends are frames of the selection.
    const std::int64_t count = std::int64_t{last} - first + 1;
    const auto shown = static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, INT32_MAX));
    SetField(SelectedSamples, PrintGrouped(static_cast<std::uint32_t>(shown)));
    SetField(SelectedTime, wave->SampleToTime(shown).ToString());
}

void TTransportBar::LengthShown(const QWidget* from, std::int32_t total)
{
    if (const TWaveWindow* wave = FromActive(from) ? ActiveWave() : nullptr)
        SetField(Length, wave->SampleToTime(total).ToString());
}

// The play position takes over the start fields and leaves the end fields as they were.
void TTransportBar::PositionShown(const QWidget* from, const TTime& position)
{
    if (FromActive(from) && ActiveWave())
        ShowStart(position);
}
