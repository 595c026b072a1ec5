#pragma once

#include <cstdint>
#include <string>
#include <initializer_list>
#include <vector>

using TBytes = std::vector<unsigned char>;

// A folder of its own under the system's temporary folder, removed with its contents.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return path; }
    std::string File(const std::string& name) const { return path + "/" + name; }

private:
    std::string path;
};

struct TWaveLayout {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 11025;
    std::uint16_t bits = 8;

    // Bytes per frame: 24-bit samples take 3 bytes, 32-bit ones 4.
    unsigned FrameSize() const { return channels * (bits <= 8 ? 1u : (bits + 7u) / 8u); }
};

// The 44-byte header of a canonical wave file followed by the samples.
TBytes WaveFileBytes(const TWaveLayout& layout, const TBytes& samples);
// A chunk of any id, with its pad byte when its size is odd.
TBytes Chunk(const char* id, const TBytes& body);
// A wave file of the given chunks in order, its RIFF size filled in.
TBytes Riff(std::initializer_list<TBytes> chunks);
// A "fmt " chunk's body at 22050 Hz, with extra bytes after the 16 (cbSize counts them).
TBytes FormatBody(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, std::size_t extra);
// The 40-byte body of an extensible format whose sub-format stands for subTag.
TBytes Extensible(std::uint16_t channels, std::uint16_t bits, std::uint16_t subTag);
void PutLE16(TBytes& bytes, std::size_t at, std::uint16_t value);
void PutLE32(TBytes& bytes, std::size_t at, std::uint32_t value);
void WriteBytes(const std::string& path, const TBytes& bytes);
TBytes ReadBytes(const std::string& path);
// count bytes of a recognisable pattern: byte i is (i * 7 + i / 251) mod 256.
TBytes PatternBytes(std::size_t count);

#include <gtest/gtest.h>

// Equal byte strings, or where they first differ.
testing::AssertionResult SameBytes(const TBytes& actual, const TBytes& expected);
