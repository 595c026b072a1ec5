#pragma once

#include <string>

class QCoreApplication;

// The process's application object: a QCoreApplication made on first use,
// or the one that is already there.
QCoreApplication& TestCoreApplication();

// Writes config to the file asoundrc and has ALSA read it after its own
// configuration, for the devices opened from now on.
void UseAlsaConfig(const std::string& asoundrc, const std::string& config);

// Points this process's ALSA default device at a capture file (its slave a
// null device), once, before PortAudio starts. Returns the capture path, or
// "" when PortAudio was already started in this process with another
// configuration. Each call closes a stream kept open from an earlier play,
// so that the next play's capture starts empty.
std::string CaptureToFile();
