// The first picture of a long document: the outermost view of a 1 GiB
// 16-bit stereo file (about 101 minutes at 44.1 kHz) scanned into 1920
// points with the usual cutoff of 200 Hz, warm cache, cache of points
// dropped before every scan. The counters give the frames read per scan
// and the bound they must stay under: points × frames read per point.
//   build/bench/bench_display --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
// The file is made in $TMPDIR (or /tmp) and removed at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <QApplication>

#include "display/TRiffWaveDisplay.h"
#include "foundation/TApplicationBase.h"
#include "wave/TRiffWaveEdit.h"

namespace {

constexpr std::int64_t DataBytes = std::int64_t{1} << 30;
constexpr std::int32_t Rate = 44100;
constexpr std::int16_t Points = 1920;
constexpr std::int16_t Cutoff = 200;

void PutLE(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

bool MakeFile(const std::string& path)
{
    std::vector<unsigned char> header(44, 0);
    std::memcpy(&header[0], "RIFF", 4);
    PutLE(header, 4, static_cast<std::uint32_t>(36 + DataBytes), 4);
    std::memcpy(&header[8], "WAVEfmt ", 8);
    PutLE(header, 16, 16, 4);
    PutLE(header, 20, 1, 2);        // PCM
    PutLE(header, 22, 2, 2);        // stereo
    PutLE(header, 24, Rate, 4);
    PutLE(header, 28, Rate * 4, 4); // bytes per second
    PutLE(header, 32, 4, 2);        // frame
    PutLE(header, 34, 16, 2);       // bits
    std::memcpy(&header[36], "data", 4);
    PutLE(header, 40, static_cast<std::uint32_t>(DataBytes), 4);

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
    std::vector<unsigned char> chunk(1 << 20);
    std::uint32_t x = 1;
    for (unsigned char& b : chunk) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 24);
    }
    for (std::int64_t done = 0; ok && done < DataBytes; done += static_cast<std::int64_t>(chunk.size()))
        ok = ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
    return ::close(fd) == 0 && ok;
}

// The display's view of the document, counting the bytes it delivers.
class TCountingEdit final : public TRiffWaveEdit {
public:
    explicit TCountingEdit(TRiffWaveEdit& primary) : TRiffWaveEdit(primary) {}
    std::int32_t Read(void* buffer, std::int32_t count) override
    {
        const std::int32_t got = TRiffWaveEdit::Read(buffer, count);
        if (got > 0)
            bytes += got;
        return got;
    }
    std::int64_t bytes = 0;
};

// A display on a screen 1920 wide, so "NTotalPoints" defaults to 1920.
class TBenchDisplay final : public TRiffWaveDisplay {
public:
    using TRiffWaveDisplay::TRiffWaveDisplay;
    double samplesReadPerPoint = 0;
    void ScanMinMax(double samplesPerPoint, double readPerPoint, std::int16_t* min0, std::int16_t* max0,
                    std::int16_t* min1, std::int16_t* max1) override
    {
        samplesReadPerPoint = readPerPoint;
        TRiffWaveDisplay::ScanMinMax(samplesPerPoint, readPerPoint, min0, max0, min1, max1);
    }

protected:
    std::int16_t FullScreenWidth() const override { return Points; }
};

TCountingEdit* TheView = nullptr;
TBenchDisplay* TheDisplay = nullptr;

void BM_OutermostScan(benchmark::State& state)
{
    std::int64_t frames = 0;
    for (auto _ : state) {
        TheView->bytes = 0;
        TheDisplay->DocumentChanged(); // drops the cache and scans the whole document
        frames = TheView->bytes / 4;
    }
    const double bound = double(TheDisplay->GetNTotalPoints()) * std::int64_t(TheDisplay->samplesReadPerPoint);
    state.counters["frames_read"] = double(frames);
    state.counters["frames_bound"] = bound;
    state.counters["points"] = TheDisplay->GetNTotalPoints();
    if (TheDisplay->GetPointsValid() != TheDisplay->GetNTotalPoints())
        state.SkipWithError("the scan did not finish");
    else if (double(frames) > bound)
        state.SkipWithError("read more than points x frames per point");
}
BENCHMARK(BM_OutermostScan)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char name[] = "bench_display";
    char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);

    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/sonival-bench-display-XXXXXX";
    if (!::mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // Settings at their defaults, whatever the user's profile says.
    ::setenv("SONIVAL_PROFILE_DIR", dir.c_str(), 1);
    ApplicationName = "Sonival";
    const std::string path = dir + "/long.wav";
    int result = 1;
    if (MakeFile(path)) {
        auto* primary = new TRiffWaveEdit(path.c_str(), nullptr, true);
        TheView = new TCountingEdit(*primary);
        TheDisplay = new TBenchDisplay(nullptr, TheView, Cutoff);
        TheDisplay->SetupWindow();
        // The first scan also warms the page cache for the parts it reads.
        while (TheDisplay->IsRescanPending())
            QCoreApplication::processEvents();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        delete TheDisplay;
        primary->Close();
        delete TheView;
        delete primary;
        result = 0;
    } else {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    }
    ::unlink(path.c_str());
    ::unlink((dir + "/Sonival.ini").c_str());
    ::rmdir(dir.c_str());
    return result;
}
