#include "display/TTimeRuler.h"

#include <algorithm>
#include <limits>
#include <vector>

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
    // The pane paints for many reasons (the play marker, refined peaks);
    // the ticks change only with the range shown or the pane's place.
    if (object == watched && (event->type() == QEvent::Resize || event->type() == QEvent::Move ||
                              (event->type() == QEvent::Paint && Shown() != painted)))
        update();
    return QWidget::eventFilter(object, event);
}

TTimeRuler::TShown TTimeRuler::Shown() const
{
    const TGraph* pane = display ? display->GetPane(0) : nullptr;
    if (!pane)
        return {};
    const TDisplayView& view = display->GetView();
    const std::int64_t start = Microseconds(view.start);
    return {start, Microseconds(view.end) - start, pane->width(),
            pane->mapToGlobal(QPoint(0, 0)).x() - mapToGlobal(QPoint(0, 0)).x()};
}

namespace {

// The tick steps in microseconds, smallest first: 1, 2 and 5 of a power of
// ten below a minute, then the clock's own steps in minutes and hours.
const std::vector<std::int64_t>& Steps()
{
    static const std::vector<std::int64_t> steps = [] {
        std::vector<std::int64_t> out;
        for (std::int64_t decade = 1; decade < 10000000; decade *= 10)
            for (const std::int64_t k : {1, 2, 5})
                out.push_back(k * decade);
        constexpr std::int64_t second = 1000000, minute = 60 * second, hour = 60 * minute;
        for (const std::int64_t k : {10, 20, 30})
            out.push_back(k * second);
        for (const std::int64_t k : {1, 2, 5, 10, 15, 30})
            out.push_back(k * minute);
        for (std::int64_t decade = hour; decade <= std::int64_t{1} << 50; decade *= 10)
            for (const std::int64_t k : {1, 2, 5})
                out.push_back(k * decade);
        return out;
    }();
    return steps;
}

// Minor ticks split a step into parts that are round themselves.
int MinorParts(std::int64_t step)
{
    std::int64_t mantissa = step;
    while (mantissa % 10 == 0)
        mantissa /= 10;
    if (step % (60 * 1000000) == 0) {
        const std::int64_t minutes = step / (60 * 1000000);
        if (minutes == 15 || minutes == 30)
            return 3;
    }
    if (step == 30 * 1000000)
        return 3;
    return mantissa == 2 ? 4 : 5;
}

} // namespace

std::int64_t TTimeRuler::TickInterval(std::int64_t span, int width, std::int64_t last) const
{
    // Room for the widest label there could be, and some air.
    const QFontMetrics metrics(font());
    const int room = metrics.horizontalAdvance(QString::fromStdString(Label(std::max(span, last)))) + 24;
    for (const std::int64_t step : Steps())
        if (width > 0 && step * width >= span * room)
            return step;
    return span > 0 ? span : 1;
}

void TTimeRuler::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawLine(0, height() - 1, width(), height() - 1);
    painted = Shown();
    const auto [start, span, paneWidth, x0] = painted;
    if (span <= 0 || paneWidth <= 0)
        return;
    const std::int64_t step = TickInterval(span, paneWidth, start + span);
    const int parts = MinorParts(step);
    const QFontMetrics metrics(font());
    const int bottom = height() - 1;
    int labelsEnd = std::numeric_limits<int>::min();
    for (std::int64_t t = (start + step - 1) / step * step; t <= start + span; t += step) {
        const int x = x0 + static_cast<int>((t - start) * paneWidth / span);
        painter.drawLine(x, bottom - 4, x, bottom);
        // A label right of its tick, or as far right as the ruler lets it;
        // one that would meet the label before it is left out.
        const QString text = QString::fromStdString(Label(t));
        const int textWidth = metrics.horizontalAdvance(text);
        const int left = std::min(x + 2, width() - textWidth);
        if (left >= 0 && left > labelsEnd + 4) {
            painter.drawText(left, bottom - 4, text);
            labelsEnd = left + textWidth;
        }
        for (int k = 1; k < parts; ++k) {
            const std::int64_t minor = t + step * k / parts;
            if (minor > start + span)
                break;
            const int mx = x0 + static_cast<int>((minor - start) * paneWidth / span);
            painter.drawLine(mx, bottom - 2, mx, bottom);
        }
    }
}
