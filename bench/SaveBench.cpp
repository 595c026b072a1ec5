// Saving a 1 GiB document made of 1,000 blocks from two files, against
// cp of a 1 GiB file, in one run; Save/1 saves it faded in throughout (an
// equal-power fade over the whole document: every block carries a gain). A save ends with the new file flushed
// to the disk, so cp is measured both alone and followed by an fsync.
//   build/bench/bench_save
// The files are made in $TMPDIR (or /tmp) and removed at the end.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>

#include "BenchFiles.h"
#include "wave/TRiffWaveEdit.h"

namespace {

constexpr std::int64_t DocumentBytes = std::int64_t{1} << 30;
constexpr std::int64_t FileBytes = std::int64_t{1} << 29;
constexpr std::int64_t FrameBytes = 4;
constexpr int Blocks = 1000;

// The path members are initialised before the constructor body runs, so the body can already write
// to them. It makes three sources: a and b of 512 MiB each, and whole of 1 GiB for cp.
struct TFiles {
    std::string a = BenchTempPath("sonival-save-a.wav");
    std::string b = BenchTempPath("sonival-save-b.wav");
    std::string whole = BenchTempPath("sonival-save-1g.wav");
    std::string copy = BenchTempPath("sonival-save-copy.wav");
    std::string targets[2] = {BenchTempPath("sonival-save-out0.wav"), BenchTempPath("sonival-save-out1.wav")};
    TFiles()
    {
        MakeBenchWaveFile(a, FileBytes, 1);
        MakeBenchWaveFile(b, FileBytes, 5);
        MakeBenchWaveFile(whole, DocumentBytes, 9);
    }
    ~TFiles()
    {
        for (const std::string* path : {&a, &b, &whole, &copy, &targets[0], &targets[1]})
            ::unlink(path->c_str());
        ::unlink((BenchTempPath("sonival-save-out0.bak")).c_str());
        ::unlink((BenchTempPath("sonival-save-out1.bak")).c_str());
    }
};

// A function-local static: the first call writes the sources, later calls reuse them, and the
// destructor removes them at normal exit. Both benchmarks call this before their loops, so making
// the files is never timed.
TFiles& Files()
{
    static TFiles files;
    return files;
}

void Copy(benchmark::State& state)
{
    const bool flush = state.range(0) != 0;
    // Without --reflink=never, cp could share extents on file systems that allow it and would then
    // write no data.
    const std::string command = "cp --reflink=never '" + Files().whole + "' '" + Files().copy + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("cp failed");
        if (flush) {
            // fsync works on the file, not on what this descriptor wrote, so a read-only one
            // flushes the pages cp left dirty.
            const int fd = ::open(Files().copy.c_str(), O_RDONLY);
            ::fsync(fd);
            ::close(fd);
        }
        state.PauseTiming();
        ::unlink(Files().copy.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * DocumentBytes);
}

void Save(benchmark::State& state)
{
    auto* a = new TRiffWaveEdit(Files().a.c_str(), nullptr, true);
    auto* b = new TRiffWaveEdit(Files().b.c_str(), nullptr, true);
    auto* document = new TRiffWaveEdit(nullptr, nullptr, true);
    document->SetFormat(a->Format());
    // The fixed seed gives Save/0 and Save/1 the same block layout.
    std::mt19937 random(7);
    const std::int64_t totalFrames = DocumentBytes / FrameBytes;
    const std::int64_t fileFrames = FileBytes / FrameBytes;
    TBlockList pieces;
    std::int64_t placed = 0;
    for (int i = 0; i < Blocks; ++i) {
        const std::int64_t left = totalFrames - placed;
        // The upper bound keeps the mean length at the frames left divided by the blocks left: the
        // first draw is from 1 to 536,869, about 268,435 on average. It also leaves at least one
        // frame for each later block, and the last block takes the remainder, so the total is
        // exactly 1 GiB.
        const std::int64_t length =
            i == Blocks - 1 ? left : std::uniform_int_distribution<std::int64_t>(1, 2 * left / (Blocks - i) - 1)(random);
        const auto start = std::uniform_int_distribution<std::int64_t>(0, fileFrames - length)(random);
        TRiffWaveEdit* from = i % 2 ? b : a;
        pieces.Append(TBlock(from->Source(), static_cast<std::int32_t>(start),
                             static_cast<std::int32_t>(start + length - 1), static_cast<std::int32_t>(placed),
                             &from->Source()->ReferenceCount));
        placed += length;
    }
    document->BlockList()->Insert(pieces, 0, true, TInsertMode::StartsAt);
    if (state.range(0) != 0 && !document->FadeRange(true, TFadeCurve::EqualPower, 0, static_cast<std::int32_t>(totalFrames - 1)))
        state.SkipWithError("the fade made no step");
    // The blocks were built with their sources' reference counts, so the two documents can go
    // before the timed saves read through those blocks.
    a->Close();
    delete a;
    b->Close();
    delete b;
    int next = 0;
    for (auto _ : state) {
        // A fresh target, as cp gets one.
        state.PauseTiming();
        ::unlink(Files().targets[next].c_str());
        state.ResumeTiming();
        if (!document->Save(Files().targets[next], false))
            state.SkipWithError("save failed");
        // Three iterations write to targets 0, 1, 0, so the file unlinked before a save is never
        // the one just saved.
        next ^= 1;
    }
    state.counters["blocks"] = document->BlockList()->NumberOfBlocks();
    state.SetBytesProcessed(state.iterations() * DocumentBytes);
    document->Close();
    delete document;
}

} // namespace

// Wall time is needed because cp runs in a child process, whose CPU time is not counted as this
// one's.
BENCHMARK(Copy)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Save)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return RunWithDefaultSettings(argc, argv, "bench-save");
}
