#include "support/AlsaCapture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <QCoreApplication>

#include "audio/TPortAudioOutput.h"
#include "support/WaveFiles.h"

QCoreApplication& TestCoreApplication()
{
    // Qt keeps references to argc and argv, so they must live as long as the application object.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return application ? *application : *QCoreApplication::instance();
}

void UseAlsaConfig(const std::string& asoundrc, const std::string& config)
{
    WriteBytes(asoundrc, TBytes(config.begin(), config.end()));
    setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + asoundrc).c_str(), 1);
}

std::string CaptureToFile()
{
    // A stream kept from an earlier play would go on writing behind the
    // capture's start: the next one opens afresh.
    // An opener let go of still opens its stream before closing it, which
    // starts the capture file anew: it must be done first.
    if (TPortAudioOutput::IsStarted())
        if (auto* output = dynamic_cast<TPortAudioOutput*>(&WaveOutService())) {
            output->ReleaseKept();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (output->IsOpening() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    static TTempDir folder;
    static const std::string capture = [] {
        if (TPortAudioOutput::IsStarted())
            return std::string();
        const std::string path = folder.File("capture.raw");
        UseAlsaConfig(folder.File("asoundrc"), "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" + path +
                                                   "\"\n  format \"raw\"\n}\n");
        return path;
    }();
    return capture;
}
