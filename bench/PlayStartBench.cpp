// How soon a play sounds and how close the play marker is to the sound.
//
// PlayToFirstWrite: from TRiffWavePlayer::Play to the first samples handed to
// the device (the heard position moving on ALSA's null device, which takes
// every frame at once), through the real PortAudio output into ALSA's file
// plugin. "kept": the stream of the previous play is reused, as from the
// second play on; "cold": every play opens its stream. Target: under 150 ms.
//
// MarkerError: a model of a sound card that counts what it played one
// period at a time, looked at by the feeder every few milliseconds, while
// the marker asks TPlayClock at 60 Hz. Its distance from the frame at the
// converter, in milliseconds: median and 99th percentile, beside those of
// the device's bare count. No paced sound card is needed. Target: 10 ms
// median, 25 ms p99.
//
//   build/bench/bench_playstart
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "foundation/TError.h"
#include "audio/TPlayClock.h"
#include "audio/TPortAudioOutput.h"
#include "playback/TRiffWavePlayer.h"
#include "wave/TRiffWaveEdit.h"

namespace {

std::string Folder()
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/sonival-bench-playstart-XXXXXX";
        return std::string(::mkdtemp(path.data()) ? path : "/tmp");
    }();
    return folder;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// Ten seconds of 16-bit stereo at 44.1 kHz.
std::string MakeWave()
{
    constexpr std::uint32_t size = 441000 * 4;
    std::string bytes = std::string("RIFF") + std::string(4, '\0') + "WAVEfmt " +
                        std::string("\x10\0\0\0\x01\0\x02\0", 8) +
                        std::string("\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0", 12) + "data" + std::string(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<char>((size + 36) >> (8 * i));
        bytes[40 + i] = static_cast<char>(size >> (8 * i));
    }
    bytes.resize(44 + size);
    for (std::uint32_t i = 44; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13);
    const std::string path = Folder() + "/ten-seconds.wav";
    WriteFile(path, bytes);
    return path;
}

// Stands in for the document window: hands every finished buffer to the player.
class THost final : public QObject {
public:
    TRiffWavePlayer* player = nullptr;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == TWaveOutEvent::TypeOf(MM_WOM_DONE)) {
            if (player)
                player->Continue(*static_cast<TWaveOutEvent*>(e));
            return true;
        }
        return QObject::event(e) || e->type() >= QEvent::User;
    }
};

QCoreApplication& Application()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

void PlayToFirstWrite(benchmark::State& state)
{
    const bool cold = state.range(0) != 0;
    Application();
    ApplicationName = "Sonival";
    setenv("SONIVAL_PROFILE_DIR", Folder().c_str(), 1);
    if (!TPortAudioOutput::IsStarted()) {
        const std::string asoundrc = Folder() + "/asoundrc";
        WriteFile(asoundrc, "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" + Folder() +
                                "/capture.raw\"\n  format \"raw\"\n}\n");
        setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + asoundrc).c_str(), 1);
    }
    auto& output = dynamic_cast<TPortAudioOutput&>(WaveOutService());
    const std::string path = MakeWave();
    auto* document = new TRiffWaveEdit(path.c_str(), nullptr, true);
    THost host;
    {
        TRiffWavePlayer player(*document, nullptr);
        host.player = &player;
        // PortAudio itself starts once per process, outside the clock.
        output.DeviceCount();
        std::vector<double> samples;
        for (auto _ : state) {
            if (cold)
                output.ReleaseKept();
            document->Seek(TTime());
            const auto start = std::chrono::steady_clock::now();
            player.Play(&host);
            std::uint64_t heard = 0;
            while (player.IsPlaying() &&
                   (output.GetHeardPosition(player.DeviceHandle(), heard) != WaveOut::NoError || heard == 0)) {
                // Spinning would take the core the feeder needs.
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime(seconds);
            samples.push_back(seconds * 1000);
            player.Stop();
            for (int guard = 0; guard < 100000 && !player.IsIdle(); ++guard)
                QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
        std::sort(samples.begin(), samples.end());
        if (!samples.empty()) {
            state.counters["median_ms"] = samples[samples.size() / 2];
            state.counters["max_ms"] = samples.back();
        }
        host.player = nullptr;
    }
    QCoreApplication::processEvents();
    document->Close();
    delete document;
    std::remove(path.c_str());
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Arguments: period in frames, the feeder's look interval in microseconds.
void MarkerError(benchmark::State& state)
{
    constexpr double rate = 44100;
    const std::uint64_t period = static_cast<std::uint64_t>(state.range(0));
    const std::int64_t look = state.range(1) * 1000; // nanoseconds
    const std::uint64_t buffer = 4 * period;
    std::vector<double> clockErrors, countErrors;
    std::mt19937 random(29);
    std::uniform_int_distribution<std::int64_t> jitter(0, 1000000); // a thread wakes up to 1 ms late
    for (auto _ : state) {
        TPlayClock clock;
        clock.SetRate(static_cast<std::uint32_t>(rate));
        const auto converter = [&](std::int64_t t) { return static_cast<double>(t) * rate / 1e9; };
        const auto counted = [&](std::int64_t t) {
            return static_cast<std::uint64_t>(converter(t)) / period * period;
        };
        std::int64_t nextLook = 0, nextAsk = 0;
        std::uint64_t lastCount = 0;
        const std::int64_t end = 30LL * 1000000000; // thirty seconds of playing
        while (nextAsk < end) {
            if (nextLook <= nextAsk) {
                lastCount = counted(nextLook);
                // The feeder keeps the card's buffer full.
                clock.Observe(lastCount, lastCount + buffer, true, nextLook);
                nextLook += look + jitter(random);
                continue;
            }
            const double truth = converter(nextAsk);
            clockErrors.push_back(std::abs(static_cast<double>(clock.Heard(nextAsk)) - truth) * 1000 / rate);
            countErrors.push_back(std::abs(static_cast<double>(lastCount) - truth) * 1000 / rate);
            nextAsk += 1000000000 / 60 + jitter(random);
        }
    }
    state.counters["median_ms"] = Percentile(clockErrors, 0.5);
    state.counters["p99_ms"] = Percentile(clockErrors, 0.99);
    state.counters["count_median_ms"] = Percentile(countErrors, 0.5);
    state.counters["count_p99_ms"] = Percentile(countErrors, 0.99);
}

} // namespace

BENCHMARK(PlayToFirstWrite)->Arg(0)->Arg(1)->ArgName("cold")->Iterations(40)->UseManualTime()->Unit(
    benchmark::kMillisecond);
// Periods of 256 to 2048 frames (5.8 to 46 ms); the feeder looks every 5 ms.
BENCHMARK(MarkerError)
    ->Args({256, 5000})
    ->Args({1024, 5000})
    ->Args({2048, 5000})
    ->Args({1024, 20000})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
