/*
 * Turns requests for the points of a view into batches of minimum and maximum values, working on
 * one request at a time in the order they came. Submit queues a job, Loop on the worker's thread
 * or RunStep by hand makes it the running one, and Step is repeated until it reports no more to
 * do, with Deliver passing finished points on. lock guards the queue, the running job and the
 * cancelled flags; stepLock is held through a step. A step takes lock inside stepLock, so code
 * holding lock must not wait for stepLock.
 */
#include "wave/TPeakWorker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr TPeak Empty = TPeak::None();

} // namespace

std::pair<std::int64_t, std::int64_t> TPeakRequest::PointRange(std::int32_t i) const
{
    // Both borders come from the same formula, so neighbouring points neither overlap nor leave a
    // gap. With first 100 and 2.5 frames per point, point 0 gets 100 to 102 and point 1 gets 102
    // to 105, ends excluded.
    auto at = [this](std::int32_t k) {
        return std::min(end, first + static_cast<std::int64_t>(std::floor(k * framesPerPoint)));
    };
    return {at(i), i + 1 >= points ? end : at(i + 1)};
}

struct TPeakWorker::TJob {
    const void* owner = nullptr;
    TPeakRequest request;
    TDeliver deliver;
    bool cancelled = false; // under the worker's lock
    std::int32_t next = 0;
    // The first piece that can still reach point next. It moves forward only, since points and
    // pieces both ascend.
    std::size_t piece = 0;
    TPeakResult batch;
};

TPeakWorker::TPeakWorker(TMode mode, std::int64_t stepBytes) : stepBytes(std::max<std::int64_t>(stepBytes, 1))
{
    if (mode == TMode::Thread) {
        side = std::make_unique<TSideThread>();
        thread = std::thread([this] { Loop(); });
    }
}

TPeakWorker::~TPeakWorker()
{
    {
        std::lock_guard guard(lock);
        stopping = true;
        // Cancelled jobs deliver nothing more, and the join below waits for the step under way
        // rather than for the whole job.
        for (auto& job : queue)
            job->cancelled = true;
        if (running)
            running->cancelled = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

TPeakWorker& TPeakWorker::Shared()
{
    static TPeakWorker worker;
    return worker;
}

void TPeakWorker::Submit(const void* owner, TPeakRequest request, TDeliver deliver)
{
    auto job = std::make_shared<TJob>();
    job->owner = owner;
    job->request = std::move(request);
    job->deliver = std::move(deliver);
    {
        std::lock_guard guard(lock);
        // An owner's older request goes, whether queued or running; the new one joins the end of
        // the queue.
        std::erase_if(queue, [owner](const std::shared_ptr<TJob>& queued) { return queued->owner == owner; });
        if (running && running->owner == owner)
            running->cancelled = true;
        queue.push_back(std::move(job));
    }
    wake.notify_all();
}

void TPeakWorker::Cancel(const void* owner)
{
    std::lock_guard guard(lock);
    std::erase_if(queue, [owner](const std::shared_ptr<TJob>& queued) { return queued->owner == owner; });
    if (running && running->owner == owner)
        running->cancelled = true;
}

std::size_t TPeakWorker::Pending() const
{
    std::lock_guard guard(lock);
    return queue.size() + (running && !running->cancelled ? 1 : 0);
}

void TPeakWorker::SetStepHook(std::function<void()> hook)
{
    std::lock_guard guard(lock);
    stepHook = std::move(hook);
}

void TPeakWorker::Deliver(TJob& job, bool done, bool failed)
{
    job.batch.done = done;
    job.batch.failed = failed;
    {
        std::lock_guard guard(lock);
        // The callback runs under lock, so once Cancel has the lock no delivery can be in
        // progress. In return the callback must not call Submit, Cancel or Pending directly: they
        // take the same lock and would deadlock.
        if (!job.cancelled && job.deliver)
            job.deliver(std::move(job.batch));
    }
    job.batch = TPeakResult{};
    job.batch.firstPoint = job.next;
}

namespace {

// Display extremes times a gain about the centre (128 for 8-bit), held at the limits.
TPeak Scaled(const TPeak& peak, double gain, std::int16_t centre)
{
    const double low = centre == 0 ? -32768 : 0, high = centre == 0 ? 32767 : 255;
    // An 8-bit example with centre 128: at gain 2 the value 100 becomes 72, while 200 would become
    // 272 and is held at 255.
    auto scale = [&](std::int16_t v) {
        return static_cast<std::int16_t>(std::clamp(std::nearbyint((v - centre) * gain + centre), low, high));
    };
    TPeak out{scale(peak.min), scale(peak.max)};
    if (out.min > out.max) // a negative gain turns the stretch upside down
        std::swap(out.min, out.max);
    return out;
}

} // namespace

bool TPeakWorker::Step(TJob& job)
{
    const TPeakRequest& r = job.request;
    const int channels = std::clamp(r.channels, 1, TPeakSummary::MaxChannels);
    while (job.next < r.points) {
        const auto [a, b] = r.PointRange(job.next);
        TPeak point[TPeakSummary::MaxChannels];
        std::fill_n(point, channels, Empty);
        bool any = false;
        // Pieces that end at or before this point's first frame are done with. The last piece used
        // below is not skipped yet, as it may run on into the next point.
        while (job.piece < r.pieces.size() &&
               r.pieces[job.piece].logicalFirst + r.pieces[job.piece].length <= a)
            ++job.piece;
        for (std::size_t k = job.piece; a < b && k < r.pieces.size() && r.pieces[k].logicalFirst < b; ++k) {
            const TPeakPiece& piece = r.pieces[k];
            const std::int64_t lo = std::max(a, piece.logicalFirst);
            const std::int64_t hi = std::min(b, piece.logicalFirst + piece.length);
            if (lo >= hi)
                continue;
            TPeak part[TPeakSummary::MaxChannels];
            std::fill_n(part, channels, TPeak{r.silence, r.silence});
            if (TPeakSummary* summary = piece.summary.get()) {
                const std::int64_t from = piece.sourceFirst + (lo - piece.logicalFirst);
                const std::int64_t to = from + (hi - lo);
                // A short stretch is read at once; a longer one waits for the summary.
                const bool direct = to - from <= 2 * summary->FineFrames();
                if (from < 0 || to > summary->Frames() || (!direct && summary->Summarised() < to && summary->Failed())) {
                    // Unreadable: what is shown already stays.
                    Deliver(job, true, true);
                    return false;
                }
                if (!direct && summary->Summarised() < to) {
                    // Points finished so far go out before the slow read. The point under way is
                    // dropped and put together anew in the next step, as next has not moved.
                    if (!job.batch.peaks.empty())
                        Deliver(job, false);
                    summary->Advance(stepBytes, side.get());
                    return true;
                }
                if (!summary->Extremes(from, to, part)) {
                    Deliver(job, true, true);
                    return false;
                }
                // A mono source shows in every channel; a source of fewer
                // channels leaves the rest silent.
                for (int c = summary->Channels(); c < channels; ++c)
                    part[c] = summary->Channels() == 1 ? part[0] : TPeak{r.silence, r.silence};
                if (k < r.gains.size() && r.gains[k])
                    for (int c = 0; c < channels; ++c)
                        part[c] = Scaled(part[c], r.gains[k]->MaxOver(from, to - 1), r.centre);
            }
            for (int c = 0; c < channels; ++c)
                point[c].Fold(part[c]);
            any = true;
        }
        for (int c = 0; c < channels; ++c)
            job.batch.peaks.push_back(any ? point[c] : TPeak{r.centre, r.centre});
        ++job.next;
    }
    Deliver(job, true);
    return false;
}

void TPeakWorker::Loop()
{
    for (;;) {
        std::shared_ptr<TJob> job;
        {
            std::unique_lock guard(lock);
            wake.wait(guard, [this] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            job = queue.front();
            queue.pop_front();
            running = job;
        }
        for (;;) {
            std::function<void()> hook;
            {
                // The hook is copied under lock but called without it, so it may itself call
                // Submit or Cancel.
                std::lock_guard guard(lock);
                if (job->cancelled || stopping)
                    break;
                hook = stepHook;
            }
            if (hook)
                hook();
            std::lock_guard held(stepLock);
            if (!Step(*job))
                break;
        }
        std::lock_guard guard(lock);
        running.reset();
    }
}

bool TPeakWorker::RunStep()
{
    std::shared_ptr<TJob> job;
    {
        std::lock_guard guard(lock);
        if (running && running->cancelled)
            running.reset();
        if (!running) {
            if (queue.empty())
                return false;
            running = queue.front();
            queue.pop_front();
        }
        job = running;
    }
    bool more = false;
    {
        std::lock_guard held(stepLock);
        more = Step(*job);
    }
    std::lock_guard guard(lock);
    // The lock was free during the step, so running is cleared only if it is still this job. The
    // result is true even for a job's last step; RunAll ends with the later call that finds
    // nothing.
    if (!more && running == job)
        running.reset();
    return true;
}

void TPeakWorker::Exclusively(const std::function<void()>& work)
{
    std::lock_guard held(stepLock);
    work();
}

void TPeakWorker::RunAll()
{
    while (RunStep()) {
    }
}
