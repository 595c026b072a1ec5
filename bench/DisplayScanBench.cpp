// The first picture of a long document: the outermost view of a 1 GiB
// stereo file (16-bit: about 101 minutes at 44.1 kHz; 24-bit and float
// samples as well) scanned into 1920
// points with the usual cutoff of 200 Hz, warm cache, cache of points
// dropped before every scan. The counters give the frames read per scan
// and the bound they must stay under: points × frames read per point.
//   build/bench/bench_display --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
// The exact peaks that follow the first picture are left to bench_peaks:
// here they are requested from a worker that never runs.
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

#include "BenchFiles.h"
#include "display/TRiffWaveDisplay.h"
#include "foundation/TApplicationBase.h"
#include "wave/TPeakWorker.h"
#include "wave/TRiffWaveEdit.h"

namespace {

constexpr std::int64_t DataBytes = std::int64_t{1} << 30;
constexpr std::int16_t Points = 1920;
constexpr std::int16_t Cutoff = 200;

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

std::string Folder;

// One 1 GiB file of the given samples (16, 24 or 32 = float), its document and display.
void BM_OutermostScan(benchmark::State& state)
{
    const int bits = static_cast<int>(state.range(0));
    const std::string path = Folder + "/long.wav";
    MakeBenchWaveFile(path, DataBytes, 1, bits);
    auto* primary = new TRiffWaveEdit(path.c_str(), nullptr, true);
    auto* view = new TCountingEdit(*primary);
    auto* display = new TBenchDisplay(nullptr, view, Cutoff);
    TPeakWorker idle(TPeakWorker::TMode::Manual);
    display->SetPeakWorker(&idle);
    display->SetupWindow();
    // The first scan also warms the page cache for the parts it reads.
    while (display->IsRescanPending())
        QCoreApplication::processEvents();

    std::int64_t frames = 0;
    for (auto _ : state) {
        view->bytes = 0;
        display->DocumentChanged(); // drops the cache and scans the whole document
        frames = view->bytes / (2 * bits / 8);
    }
    const double bound = double(display->GetNTotalPoints()) * std::int64_t(display->samplesReadPerPoint);
    state.counters["frames_read"] = double(frames);
    state.counters["frames_bound"] = bound;
    state.counters["points"] = display->GetNTotalPoints();
    if (display->GetPointsValid() != display->GetNTotalPoints())
        state.SkipWithError("the scan did not finish");
    else if (double(frames) > bound)
        state.SkipWithError("read more than points x frames per point");
    delete display;
    primary->Close();
    delete view;
    delete primary;
    ::unlink(path.c_str());
}
BENCHMARK(BM_OutermostScan)->ArgName("bits")->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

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
    Folder = dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::unlink((dir + "/Sonival.ini").c_str());
    ::rmdir(dir.c_str());
    return 0;
}
