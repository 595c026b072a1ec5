// Until the editor's windows exist, the program reports on the wave files
// it is given: what each one holds, or why it cannot be read.
#include <cstdio>

#include "wave/TRiffWave.h"

namespace {

class TConsoleWindow final : public TWindowBase {
public:
    TApplicationBase* Application() const override { return TheApplication; }
};

class TConsoleApplication final : public TApplicationBase {
public:
    std::string Title() const override { return "Sonival 1.1"; }
    TWindowBase* MainWindow() const override { return &window; }

private:
    mutable TConsoleWindow window;
};

} // namespace

int main(int argc, char** argv)
{
    ApplicationName = "Sonival";
    TConsoleApplication application;
    TheApplication = &application;
    if (argc < 2) {
        std::printf("Sonival 1.1\nusage: sonival FILE.wav...\n");
        return 0;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        TConsoleWindow owner;
        TRiffWave wave(argv[i], &owner);
        if (owner.Status != 0) {
            ++failures;
            continue;
        }
        std::printf("%s: %u Hz, %u bits, %s, %u frames, %s\n", argv[i], wave.SamplesPerSec(),
                    static_cast<unsigned>(wave.BitsPerSample()), wave.Channels() == 1 ? "mono" : "stereo",
                    wave.NumberOfSamples(),
                    wave.SampleToTime(static_cast<std::int32_t>(wave.NumberOfSamples())).ToString().c_str());
    }
    TheApplication = nullptr;
    return failures == 0 ? 0 : 1;
}
