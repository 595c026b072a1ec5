/*
 * Dispatches pending Qt events in a limited number of rounds on behalf of a long operation, and
 * holds the nesting count and quiet start time that others query. During the rounds an event
 * filter swallows a quit event, which ends them and is posted again afterwards.
 */
#include "foundation/PumpMessages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>

namespace {

// Holds back a quit request during the pump and stops it.
class TQuitCatcher final : public QObject {
public:
    bool quitSeen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            quitSeen = true;
            return true;
        }
        return false;
    }
};

// A count, not a flag, so the end of an inner pump leaves the outer one still reported.
int pumping = 0; // nesting of PumpMessages on the user-interface thread
int quietStart = 0;

} // namespace

bool IsPumping()
{
    return pumping > 0;
}

void SetQuietStart(int milliseconds)
{
    quietStart = milliseconds > 0 ? milliseconds : 0;
}

int QuietStart()
{
    return quietStart;
}

void PumpMessages(std::int16_t count)
{
    QCoreApplication* application = QCoreApplication::instance();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (count <= 0 || !application || !dispatcher)
        return;
    TQuitCatcher catcher;
    application->installEventFilter(&catcher);
    ++pumping;
    for (int round = 0; round < count && !catcher.quitSeen; ++round) {
        // False means that no event was handled, so further rounds would only spin.
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
    --pumping;
    application->removeEventFilter(&catcher);
    // The filter is gone by now, and posting only queues the event. If this pump ran inside
    // another, the outer catcher can meet it next and stop as well.
    if (catcher.quitSeen)
        QCoreApplication::postEvent(application, new QEvent(QEvent::Quit));
}
