#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "wave/TGainEnvelope.h"
#include "wave/TPeakSummary.h"

// One run of a document's frames: a stretch of a source, or silence.
struct TPeakPiece {
    std::shared_ptr<TPeakSummary> summary; // none: silence
    std::int64_t logicalFirst = 0;
    std::int64_t sourceFirst = 0;
    std::int64_t length = 0;
};

// The exact points of one view: point i stands for the frames from
// first + ⌊i·framesPerPoint⌋ up to the next point's first (the last point's
// up to end); a point with no frames shows the centre value.
struct TPeakRequest {
    std::vector<TPeakPiece> pieces; // ascending and adjoining over first … end − 1
    // The pieces' gains by index, in the sources' frames (none, or fewer:
    // no gain): peaks are scaled by them, exactly for a constant gain, else
    // by the greatest gain over a point's frames.
    std::vector<std::shared_ptr<const TGainEnvelope>> gains;
    std::int64_t first = 0;
    std::int64_t end = 0;
    std::int32_t points = 0;
    double framesPerPoint = 1;
    int channels = 1;
    std::int16_t silence = 0; // what silence pieces show
    std::int16_t centre = 0;  // what a point without frames shows

    // The frames of point i, as [first, end).
    std::pair<std::int64_t, std::int64_t> PointRange(std::int32_t i) const;
};

// A batch of finished points: channels peaks per point from firstPoint on.
// The last batch of a request is done; a request whose sources cannot be
// read ends early, done and failed, and its remaining points stay as they were.
struct TPeakResult {
    std::int32_t firstPoint = 0;
    std::vector<TPeak> peaks;
    bool done = false;
    bool failed = false;
};

// Computes exact points off the user-interface thread: one worker thread
// (with a side thread for half of the reading) reads the sources' summaries
// into being (front to back, on their own descriptors) and hands finished points over, progressively, through the
// owner's delivery (which posts them on). Each owner has at most one
// request: a new one replaces it, and after Cancel returns the owner gets
// no further delivery, without waiting for the read under way.
//
// A manual worker has no thread: a test runs its work step by step.
class TPeakWorker {
public:
    enum class TMode { Thread, Manual };
    using TDeliver = std::function<void(TPeakResult&&)>;
    // Bytes summarised per step: about 10 ms of reading from a warm cache.
    static constexpr std::int64_t StepBytes = 8 * 1024 * 1024;

    explicit TPeakWorker(TMode mode = TMode::Thread, std::int64_t stepBytes = StepBytes);
    ~TPeakWorker();
    TPeakWorker(const TPeakWorker&) = delete;
    TPeakWorker& operator=(const TPeakWorker&) = delete;

    // The process's worker.
    static TPeakWorker& Shared();

    void Submit(const void* owner, TPeakRequest request, TDeliver deliver);
    void Cancel(const void* owner);
    // Requests not yet finished.
    std::size_t Pending() const;

    // Manual mode: one step of the oldest request (one stretch read or the
    // points it allows); false when nothing is left to do.
    bool RunStep();
    void RunAll();

    // Runs work on the calling thread between two steps: the summaries the
    // worker reads (and builds) may be used by work meanwhile.
    void Exclusively(const std::function<void()>& work);

    // For tests: called on the worker's thread before every step.
    void SetStepHook(std::function<void()> hook);

private:
    struct TJob;
    // One step of job; false once it is finished.
    bool Step(TJob& job);
    void Deliver(TJob& job, bool done, bool failed = false);
    void Loop();

    mutable std::mutex lock;
    std::mutex stepLock; // held through each step
    std::condition_variable wake;
    std::deque<std::shared_ptr<TJob>> queue;
    std::shared_ptr<TJob> running;
    std::function<void()> stepHook;
    bool stopping = false;
    std::int64_t stepBytes;
    std::unique_ptr<TSideThread> side; // lent to the summaries; used by the worker's thread only
    std::thread thread;
};
