// Undo and redo on a document of 100,000 blocks over a real file: 10,000
// random edits (delete, silence, and paste inserting or replacing, each over
// a range of up to two blocks), then every edit undone, then every edit
// redone. Reports per step the mean and the longest time of an edit, an
// undo and a redo, and after the edits the history's own count of its bytes
// and the resident memory the edits added (the document's extra blocks
// included). Run with 10 and 10,000 frames per block: the history keeps
// blocks, never samples, so its memory follows the blocks the edits touch
// and stays the same while the frames they cover grow a thousandfold. With
// 10,000 markers (one on every tenth block) the edits cost the same, and
// listing the markers (markers_us) takes one walk of the blocks.
//   build/bench/bench_undo
// The 4 MiB source file is made in $TMPDIR (or /tmp) and removed at the end.
// Only the edits, undos and redos are timed. ShapedEdits does the same for
// fades, gains and deletes with splice fades.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <random>
#include <string>
#include <unistd.h>

#include "BenchFiles.h"
#include "clipboard/TClipboard.h"
#include "foundation/TApplicationBase.h"
#include "wave/TBlockMarks.h"
#include "wave/TRiffWaveEdit.h"

namespace {

constexpr int Blocks = 100000;
constexpr int Edits = 10000;
constexpr std::int64_t FileBytes = std::int64_t{4} << 20;
constexpr std::int32_t FileFrames = FileBytes / 4; // 16-bit stereo

// The time of each step of one kind: their mean and the longest.
struct TStepTimes {
    double total = 0, longest = 0;
    int count = 0;

    template <typename TStep>
    void Time(TStep&& step)
    {
        const auto start = std::chrono::steady_clock::now();
        step();
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        total += us;
        longest = std::max(longest, us);
        ++count;
    }
    double Mean() const { return count ? total / count : 0; }
};

// Blocks of `frames` frames each, from random places of the file, one after
// another; the file's own document goes, its source lives on in the blocks.
TRiffWaveEdit* MakeDocument(const std::string& path, std::int32_t frames, int markers)
{
    auto* file = new TRiffWaveEdit(path.c_str(), nullptr, true);
    auto* document = new TRiffWaveEdit(nullptr, nullptr, true);
    document->SetFormat(file->Format());
    TAlias* source = file->Source();
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> place(0, FileFrames - frames);
    TBlockList pieces;
    for (std::int32_t i = 0; i < Blocks; ++i) {
        const std::int32_t start = place(random);
        TBlock block(source, start, start + frames - 1, i * frames, &source->ReferenceCount);
        if (markers > 0 && i % (Blocks / markers) == 0)
            block.SetMarks(MakeMarks({{start, start, static_cast<std::uint32_t>(i + 1), false, "marker"}}));
        pieces.Append(block);
    }
    document->BlockList()->Insert(pieces, 0, true, TInsertMode::StartsAt);
    file->Close();
    delete file;
    return document;
}

void UndoRedo(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    const auto markers = static_cast<int>(state.range(1));
    const std::string path = BenchTempPath("sonival-bench-undo.wav");
    MakeBenchWaveFile(path, FileBytes, 5);
    TStepTimes edits, undos, redos, listings;
    std::uint64_t historyBytes = 0;
    long residentAdded = 0;
    std::int64_t blocksAtStart = 0, blocksAfterEdits = 0, framesEdited = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TRiffWaveEdit* document = MakeDocument(path, frames, markers);
        blocksAtStart = document->BlockList()->NumberOfBlocks();
        const std::uint32_t lengthAtStart = document->NumberOfSamples();
        // What every paste puts in: a frame and a half of blocks, across two of them.
        document->SetSelection(document->SampleToTime(frames / 2), document->SampleToTime(frames * 2 - 1));
        document->CopyToClipboard();
        std::mt19937 random(42);
        edits = undos = redos = listings = {};
        framesEdited = 0;
        // Memory the making of the document freed goes back first, so that
        // what the edits take shows as added.
        ::malloc_trim(0);
        const long residentBefore = ResidentKiB();
        state.ResumeTiming();

        for (int edit = 0; edit < Edits; ++edit) {
            const std::int64_t length = document->NumberOfSamples();
            const auto count = std::uniform_int_distribution<std::int32_t>(1, 2 * frames)(random);
            const auto start = std::uniform_int_distribution<std::int64_t>(0, length - count)(random);
            document->SetSelection(document->SampleToTime(static_cast<std::int32_t>(start)),
                                   document->SampleToTime(static_cast<std::int32_t>(start + count - 1)));
            framesEdited += count;
            switch (edit % 4) {
            case 0:
                edits.Time([&] { document->DeleteSelection(); });
                break;
            case 1:
                edits.Time([&] { document->Silence(); });
                break;
            default:
                edits.Time([&] {
                    if (!document->Paste(edit % 4 == 3))
                        state.SkipWithError("paste failed");
                });
            }
        }

        state.PauseTiming();
        historyBytes = document->History()->Bytes();
        residentAdded = ResidentKiB() - residentBefore;
        blocksAfterEdits = document->BlockList()->NumberOfBlocks();
        const std::uint32_t lengthAfterEdits = document->NumberOfSamples();
        if (document->History()->Steps() != Edits)
            state.SkipWithError("an edit kept no step");
        state.ResumeTiming();

        while (document->History()->CanUndo())
            undos.Time([&] { document->Undo(); });
        state.PauseTiming();
        if (document->NumberOfSamples() != lengthAtStart || document->IsModified())
            state.SkipWithError("undoing every edit did not bring the document back");
        std::size_t listed = 0;
        listings.Time([&] { listed = document->Markers().size(); });
        if (listed != static_cast<std::size_t>(markers))
            state.SkipWithError("undoing every edit did not bring the markers back");
        state.ResumeTiming();
        while (document->History()->CanRedo())
            redos.Time([&] { document->Redo(); });

        state.PauseTiming();
        if (document->NumberOfSamples() != lengthAfterEdits)
            state.SkipWithError("redoing every edit did not bring the edits back");
        document->Close();
        delete document;
        TheClipboard.Empty();
        state.ResumeTiming();
    }
    ::unlink(path.c_str());
    state.counters["edit_us"] = edits.Mean();
    state.counters["edit_max_us"] = edits.longest;
    state.counters["undo_us"] = undos.Mean();
    state.counters["undo_max_us"] = undos.longest;
    state.counters["redo_us"] = redos.Mean();
    state.counters["redo_max_us"] = redos.longest;
    state.counters["markers_us"] = listings.Mean();
    state.counters["history_KiB"] = static_cast<double>(historyBytes) / 1024;
    state.counters["rss_added_KiB"] = static_cast<double>(residentAdded);
    state.counters["blocks_before"] = static_cast<double>(blocksAtStart);
    state.counters["blocks_after"] = static_cast<double>(blocksAfterEdits);
    state.counters["frames_edited"] = static_cast<double>(framesEdited);
}

// Shaping on the same kind of document of 100,000 blocks: 2,000 fades and gains over
// random ranges of up to two blocks, then deletes with a splice fade of
// 2 ms, every block met already carrying envelopes by then; each timed,
// then every step undone.
void ShapedEdits(benchmark::State& state)
{
    const std::string path = BenchTempPath("sonival-bench-shape.wav");
    MakeBenchWaveFile(path, FileBytes, 5);
    constexpr std::int32_t Frames = 1000;
    constexpr int ShapeEdits = 2000;
    TStepTimes shapes, splices, undos;
    for (auto _ : state) {
        state.PauseTiming();
        TRiffWaveEdit* document = MakeDocument(path, Frames, 0);
        // A gain on every block first: every later step meets envelopes.
        if (!document->Gain(-1))
            state.SkipWithError("the gain made no step");
        document->SetSpliceFade(2);
        std::mt19937 random(42);
        shapes = splices = undos = {};
        state.ResumeTiming();
        for (int edit = 0; edit < ShapeEdits; ++edit) {
            const std::int64_t length = document->NumberOfSamples();
            const auto count = std::uniform_int_distribution<std::int32_t>(2, 2 * Frames)(random);
            const auto start = std::uniform_int_distribution<std::int64_t>(0, length - count)(random);
            const auto first = static_cast<std::int32_t>(start), last = static_cast<std::int32_t>(start + count - 1);
            document->SetSelection(document->SampleToTime(first), document->SampleToTime(last));
            bool shaped = true;
            switch (edit % 4) {
            case 0:
                shapes.Time([&] { shaped = document->FadeRange(true, TFadeCurve::EqualPower, first, last); });
                break;
            case 1:
                shapes.Time([&] { shaped = document->FadeRange(false, TFadeCurve::Logarithmic, first, last); });
                break;
            case 2:
                shapes.Time([&] { shaped = document->GainRange(-3, first, last); });
                break;
            default:
                splices.Time([&] { document->DeleteSelection(); });
            }
            if (!shaped)
                state.SkipWithError("a shape made no step");
        }
        while (document->History()->CanUndo())
            undos.Time([&] { document->Undo(); });
        state.PauseTiming();
        document->Close();
        delete document;
        state.ResumeTiming();
    }
    ::unlink(path.c_str());
    state.counters["shape_us"] = shapes.Mean();
    state.counters["shape_max_us"] = shapes.longest;
    state.counters["splice_delete_us"] = splices.Mean();
    state.counters["splice_delete_max_us"] = splices.longest;
    state.counters["undo_us"] = undos.Mean();
    state.counters["undo_max_us"] = undos.longest;
}

} // namespace

BENCHMARK(ShapedEdits)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(UndoRedo)
    ->ArgNames({"frames_per_block", "markers"})
    ->Args({10, 0})
    ->Args({10000, 0})
    ->Args({10, 10000})
    ->Args({10000, 10000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunWithDefaultSettings(argc, argv, "bench-undo");
}
