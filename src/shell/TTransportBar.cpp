#include "shell/TTransportBar.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <QLabel>
#include <QPushButton>

#include "display/TRiffWaveDisplay.h"
#include "docwindow/TWaveWindow.h"
#include "platform/gui/TDialogBuilder.h"
#include "resources/Commands.h"
#include "resources/DialogTemplates.h"
#include "shell/TFrame.h"
#include "wave/TRiffWaveEdit.h"

namespace {

constexpr int Buttons[] = {CM::Beginning, CM::Play, CM::FastForward, CM::Stop, CM::Pause, CM::End};

// The document whose sample rate converts, or nullptr without an active
// document window.
TRiffWaveEdit* ActiveDocument(const TFrame* frame)
{
    TWaveWindow* window = frame ? frame->ActiveWaveWindow() : nullptr;
    return window ? window->Document() : nullptr;
}

} // namespace

TTransportBar::TTransportBar(TFrame* frame) : QDialog(frame), frame(frame)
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

void TTransportBar::Attach(TRiffWaveDisplay* display, bool showPosition)
{
    if (!display)
        return;
    // The window that holds the display outlives every display it makes.
    const QWidget* window = display;
    while (window && !qobject_cast<const QMdiSubWindow*>(window))
        window = window->parentWidget();
    std::unique_ptr<TLink>& link = links[window];
    if (!link) {
        link = std::make_unique<TLink>(TLink{this, window});
        if (window)
            connect(window, &QObject::destroyed, this, [this, window] { links.erase(window); });
    }
    display->SetSelectionNotify(&TTransportBar::SelectionShown, link.get());
    display->SetLengthNotify(&TTransportBar::LengthShown, link.get());
    if (showPosition)
        display->SetPositionNotify(&TTransportBar::PositionShown, link.get());
}

TTransportBar* TTransportBar::FromActive(void* user)
{
    const auto* link = static_cast<const TLink*>(user);
    if (!link || !link->bar || !link->bar->frame)
        return nullptr;
    const QWidget* active = link->bar->frame->Client()->activeSubWindow();
    // A display outside any window (tests) speaks for the active one.
    return !link->window || link->window == active ? link->bar : nullptr;
}

void TTransportBar::ButtonPressed(int command)
{
    if (frame && frame->ActiveDocumentWindow())
        frame->DispatchCommand(command);
}

void TTransportBar::SetField(int id, const std::string& text)
{
    if (QLabel* field = Field(id))
        field->setText(QString::fromStdString(text.substr(0, TextLimit - 1)));
}

void TTransportBar::ShowStart(const TTime& start)
{
    const TRiffWaveEdit* document = ActiveDocument(frame);
    SetField(SampleStart, PrintGrouped(static_cast<std::uint32_t>(document->TimeToSample(start))));
    SetField(TimeStart, start.ToString());
}

void TTransportBar::SelectionShown(void* user, const TTime& start, const TTime& end)
{
    TTransportBar* bar = FromActive(user);
    const TRiffWaveEdit* document = bar ? ActiveDocument(bar->frame) : nullptr;
    if (!document)
        return;
    bar->ShowStart(start);
    if (start == end) {
        bar->SetField(SampleEnd, "");
        bar->SetField(TimeEnd, "");
        return;
    }
    bar->SetField(SampleEnd, PrintGrouped(static_cast<std::uint32_t>(document->TimeToSample(end))));
    bar->SetField(TimeEnd, end.ToString());
}

void TTransportBar::LengthShown(void* user, std::int32_t total)
{
    TTransportBar* bar = FromActive(user);
    if (const TRiffWaveEdit* document = bar ? ActiveDocument(bar->frame) : nullptr)
        bar->SetField(Length, document->SampleToTime(total).ToString());
}

void TTransportBar::PositionShown(void* user, const TTime& position)
{
    TTransportBar* bar = FromActive(user);
    if (bar && ActiveDocument(bar->frame))
        bar->ShowStart(position);
}
