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

#include "wave/TRiffWave.h"

namespace {

constexpr std::int64_t DataBytes = std::int64_t{1} << 30;
constexpr std::int32_t Request = 32 * 1024;

std::string BenchFile()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/sonival-bench-1g.wav";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                    16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0,
                                    4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0x40};
        header[4] = 36;
        header[7] = 0x40;
        std::vector<char> chunk(1 << 20);
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 31);
        bool ok = fd >= 0 && ::write(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header);
        for (std::int64_t done = 0; ok && done < DataBytes; done += static_cast<std::int64_t>(chunk.size()))
            ok = ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
        if (fd >= 0)
            ::close(fd);
        if (!ok) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            std::exit(1);
        }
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
