// Reading a 1 GiB wave file through TRiffWave::Read in 32 KiB requests,
// against plain read(2) of the same bytes, warm cache, in one run.
//   build/bench/bench_riffwave [--benchmark_repetitions=5]
// The file is made once in $TMPDIR (or /tmp) and removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchFiles.h"
#include "wave/TRiffWave.h"

namespace {

constexpr std::int64_t DataBytes = std::int64_t{1} << 30;
constexpr std::int32_t Request = 32 * 1024;

std::string BenchFile()
{
    static const std::string path = [] {
        const std::string name = BenchTempPath("sonival-bench-1g.wav");
        MakeBenchWaveFile(name, DataBytes, 0);
        std::atexit([] { ::unlink(BenchFile().c_str()); });
        return name;
    }();
    return path;
}

void PlainRead(benchmark::State& state)
{
    const std::string path = BenchFile();
    std::vector<char> buffer(Request);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ::lseek(fd, 44, SEEK_SET);
        std::int64_t total = 0;
        ssize_t got;
        while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
            total += got;
        ::close(fd);
        benchmark::DoNotOptimize(total);
        if (total != DataBytes)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * DataBytes);
}

void RiffWaveRead(benchmark::State& state)
{
    const std::string path = BenchFile();
    std::vector<char> buffer(Request);
    for (auto _ : state) {
        TRiffWave wave(path.c_str());
        wave.SetLimit(wave.SampleToTime(static_cast<std::int32_t>(wave.NumberOfSamples())));
        std::int64_t total = 0;
        std::int32_t got;
        while ((got = wave.Read(buffer.data(), Request)) > 0)
            total += got;
        benchmark::DoNotOptimize(total);
        if (total != DataBytes)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * DataBytes);
}

// Warm the cache with one pass before either is timed.
void Warm(benchmark::State& state)
{
    PlainRead(state);
}

} // namespace

BENCHMARK(Warm)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(RiffWaveRead)->MinTime(2.0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
