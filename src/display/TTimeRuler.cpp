#include "display/TTimeRuler.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include "display/TGraph.h"
#include "display/TRiffWaveDisplay.h"

namespace {

std::int64_t Microseconds(const TTime& time)
{
    return std::int64_t{time.Seconds()} * 1000000 + time.MicroSeconds();
}

TTime FromMicroseconds(std::int64_t us)
{
    return TTime(static_cast<std::int32_t>(us / 1000000), static_cast<std::int32_t>(us % 1000000));
}

std::string Label(std::int64_t us)
{
    std::string text = FromMicroseconds(us).ToString();
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

TTimeRuler::TTimeRuler(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

int TTimeRuler::PreferredHeight() const
{
    return QFontMetrics(font()).height() + 6;
}

void TTimeRuler::Follow(TRiffWaveDisplay* newDisplay)
{
    if (watched)
        watched->removeEventFilter(this);
    display = newDisplay;
    // The first pane repaints whenever the shown range changes.
    watched = display ? display->GetPane(0) : nullptr;
    if (watched)
        watched->installEventFilter(this);
    update();
}

bool TTimeRuler::eventFilter(QObject* object, QEvent* event)
{
    if (object == watched && (event->type() == QEvent::Paint || event->type() == QEvent::Resize))
        update();
    return QWidget::eventFilter(object, event);
}

std::int64_t TTimeRuler::TickInterval(std::int64_t span, int width) const
{
    // Room for the widest label there could be, and some air.
    const QFontMetrics metrics(font());
    const int room = metrics.horizontalAdvance(QString::fromStdString(Label(span))) + 24;
    for (std::int64_t decade = 1; decade <= std::int64_t{1} << 40; decade *= 10)
        for (const std::int64_t step : {decade, 2 * decade, 5 * decade})
            if (width > 0 && step * width >= span * room)
                return step;
    return span > 0 ? span : 1;
}

void TTimeRuler::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawLine(0, height() - 1, width(), height() - 1);
    const TGraph* pane = display ? display->GetPane(0) : nullptr;
    if (!pane)
        return;
    const TDisplayView& view = display->GetView();
    const std::int64_t start = Microseconds(view.start);
    const std::int64_t span = Microseconds(view.end) - start;
    const int paneWidth = pane->width();
    if (span <= 0 || paneWidth <= 0)
        return;
    const std::int64_t step = TickInterval(span, paneWidth);
    // The pane is no child of the ruler: both are placed through the screen.
    const int x0 = pane->mapToGlobal(QPoint(0, 0)).x() - mapToGlobal(QPoint(0, 0)).x();
    const int bottom = height() - 1;
    for (std::int64_t t = (start + step - 1) / step * step; t <= start + span; t += step) {
        const int x = x0 + static_cast<int>((t - start) * paneWidth / span);
        painter.drawLine(x, bottom - 4, x, bottom);
        painter.drawText(x + 2, bottom - 4, QString::fromStdString(Label(t)));
        // Minor ticks at fifths of the step.
        for (int k = 1; k < 5; ++k) {
            const std::int64_t minor = t + step * k / 5;
            if (minor > start + span)
                break;
            const int mx = x0 + static_cast<int>((minor - start) * paneWidth / span);
            painter.drawLine(mx, bottom - 2, mx, bottom);
        }
    }
}
