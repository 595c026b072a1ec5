#include "shell/TTransportBar.h"

#include <QMdiSubWindow>

#include <QLabel>
#include <QPushButton>

#include "docwindow/TWaveWindow.h"
#include "platform/gui/TDialogBuilder.h"
#include "resources/Commands.h"
#include "resources/DialogTemplates.h"

namespace {

constexpr int Buttons[] = {CM::Beginning, CM::Play, CM::FastForward, CM::Stop, CM::Pause, CM::End};

} // namespace

TTransportBar::TTransportBar(QWidget* parent, TActiveWindow activeWindow, TDispatch dispatch)
    : QDialog(parent), activeWindow(std::move(activeWindow)), dispatch(std::move(dispatch))
{
    setObjectName("TransportBar");
    // A child strip of the frame, not a window of its own.
    setWindowFlags(Qt::Widget);
    BuildDialog(*this, *DialogTemplate(DLG::TransportBar));
    // The frame stretches it to its full width and keeps its height.
    const int height = this->height();
    setMinimumSize(width(), height);
    setMaximumSize(QWIDGETSIZE_MAX, height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const int command : Buttons) {
        auto* button = DialogItemAs<QPushButton>(this, command);
        // The keyboard focus stays with the document window.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, command] { ButtonPressed(command); });
    }
}

QLabel* TTransportBar::Field(int id) const
{
    return DialogItemAs<QLabel>(this, id);
}

void TTransportBar::Clear()
{
    for (const int id : {SampleStart, SampleEnd, TimeStart, TimeEnd, Length})
        SetField(id, "");
}

void TTransportBar::Attach(TWaveWindow* wave, bool showPosition)
{
    if (!wave)
        return;
    // The window outlives every display it makes.
    const QWidget* window = wave;
    std::unique_ptr<TLink>& link = links[window];
    if (!link) {
        link = std::make_unique<TLink>(TLink{this, window});
        if (window)
            connect(window, &QObject::destroyed, this, [this, window] { links.erase(window); });
    }
    wave->SetDisplayNotify(&TTransportBar::SelectionShown, &TTransportBar::LengthShown,
                           showPosition ? &TTransportBar::PositionShown : nullptr, link.get());
}

TTransportBar* TTransportBar::FromActive(void* user)
{
    const auto* link = static_cast<const TLink*>(user);
    if (!link || !link->bar || !link->bar->activeWindow)
        return nullptr;
    const QWidget* active = link->bar->activeWindow();
    // A link without a window speaks for the active one.
    return !link->window || link->window == active ? link->bar : nullptr;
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
    if (QLabel* field = Field(id))
        field->setText(QString::fromStdString(text.substr(0, TextLimit - 1)));
}

void TTransportBar::ShowStart(const TTime& start)
{
    const TWaveWindow* wave = ActiveWave();
    SetField(SampleStart, PrintGrouped(static_cast<std::uint32_t>(wave->TimeToSample(start))));
    SetField(TimeStart, start.ToString());
}

void TTransportBar::SelectionShown(void* user, const TTime& start, const TTime& end)
{
    TTransportBar* bar = FromActive(user);
    const TWaveWindow* wave = bar ? bar->ActiveWave() : nullptr;
    if (!wave)
        return;
    bar->ShowStart(start);
    if (start == end) {
        bar->SetField(SampleEnd, "");
        bar->SetField(TimeEnd, "");
        return;
    }
    bar->SetField(SampleEnd, PrintGrouped(static_cast<std::uint32_t>(wave->TimeToSample(end))));
    bar->SetField(TimeEnd, end.ToString());
}

void TTransportBar::LengthShown(void* user, std::int32_t total)
{
    TTransportBar* bar = FromActive(user);
    if (const TWaveWindow* wave = bar ? bar->ActiveWave() : nullptr)
        bar->SetField(Length, wave->SampleToTime(total).ToString());
}

void TTransportBar::PositionShown(void* user, const TTime& position)
{
    TTransportBar* bar = FromActive(user);
    if (bar && bar->ActiveWave())
        bar->ShowStart(position);
}
