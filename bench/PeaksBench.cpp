// The exact overview of a 1 GiB 16-bit stereo file (about 101 minutes at
// 44.1 kHz), and of a 1 GiB 8-channel 24-bit one, warm cache: the peak worker summarises the source from nothing
// and hands 1920 exact points over to this thread's event loop, which
// meanwhile runs a 1 ms timer. Each iteration also times one sequential
// read(2) of the same file, so the counters give
//   ratio_to_read    exact overview time / read time (bound 1.5)
//   max_ui_gap_ms    the longest the event loop went without an event (bound 50)
//   summary_MiB      the source's summary once built (bound 10)
//   build/bench/bench_peaks --benchmark_repetitions=3
// The file is made in $TMPDIR (or /tmp) and removed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include "BenchFiles.h"
#include "wave/TPeakWorker.h"

namespace {

const std::int64_t DataBytes = std::getenv("PEAKS_BYTES") ? std::atoll(std::getenv("PEAKS_BYTES")) : std::int64_t{1} << 30;
constexpr std::int32_t Points = 1920;
constexpr std::int64_t HeaderBytes = 44;

using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration d) { return std::chrono::duration<double>(d).count(); }

double ReadWholeFile(const std::string& path, std::size_t readBytes = 8 << 20)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(readBytes);
    const auto start = TClock::now();
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    const double s = Seconds(TClock::now() - start);
    ::close(fd);
    return s;
}

// Receives the worker's batches on this thread, as a display does.
class TReceiver final : public QObject {
public:
    static QEvent::Type Type()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    struct TBatch final : QEvent {
        explicit TBatch(TPeakResult&& r) : QEvent(TReceiver::Type()), result(std::move(r)) {}
        TPeakResult result;
    };
    bool event(QEvent* e) override
    {
        if (e->type() != TReceiver::Type())
            return QObject::event(e);
        const auto& result = static_cast<TBatch*>(e)->result;
        points += static_cast<std::int32_t>(result.peaks.size() / static_cast<std::size_t>(channels));
        if (result.done)
            QCoreApplication::exit(0);
        return true;
    }
    std::int32_t points = 0;
    int channels = 2;
};

// The overview of a file of these channels and bits, against plain reads
// of readBytes at a time; each round reads the file once each way, both
// from the warm cache.
void ExactOverview(benchmark::State& state, int channels, int bits, std::size_t readBytes)
{
    const std::string path = BenchTempPath("sonival-bench-peaks.wav");
    MakeBenchWaveFile(path, DataBytes, 3, bits, channels);
    ReadWholeFile(path, readBytes);
    ReadWholeFile(path, readBytes);
    TWaveFormat format;
    format.wFormatTag = bits == 32 ? 3 : 1;
    format.nChannels = static_cast<std::uint16_t>(channels);
    format.wBitsPerSample = static_cast<std::uint16_t>(bits);
    const std::int64_t frames = DataBytes / (channels * bits / 8);

    TPeakWorker worker;
    double exactTotal = 0, readTotal = 0, worstGap = 0, memory = 0;
    for (auto _ : state) {
        auto summary = std::make_shared<TPeakSummary>(::open(path.c_str(), O_RDONLY | O_CLOEXEC), HeaderBytes,
                                                      frames, format);
        TPeakRequest request;
        request.pieces = {{summary, 0, 0, frames}};
        request.end = frames;
        request.points = Points;
        request.framesPerPoint = double(frames) / Points;
        request.channels = channels;

        TReceiver receiver;
        receiver.channels = channels;
        TClock::time_point last = TClock::now();
        double gap = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = TClock::now();
            gap = std::max(gap, Seconds(now - last));
            last = now;
        });
        tick.start();
        const auto start = TClock::now();
        last = start;
        worker.Submit(&receiver, std::move(request), [&receiver](TPeakResult&& result) {
            QCoreApplication::postEvent(&receiver, new TReceiver::TBatch(std::move(result)));
        });
        QCoreApplication::exec();
        const double exact = Seconds(TClock::now() - start);
        tick.stop();
        state.SetIterationTime(exact);
        if (receiver.points != Points)
            state.SkipWithError("not every point arrived");
        memory = double(summary->MemoryBytes()) / (1 << 20);
        exactTotal += exact;
        worstGap = std::max(worstGap, gap);
        readTotal += ReadWholeFile(path, readBytes);
    }
    state.counters["read_s"] = readTotal / double(state.iterations());
    state.counters["ratio_to_read"] = exactTotal / readTotal;
    state.counters["max_ui_gap_ms"] = worstGap * 1000;
    state.counters["summary_MiB"] = memory;
    ::unlink(path.c_str());
}
void BM_ExactOverview(benchmark::State& state)
{
    ExactOverview(state, 2, 16, 8 << 20);
}
BENCHMARK(BM_ExactOverview)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Eight channels of 24-bit samples against reads of 1 MiB (PEAKS_CHANNELS
// and PEAKS_BITS choose others).
void BM_ExactOverviewEightChannels24Bit(benchmark::State& state)
{
    const char* channels = std::getenv("PEAKS_CHANNELS");
    const char* bits = std::getenv("PEAKS_BITS");
    ExactOverview(state, channels ? std::clamp(std::atoi(channels), 1, 32) : 8,
                  bits && std::atoi(bits) == 16 ? 16 : bits && std::atoi(bits) == 32 ? 32 : 24, 1 << 20);
}
BENCHMARK(BM_ExactOverviewEightChannels24Bit)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
