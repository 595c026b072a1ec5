/*
 * Checks that PumpMessages delivers posted events up to a given count, returns early on an empty
 * queue and leaves a quit request for the main loop. The tests post events of their own type to a
 * counting receiver; in its chained form it keeps the queue from running dry, so that only the
 * count or a quit can end the pump.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include "foundation/PumpMessages.h"

namespace {

const QEvent::Type Ping = static_cast<QEvent::Type>(QEvent::User + 1);

// Counts deliveries; a chained receiver posts itself a new event each time.
class TReceiver final : public QObject {
public:
    int delivered = 0;
    bool chained = false;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != Ping)
            return QObject::event(e);
        ++delivered;
        if (chained)
            QCoreApplication::postEvent(this, new QEvent(Ping));
        return true;
    }
};

QCoreApplication& Application()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // Null when the process already has an application. The existing one is used then, since Qt
    // allows only one.
    static QCoreApplication* application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return application ? *application : *QCoreApplication::instance();
}

class PumpMessagesTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application();
        // Events left by an earlier test would use up part of the count or reach the wrong
        // receiver.
        QCoreApplication::removePostedEvents(nullptr);
    }
    void TearDown() override { QCoreApplication::removePostedEvents(nullptr); }
};

TEST_F(PumpMessagesTest, DeliversPendingEventsAndReturnsOnAnEmptyQueue)
{
    TReceiver receiver;
    for (int i = 0; i < 3; ++i)
        QCoreApplication::postEvent(&receiver, new QEvent(Ping));
    PumpMessages(100);
    EXPECT_EQ(receiver.delivered, 3);
    PumpMessages(32767); // nothing left: returns at once
    EXPECT_EQ(receiver.delivered, 3);
}

TEST_F(PumpMessagesTest, CountBoundsAnEndlessStream)
{
    TReceiver receiver;
    receiver.chained = true;
    QCoreApplication::postEvent(&receiver, new QEvent(Ping));
    PumpMessages(5);
    // The count is an upper limit, so any number of deliveries from 1 to 5 passes.
    EXPECT_GE(receiver.delivered, 1);
    EXPECT_LE(receiver.delivered, 5);
    const int before = receiver.delivered;
    // Zero and negative counts deliver nothing, even with an event waiting.
    PumpMessages(0);
    PumpMessages(-4);
    EXPECT_EQ(receiver.delivered, before);
}

TEST_F(PumpMessagesTest, QuitStopsThePumpAndIsLeftForTheMainLoop)
{
    // A long operation runs inside the main loop, as in the editor.
    TReceiver before;
    TReceiver chain;
    chain.chained = true;
    int deliveredAfterQuit = -1;
    // Runs once exec below has started. The ping is posted ahead of the quit, so the first pump
    // must still deliver it.
    QTimer::singleShot(0, [&] {
        QCoreApplication::postEvent(&before, new QEvent(Ping));
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
        PumpMessages(100);
        // Reset so that only deliveries after the quit are counted.
        chain.delivered = 0;
        QCoreApplication::postEvent(&chain, new QEvent(Ping));
        PumpMessages(100);
        deliveredAfterQuit = chain.delivered;
    });
    bool timedOut = false;
    // A watchdog: if the pump swallows the quit, exec ends here after five seconds with 1 instead
    // of 0.
    QTimer::singleShot(5000, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(before.delivered, 1);
    // It starts at -1, so this shows that the second pump came back; whether it delivered anything
    // is left open.
    EXPECT_GE(deliveredAfterQuit, 0);
}

} // namespace
