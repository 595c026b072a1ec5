// One refill of a default player buffer (65532 bytes) from a 16-bit stereo
// 44.1 kHz document of 10,000 short blocks in random places of two files,
// through TRiffWavePlayer::Continue on a device that plays nothing. The
// target: under 5% of the buffer's playing time (371.5 ms), so under 18.6 ms.
//   build/bench/bench_player --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
// The files are made once in $TMPDIR (or /tmp) and removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "playback/TRiffWavePlayer.h"
#include "wave/TRiffWaveEdit.h"

namespace {

constexpr std::uint32_t FrameBytes = 4;
constexpr std::int32_t FileFrames = 2 << 20; // 8 MiB each
constexpr int Blocks = 10000;

std::string TempPath(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
}

void MakeWaveFile(const std::string& path, char seed)
{
    const std::uint32_t size = FileFrames * FrameBytes;
    const std::uint32_t riff = size + 36;
    unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0,
                                4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        header[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
        header[40 + i] = static_cast<unsigned char>(size >> (8 * i));
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(header, 1, sizeof header, file);
    std::vector<char> chunk(1 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(seed + i * 7);
    for (std::uint32_t written = 0; written < size; written += static_cast<std::uint32_t>(chunk.size()))
        std::fwrite(chunk.data(), 1, chunk.size(), file);
    std::fclose(file);
}

// A device that queues what it is given and plays nothing.
class TSilentOutput final : public TWaveOutService {
public:
    TSilentOutput() : previous(SetWaveOutService(this)) {}
    ~TSilentOutput() override { SetWaveOutService(previous); }
    int DeviceCount() override { return 1; }
    int DeviceName(int, std::string& name) override
    {
        name = "bench";
        return WaveOut::NoError;
    }
    int Open(TWaveOutHandle& handle, int, const TWaveFormat&, QObject*) override
    {
        handle = 1;
        return WaveOut::NoError;
    }
    int Close(TWaveOutHandle) override { return queue.empty() ? WaveOut::NoError : WaveOut::StillPlaying; }
    int PrepareHeader(TWaveOutHandle, TWaveHeader* header) override
    {
        header->flags |= TWaveHeader::Prepared;
        return WaveOut::NoError;
    }
    int UnprepareHeader(TWaveOutHandle, TWaveHeader* header) override
    {
        header->flags &= ~TWaveHeader::Prepared;
        return WaveOut::NoError;
    }
    int Write(TWaveOutHandle, TWaveHeader* header) override
    {
        queue.push_back(header);
        return WaveOut::NoError;
    }
    int Pause(TWaveOutHandle) override { return WaveOut::NoError; }
    int Restart(TWaveOutHandle) override { return WaveOut::NoError; }
    int Reset(TWaveOutHandle) override
    {
        queue.clear();
        return WaveOut::NoError;
    }
    int GetPosition(TWaveOutHandle, TWavePosition& position) override
    {
        position.format = TWavePosition::Samples;
        position.value = 0;
        return WaveOut::NoError;
    }

    std::deque<TWaveHeader*> queue;

private:
    TWaveOutService* previous;
};

void PlayerFill(benchmark::State& state)
{
    // Default settings, from an empty profile folder of our own.
    ApplicationName = "Sonival";
    char folder[] = "/tmp/sonival-bench-player-XXXXXX";
    if (::mkdtemp(folder))
        setenv("SONIVAL_PROFILE_DIR", folder, 1);
    const std::string paths[] = {TempPath("sonival-bench-player-a.wav"), TempPath("sonival-bench-player-b.wav")};
    MakeWaveFile(paths[0], 1);
    MakeWaveFile(paths[1], 5);
    auto* a = new TRiffWaveEdit(paths[0].c_str(), nullptr, true);
    auto* b = new TRiffWaveEdit(paths[1].c_str(), nullptr, true);
    auto* document = new TRiffWaveEdit(nullptr, nullptr, true);
    document->SetFormat(a->Format());
    // Runs of 1 to 63 frames: one buffer crosses about 500 blocks.
    std::mt19937 random(7);
    TBlockList pieces;
    std::int32_t placed = 0;
    for (int i = 0; i < Blocks; ++i) {
        TRiffWaveEdit* from = i % 2 ? b : a;
        const std::int32_t length = std::uniform_int_distribution<std::int32_t>(1, 63)(random);
        const std::int32_t start = std::uniform_int_distribution<std::int32_t>(0, FileFrames - length)(random);
        pieces.Append(TBlock(from->Source(), start, start + length - 1, placed, &from->Source()->ReferenceCount));
        placed += length;
    }
    document->BlockList()->Insert(pieces, 0, true, TInsertMode::StartsAt);
    a->Close();
    delete a;
    b->Close();
    delete b;

    TSilentOutput output;
    {
        TRiffWavePlayer player(*document, nullptr);
        std::int64_t bytes = 0;
        for (auto _ : state) {
            if (player.IsIdle() || output.queue.empty()) {
                // Back to the start, outside the clock: every timed step is one refill.
                state.PauseTiming();
                player.Stop();
                document->Seek(TTime());
                player.Play(nullptr);
                state.ResumeTiming();
            }
            TWaveHeader* header = output.queue.front();
            output.queue.pop_front();
            player.Continue(TWaveOutEvent(MM_WOM_DONE, 1, header));
            bytes += header->length;
        }
        state.SetBytesProcessed(bytes);
        state.counters["blocks"] = document->BlockList()->NumberOfBlocks();
        state.counters["buffer_bytes"] = player.BufferSize();
        // The share of one buffer's playing time that one fill takes, in percent.
        const double playSeconds = static_cast<double>(player.BufferSize()) / (44100.0 * FrameBytes);
        state.counters["share_of_play_time_pct"] = benchmark::Counter(
            playSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    document->Close();
    delete document;
    for (const std::string& path : paths)
        std::remove(path.c_str());
    ::rmdir(folder);
}

} // namespace

BENCHMARK(PlayerFill)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
