#pragma once

#include <cstdint>

// The 16-byte format record, laid out as the first 16 bytes of a RIFF
// "fmt " chunk (little-endian). Saved files and clipboard records carry it unchanged.
struct TWaveFormat {
    static constexpr std::uint16_t Pcm = 1;
    static constexpr std::uint16_t Float = 3;

    std::uint16_t wFormatTag = Pcm; // integer PCM (8, 16, 24 bits) or IEEE float (32 bits)
    std::uint16_t nChannels = 1;
    std::uint32_t nSamplesPerSec = 11025;
    std::uint32_t nAvgBytesPerSec = 11025;
    std::uint16_t nBlockAlign = 1;
    std::uint16_t wBitsPerSample = 8;

    // Whole bytes per sample: 1, 2, 3 or 4.
    unsigned SampleSize() const { return wBitsPerSample <= 8 ? 1u : (wBitsPerSample + 7u) / 8u; }
    bool IsFloat() const { return wFormatTag == Float; }
    // Integer PCM of 8, 16 or 24 bits or 32-bit float, 1 to 32 channels,
    // at a rate the engine's microsecond times can name every frame of.
    bool Supported() const
    {
        const bool samples = wFormatTag == Pcm ? wBitsPerSample == 8 || wBitsPerSample == 16 || wBitsPerSample == 24
                                               : wFormatTag == Float && wBitsPerSample == 32;
        return samples && nChannels >= 1 && nChannels <= 32 && nSamplesPerSec >= 1 && nSamplesPerSec <= 768000;
    }
    // The value of one silent sample's bytes (8-bit samples are unsigned).
    unsigned char SilenceByte() const { return wBitsPerSample == 8 ? 0x7F : 0x00; }
    unsigned FrameSize() const { return nChannels * SampleSize(); }

    // The record as the 16 bytes of a file's "fmt " chunk, and back.
    static TWaveFormat FromBytes(const unsigned char bytes[16]);
    void ToBytes(unsigned char bytes[16]) const;

    bool operator==(const TWaveFormat&) const = default;
};
static_assert(sizeof(TWaveFormat) == 16, "the format record is 16 bytes, as in a file");
