// The service in use: the one a test set, else the PortAudio output. Kept
// apart from the interface so that it does not depend on its implementation.
#include "audio/TPortAudioOutput.h"
#include "audio/TWaveOutput.h"

namespace {

TWaveOutService* Current = nullptr;

} // namespace

TWaveOutService& WaveOutService()
{
    if (Current)
        return *Current;
    static TPortAudioOutput portAudio;
    return portAudio;
}

TWaveOutService* SetWaveOutService(TWaveOutService* service)
{
    TWaveOutService* previous = Current;
    Current = service;
    return previous;
}
