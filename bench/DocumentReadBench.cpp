// A 1 GiB document cut into 10,000 blocks whose runs lie in random places
// of two files, read start to end through TRiffWaveEdit::Read in 32 KiB
// requests, against plain read(2) of the same total bytes, warm cache.
// Also: the time and resident memory that opening a 1 GiB file adds, for
// 16-bit, 24-bit and float (bits 32) samples; the time to open a file of
// 10,000 cue points with their labels and list its markers; and opening a
// sparse 1 GiB RIFF file against a sparse 6 GiB RF64 one (OpenLarge/1 and /6).
//   build/bench/bench_document --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
// The files are made once in $TMPDIR (or /tmp) and removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <algorithm>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchFiles.h"
#include "wave/TRiffWaveEdit.h"

namespace {

constexpr std::int64_t FileBytes = std::int64_t{1} << 29; // two files of 512 MiB
constexpr std::int64_t DocumentBytes = std::int64_t{1} << 30;
constexpr std::int32_t Request = 32 * 1024;
constexpr std::int32_t FrameBytes = 4; // 16-bit stereo

const std::vector<std::string>& Files()
{
    static const std::vector<std::string> files = [] {
        std::vector<std::string> made = {BenchTempPath("sonival-bench-a.wav"), BenchTempPath("sonival-bench-b.wav")};
        MakeBenchWaveFile(made[0], FileBytes, 1);
        MakeBenchWaveFile(made[1], FileBytes, 7);
        std::atexit([] {
            for (const std::string& path : Files())
                ::unlink(path.c_str());
        });
        return made;
    }();
    return files;
}

struct TRun {
    int file;
    std::int64_t start, length, placed; // in frames
};

// Runs of random length and place in the two files that add up to 1 GiB.
std::vector<TRun> Runs(int blocks)
{
    std::mt19937 random(42);
    const std::int64_t totalFrames = DocumentBytes / FrameBytes;
    const std::int64_t fileFrames = FileBytes / FrameBytes;
    std::vector<TRun> runs;
    std::int64_t placed = 0;
    for (int i = 0; i < blocks; ++i) {
        const std::int64_t left = totalFrames - placed;
        const std::int64_t length =
            i == blocks - 1 ? left
                            : std::uniform_int_distribution<std::int64_t>(1, 2 * left / (blocks - i) - 1)(random);
        const auto start = std::uniform_int_distribution<std::int64_t>(0, fileFrames - length)(random);
        runs.push_back({i % 2, start, length, placed});
        placed += length;
    }
    return runs;
}

void PlainRead(benchmark::State& state)
{
    std::vector<char> buffer(Request);
    for (auto _ : state) {
        std::int64_t total = 0;
        for (const std::string& path : Files()) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            ::lseek(fd, 44, SEEK_SET);
            ssize_t got;
            while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
                total += got;
            ::close(fd);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * DocumentBytes);
}

// The same runs read with pread(2) in 32 KiB requests that stop at each
// run's end: the least any reader of this document must do.
void PlainReadOfTheRuns(benchmark::State& state)
{
    const std::vector<TRun> runs = Runs(static_cast<int>(state.range(0)));
    const int fds[] = {::open(Files()[0].c_str(), O_RDONLY), ::open(Files()[1].c_str(), O_RDONLY)};
    std::vector<char> buffer(Request);
    for (auto _ : state) {
        std::int64_t total = 0;
        std::size_t room = Request;
        for (const TRun& run : runs) {
            std::int64_t offset = 44 + run.start * FrameBytes;
            std::int64_t left = run.length * FrameBytes;
            while (left > 0) {
                const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(room)));
                const ssize_t got = ::pread(fds[run.file], buffer.data() + (Request - room), piece, offset);
                if (got <= 0)
                    break;
                total += got;
                offset += got;
                left -= got;
                room -= static_cast<std::size_t>(got);
                if (room == 0)
                    room = Request;
            }
        }
        benchmark::DoNotOptimize(total);
        if (total != DocumentBytes)
            state.SkipWithError("short read");
    }
    ::close(fds[0]);
    ::close(fds[1]);
    state.SetBytesProcessed(state.iterations() * DocumentBytes);
}

void DocumentRead(benchmark::State& state)
{
    const int Blocks = static_cast<int>(state.range(0));
    auto* a = new TRiffWaveEdit(Files()[0].c_str(), nullptr, true);
    auto* b = new TRiffWaveEdit(Files()[1].c_str(), nullptr, true);
    auto* document = new TRiffWaveEdit(nullptr, nullptr, true);
    document->SetFormat(a->Format());
    TBlockList pieces;
    for (const TRun& run : Runs(Blocks)) {
        TRiffWaveEdit* from = run.file ? b : a;
        pieces.Append(TBlock(from->Source(), static_cast<std::int32_t>(run.start),
                             static_cast<std::int32_t>(run.start + run.length - 1),
                             static_cast<std::int32_t>(run.placed), &from->Source()->ReferenceCount));
    }
    document->BlockList()->Insert(pieces, 0, true, TInsertMode::StartsAt);
    a->Close();
    delete a;
    b->Close();
    delete b;

    std::vector<char> buffer(Request);
    for (auto _ : state) {
        document->Seek(TTime());
        std::int64_t total = 0;
        std::int32_t got;
        while ((got = document->Read(buffer.data(), Request)) > 0)
            total += got;
        benchmark::DoNotOptimize(total);
        if (total != DocumentBytes)
            state.SkipWithError("short read");
    }
    state.counters["blocks"] = document->BlockList()->NumberOfBlocks();
    state.SetBytesProcessed(state.iterations() * DocumentBytes);
    document->Close();
    delete document;
}

// Opening a 1 GiB file reads its header only: the time it takes and the
// resident memory it adds, for 16-bit, 24-bit and float samples.
void OpenResidentMemory(benchmark::State& state)
{
    const std::string path = BenchTempPath("sonival-bench-1g.wav");
    MakeBenchWaveFile(path, DocumentBytes, 3, static_cast<int>(state.range(0)));
    long added = 0;
    for (auto _ : state) {
        const long before = ResidentKiB();
        auto* document = new TRiffWaveEdit(path.c_str(), nullptr, true);
        auto* view = new TRiffWaveEdit(*document);
        added = ResidentKiB() - before;
        benchmark::DoNotOptimize(view);
        document->Close();
        delete view;
        delete document;
    }
    ::unlink(path.c_str());
    state.counters["added_KiB"] = static_cast<double>(added);
}

void PutLE32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(value >> (8 * i));
}

// 16-bit stereo, 1 MiB of silence, a cue point every 26 frames, each with a label.
void MakeCueFile(const std::string& path, std::uint32_t points)
{
    const std::uint32_t dataBytes = 1 << 20;
    std::string cue, adtl = "adtl";
    PutLE32(cue, points);
    for (std::uint32_t i = 0; i < points; ++i) {
        for (const std::uint32_t field : {i + 1, i * 26, 0x61746164u, 0u, 0u, i * 26})
            PutLE32(cue, field);
        adtl += "labl";
        PutLE32(adtl, 12);
        PutLE32(adtl, i + 1);
        char name[8];
        std::snprintf(name, sizeof name, "m%06u", i % 1000000);
        adtl.append(name, 8);
    }
    std::string file = "WAVEfmt ";
    PutLE32(file, 16);
    for (const std::uint32_t field : {0x00020001u, 44100u, 44100u * 4, 0x00100004u})
        PutLE32(file, field);
    file += "data";
    PutLE32(file, dataBytes);
    file.append(dataBytes, '\0');
    file += "cue ";
    PutLE32(file, static_cast<std::uint32_t>(cue.size()));
    file += cue + "LIST";
    PutLE32(file, static_cast<std::uint32_t>(adtl.size()));
    file += adtl;
    std::string riff = "RIFF";
    PutLE32(riff, static_cast<std::uint32_t>(file.size()));
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(riff.data(), 1, riff.size(), out) != riff.size() ||
        std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0)
        std::exit(1);
}

// Opening a file of 10,000 cue points and listing its markers.
void OpenCuePoints(benchmark::State& state)
{
    const std::string path = BenchTempPath("sonival-bench-cue.wav");
    MakeCueFile(path, static_cast<std::uint32_t>(state.range(0)));
    std::size_t markers = 0;
    for (auto _ : state) {
        auto* document = new TRiffWaveEdit(path.c_str(), nullptr, true);
        auto* view = new TRiffWaveEdit(*document);
        markers = view->Markers().size();
        document->Close();
        delete view;
        delete document;
    }
    ::unlink(path.c_str());
    state.counters["markers"] = static_cast<double>(markers);
}

// A 16-bit stereo file of the given GiB of samples that takes no room on the
// disk: plain RIFF up to 4 GiB, RF64 with its "ds64" chunk past them.
std::string MakeSparseFile(std::int64_t gib)
{
    const std::string path = BenchTempPath("sonival-bench-sparse.wav");
    const std::uint64_t data = static_cast<std::uint64_t>(gib) << 30;
    const std::vector<unsigned char> h = StereoHeader(data);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, h.data(), h.size()) != static_cast<ssize_t>(h.size()) ||
        ::ftruncate(fd, static_cast<off_t>(h.size() + data)) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
    return path;
}

// Opening reads the header only, however long the file: 6 GiB of RF64 as
// quick as 1 GiB of RIFF.
void OpenLarge(benchmark::State& state)
{
    const std::string path = MakeSparseFile(state.range(0));
    for (auto _ : state) {
        auto* document = new TRiffWaveEdit(path.c_str(), nullptr, true);
        if (document->NumberOfSamples() != static_cast<std::uint32_t>((state.range(0) << 30) / 4))
            state.SkipWithError("wrong length");
        document->Close();
        delete document;
    }
    ::unlink(path.c_str());
}

void Warm(benchmark::State& state)
{
    PlainRead(state);
}

} // namespace

BENCHMARK(Warm)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainReadOfTheRuns)->Arg(10000)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(DocumentRead)->Arg(10000)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCuePoints)->ArgName("points")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenLarge)->ArgName("GiB")->Arg(1)->Arg(6)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenResidentMemory)->ArgName("bits")->Arg(16)->Arg(24)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunWithDefaultSettings(argc, argv, "bench-document");
}
