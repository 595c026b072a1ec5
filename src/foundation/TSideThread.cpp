/*
 * Runs one task at a time on a thread that lives as long as the object. Run hands over the work,
 * Loop executes it with the lock released, and Wait blocks until busy is cleared.
 */
#include "foundation/TSideThread.h"

#include <utility>

TSideThread::TSideThread() : thread([this] { Loop(); }) {}

TSideThread::~TSideThread()
{
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

void TSideThread::Run(std::function<void()> work)
{
    {
        std::lock_guard guard(lock);
        task = std::move(work);
        // Set together with the task, so a Wait right after Run cannot return early.
        busy = true;
    }
    wake.notify_all();
}

void TSideThread::Wait()
{
    std::unique_lock guard(lock);
    wake.wait(guard, [this] { return !busy; });
}

void TSideThread::Loop()
{
    std::unique_lock guard(lock);
    for (;;) {
        wake.wait(guard, [this] { return stopping || task; });
        // Checked before the task: on destruction, work not yet started is dropped, while running
        // work finishes first.
        if (stopping)
            return;
        auto work = std::exchange(task, nullptr);
        guard.unlock();
        work();
        guard.lock();
        busy = false;
        wake.notify_all();
    }
}
