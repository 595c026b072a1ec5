#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Large wave files for benchmarks, made in $TMPDIR (or /tmp).

std::string BenchTempPath(const std::string& name);

// Stereo (or so many channels) at 44.1 kHz with dataBytes of a pattern
// that depends on seed, of 16-bit PCM unless told otherwise (24: 24-bit
// PCM, 32: 32-bit float). Exits the program when the file cannot be written.
void MakeBenchWaveFile(const std::string& path, std::int64_t dataBytes, char seed, int bits = 16, int channels = 2);

// The header of a 16-bit stereo file at 44.1 kHz of dataBytes of samples:
// RIFF, or RF64 with its "ds64" where the 32-bit sizes cannot count them.
std::vector<unsigned char> StereoHeader(std::uint64_t dataBytes);

// The resident memory of this process.
long ResidentKiB();

// Runs the benchmarks the command line asks for with every setting at its
// default, whatever the user's profile says (an empty profile folder of its
// own, named after the program), so that a run prints its figures only.
int RunWithDefaultSettings(int argc, char** argv, const std::string& name);
