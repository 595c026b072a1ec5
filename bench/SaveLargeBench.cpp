// Saving a document of one block over a large RF64 file (6 GiB unless
// SONIVAL_BENCH_GIB says otherwise) under another name, against cp of the
// same file followed by an fsync, in interleaved rounds so that both see the
// same state of the disk and its cache. Prints each round and the ratio of
// the medians.
//   build/bench/bench_save_large
// The files are made in $TMPDIR (or /tmp) and removed at the end; they take
// three times the size at most.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchFiles.h"
#include "wave/TRiffWaveEdit.h"

namespace {

constexpr int Rounds = 3;

std::int64_t Gib()
{
    const char* text = std::getenv("SONIVAL_BENCH_GIB");
    const long value = text ? std::atol(text) : 6;
    return std::clamp<long>(value, 1, 7);
}

// 16-bit stereo at 44.1 kHz, written in full (not sparse).
void MakeStereoFile(const std::string& path, std::uint64_t data)
{
    const std::vector<unsigned char> h = StereoHeader(data);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::write(fd, h.data(), h.size()) == static_cast<ssize_t>(h.size());
    std::vector<unsigned char> piece(std::size_t{8} << 20);
    for (std::size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<unsigned char>(i * 7 + i / 251);
    for (std::uint64_t done = 0; ok && done < data; done += piece.size()) {
        piece[0] = static_cast<unsigned char>(done >> 23); // no two pieces alike
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), data - done));
        ok = ::write(fd, piece.data(), n) == static_cast<ssize_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!ok) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void SaveAgainstCopy(benchmark::State& state)
{
    const std::string source = BenchTempPath("sonival-save-large.wav");
    const std::string copy = BenchTempPath("sonival-save-large-copy.wav");
    const std::string targets[2] = {BenchTempPath("sonival-save-large-out0.wav"),
                                    BenchTempPath("sonival-save-large-out1.wav")};
    const std::uint64_t data = static_cast<std::uint64_t>(Gib()) << 30;
    MakeStereoFile(source, data);
    auto* document = new TRiffWaveEdit(source.c_str(), nullptr, true);
    if (document->BlockList()->NumberOfBlocks() != 1 || document->NumberOfSamples() != data / 4)
        state.SkipWithError("the document is not one block over the file");
    const std::string command = "cp --reflink=never --sparse=never '" + source + "' '" + copy + "'";
    std::vector<double> copies, saves;
    int next = 0;
    for (auto _ : state) {
        for (int round = 0; round < Rounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            if (std::system(command.c_str()) != 0)
                state.SkipWithError("cp failed");
            const int fd = ::open(copy.c_str(), O_RDONLY);
            ::fsync(fd);
            ::close(fd);
            copies.push_back(Seconds(start));
            ::unlink(copy.c_str());

            ::unlink(targets[next].c_str());
            start = std::chrono::steady_clock::now();
            if (!document->Save(targets[next], false))
                state.SkipWithError("save failed");
            saves.push_back(Seconds(start));
            ::unlink(targets[next ^ 1].c_str());
            next ^= 1;
            std::printf("round %d: cp + fsync %.2f s, save %.2f s, %.3fx\n", round + 1, copies.back(), saves.back(),
                        saves.back() / copies.back());
        }
    }
    state.counters["cp_fsync_s"] = Median(copies);
    state.counters["save_s"] = Median(saves);
    state.counters["ratio"] = Median(saves) / Median(copies);
    state.counters["GiB"] = static_cast<double>(Gib());
    document->Close();
    delete document;
    for (const std::string* path : {&source, &copy, &targets[0], &targets[1]})
        ::unlink(path->c_str());
}

} // namespace

BENCHMARK(SaveAgainstCopy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    return RunWithDefaultSettings(argc, argv, "bench-save-large");
}
