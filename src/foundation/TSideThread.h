#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A second thread for work that splits in two: the caller hands it one part
// with Run, does its own part meanwhile, and joins with Wait. One task at a
// time; the task must not throw.
class TSideThread {
public:
    TSideThread();
    ~TSideThread();
    TSideThread(const TSideThread&) = delete;
    TSideThread& operator=(const TSideThread&) = delete;

    void Run(std::function<void()> task);
    // Returns once the task given to Run has finished.
    void Wait();

private:
    void Loop();

    std::mutex lock;
    std::condition_variable wake;
    std::function<void()> task;
    bool busy = false;
    bool stopping = false;
    std::thread thread;
};
