#pragma once

#include <cstdint>

// The 16-byte PCM format record, laid out as the first 16 bytes of a RIFF
// "fmt " chunk (little-endian). Saved files and clipboard records carry it unchanged.
struct TWaveFormat {
    std::uint16_t wFormatTag = 1; // 1 = PCM
    std::uint16_t nChannels = 1;
    std::uint32_t nSamplesPerSec = 11025;
    std::uint32_t nAvgBytesPerSec = 11025;
    std::uint16_t nBlockAlign = 1;
    std::uint16_t wBitsPerSample = 8;

    // 1 byte for 8-bit data, 2 bytes for any other size.
    unsigned SampleSize() const { return wBitsPerSample == 8 ? 1 : 2; }
    unsigned FrameSize() const { return nChannels * SampleSize(); }

    // Defined with the RIFF WAVE access in the wave engine, which alone reads and writes them.
    static TWaveFormat FromBytes(const unsigned char bytes[16]);
    void ToBytes(unsigned char bytes[16]) const;

    bool operator==(const TWaveFormat&) const = default;
};
static_assert(sizeof(TWaveFormat) == 16, "the format record is 16 bytes, as in a file");
