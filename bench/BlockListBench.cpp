// Block list edits: a counting list of 100,000 blocks, then 10,000 random
// edits (range deletes with shift and one-block inserts with shift, mode 1,
// alternating). Run with 10 and 10,000 frames per block: edit cost follows
// the number of blocks and must not change with the number of samples. With
// 10,000 markers (on every tenth block) it must not change either: blocks
// share their marks, which an edit never copies. The list walks are bound
// by memory, so where the nodes lie matters: with marks_apart 0 every tenth
// node's marks are made between the nodes (the nodes spread over more
// memory); with 1 they are made first, as in a document, whose marks come
// once from its file and are shared by the pieces edits make.
//   build-blocks/bench/bench_blocklist [--benchmark_repetitions=3]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "wave/TBlockList.h"
#include "wave/TBlockMarks.h"

namespace {

constexpr int Blocks = 100000;
constexpr int Edits = 10000;

// Counted like a source; the release routine below ends nothing.
struct TSource : TCounted {
    void LastReferenceGone() override {}
};

void NoRelease(TCounted*) {}

void BM_RandomEdits(benchmark::State& state)
{
    const auto frames = static_cast<std::int32_t>(state.range(0));
    const auto markers = static_cast<int>(state.range(1));
    const bool marksApart = state.range(2) != 0;
    TSource source;
    std::int64_t blocksAtEnd = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<TBlockList>();
        list->SetReleaseHandler(&NoRelease);
        auto makeBlock = [&](int i) {
            TBlock block(&source, i * frames, i * frames + frames - 1, 0, &source.ReferenceCount);
            if (markers > 0 && i % (Blocks / markers) == 0)
                block.SetMarks(MakeMarks({{i * frames, i * frames, static_cast<std::uint32_t>(i + 1), false, "marker"}}));
            return block;
        };
        if (marksApart) {
            std::vector<TBlock> blocks;
            for (int i = 0; i < Blocks; ++i)
                blocks.push_back(makeBlock(i));
            for (const TBlock& block : blocks)
                list->Append(block);
        } else {
            for (int i = 0; i < Blocks; ++i)
                list->Append(makeBlock(i));
        }
        std::mt19937 random(42);
        const TBlockList insert(TBlock(&source, 0, frames - 1, 0, &source.ReferenceCount));
        state.ResumeTiming();

        for (int edit = 0; edit < Edits; ++edit) {
            const std::int32_t length = list->Last()->LogicalEndSample + 1;
            const auto position = static_cast<std::int32_t>(
                std::uniform_int_distribution<std::int64_t>(0, length - 1)(random));
            if (edit % 2 == 0) {
                const auto count = static_cast<std::int32_t>(
                    std::uniform_int_distribution<std::int64_t>(1, 2 * std::int64_t{frames} - 1)(random));
                list->Delete(position, position + count - 1, true);
            } else {
                list->Insert(insert, position, true, TInsertMode::StartsAt);
            }
        }

        state.PauseTiming();
        blocksAtEnd = list->NumberOfBlocks();
        list->Empty();
        list.reset();
        state.ResumeTiming();
    }
    state.counters["edits/s"] = benchmark::Counter(static_cast<double>(Edits) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["blocks_at_end"] = static_cast<double>(blocksAtEnd);
}

BENCHMARK(BM_RandomEdits)
    ->ArgNames({"frames_per_block", "markers", "marks_apart"})
    ->Args({10, 0, 0})
    ->Args({10000, 0, 0})
    ->Args({10, 10000, 0})
    ->Args({10000, 10000, 0})
    ->Args({10000, 10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
