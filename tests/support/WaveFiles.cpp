/*
 * Builds wave files in memory for tests and moves bytes to and from disk. WaveFileBytes lays out a
 * plain file in one go, while Riff joins pieces made by Chunk, whose bodies can come from
 * FormatBody or Extensible. Their number fields go through PutLE16 and PutLE32, which overwrite
 * bytes that must already be there.
 */
#include "WaveFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TTempDir::TTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sonival-test-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's own buffer,
    // and pattern holds the real path only afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    path = pattern;
}

TTempDir::~TTempDir()
{
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Low byte first: 0x1234 is stored as 34 12. Both at and at + 1 must lie inside bytes, as the
// index is not checked.
void PutLE16(TBytes& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

void PutLE32(TBytes& bytes, std::size_t at, std::uint32_t value)
{
    PutLE16(bytes, at, static_cast<std::uint16_t>(value));
    PutLE16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

TBytes WaveFileBytes(const TWaveLayout& layout, const TBytes& samples)
{
    TBytes bytes(44);
    const unsigned frame = layout.FrameSize();
    std::copy_n("RIFF", 4, bytes.begin());
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, so 100 bytes of samples give
    // 136.
    PutLE32(bytes, 4, static_cast<std::uint32_t>(36 + samples.size()));
    std::copy_n("WAVEfmt ", 8, bytes.begin() + 8);
    PutLE32(bytes, 16, 16);
    PutLE16(bytes, 20, layout.tag);
    PutLE16(bytes, 22, layout.channels);
    PutLE32(bytes, 24, layout.rate);
    // Bytes per second: 11025 Hz in 16-bit stereo has frames of 4 bytes and gives 44100.
    PutLE32(bytes, 28, layout.rate * frame);
    PutLE16(bytes, 32, static_cast<std::uint16_t>(frame));
    PutLE16(bytes, 34, layout.bits);
    std::copy_n("data", 4, bytes.begin() + 36);
    PutLE32(bytes, 40, static_cast<std::uint32_t>(samples.size()));
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    return bytes;
}

void WriteBytes(const std::string& path, const TBytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this one test covers both.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty result, not an exception.
TBytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TBytes PatternBytes(std::size_t count)
{
    TBytes bytes(count);
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
    // is 1792 + 1, which is 1 mod 256.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
    return bytes;
}

testing::AssertionResult SameBytes(const TBytes& actual, const TBytes& expected)
{
    const std::size_t common = std::min(actual.size(), expected.size());
    // Only the common length is compared, so neither range is overrun. When one is a prefix of the
    // other, the message gives the sizes alone.
    const auto mismatch = std::mismatch(actual.begin(), actual.begin() + static_cast<long>(common), expected.begin());
    const auto at = static_cast<std::size_t>(mismatch.first - actual.begin());
    if (at == common && actual.size() == expected.size())
        return testing::AssertionSuccess();
    auto failure = testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size();
    if (at < common)
        failure << ", first difference at byte " << at << ": " << int(actual[at]) << " instead of "
                << int(expected[at]);
    return failure;
}

TBytes Chunk(const char* id, const TBytes& body)
{
    TBytes out(8);
    std::memcpy(out.data(), id, 4);
    // The size leaves out the pad byte: a 3-byte body is stored with size 3 and takes 12 bytes in
    // all. id must have at least 4 characters.
    PutLE32(out, 4, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2)
        out.push_back(0);
    return out;
}

TBytes Riff(std::initializer_list<TBytes> chunks)
{
    TBytes out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const TBytes& c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    // Filled in last, when the length with all chunks and pad bytes is known.
    PutLE32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
    return out;
}

TBytes FormatBody(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, std::size_t extra)
{
    TBytes f(16 + extra, 0);
    PutLE16(f, 0, tag);
    PutLE16(f, 2, channels);
    PutLE32(f, 4, 22050);
    PutLE32(f, 8, 22050u * channels * bits / 8);
    PutLE16(f, 12, static_cast<std::uint16_t>(channels * bits / 8));
    PutLE16(f, 14, bits);
    // extra includes the 2 bytes of this field itself, so 24 extra bytes store 22. With only 1
    // there is no room for it.
    if (extra >= 2)
        PutLE16(f, 16, static_cast<std::uint16_t>(extra - 2));
    return f;
}

TBytes Extensible(std::uint16_t channels, std::uint16_t bits, std::uint16_t subTag)
{
    TBytes f = FormatBody(0xFFFE, channels, bits, 24);
    PutLE16(f, 18, bits); // valid bits
    PutLE32(f, 20, channels == 2 ? 3 : 4);
    PutLE16(f, 24, subTag);
    const unsigned char rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                    0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // Fills the body exactly to its end: 26 + 14 = 40, the 16 plain bytes and the 24 extra ones.
    std::memcpy(f.data() + 26, rest, sizeof rest);
    return f;
}
