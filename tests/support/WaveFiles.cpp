#include "WaveFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TTempDir::TTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sonival-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    path = pattern;
}

TTempDir::~TTempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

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

TBytes WaveFileBytes(const TWaveSpec& spec, const TBytes& samples)
{
    TBytes bytes(44);
    const unsigned frame = spec.channels * (spec.bits == 8 ? 1u : 2u);
    std::copy_n("RIFF", 4, bytes.begin());
    PutLE32(bytes, 4, static_cast<std::uint32_t>(36 + samples.size()));
    std::copy_n("WAVEfmt ", 8, bytes.begin() + 8);
    PutLE32(bytes, 16, 16);
    PutLE16(bytes, 20, spec.tag);
    PutLE16(bytes, 22, spec.channels);
    PutLE32(bytes, 24, spec.rate);
    PutLE32(bytes, 28, spec.rate * frame);
    PutLE16(bytes, 32, static_cast<std::uint16_t>(frame));
    PutLE16(bytes, 34, spec.bits);
    std::copy_n("data", 4, bytes.begin() + 36);
    PutLE32(bytes, 40, static_cast<std::uint32_t>(samples.size()));
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    return bytes;
}

void WriteBytes(const std::string& path, const TBytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

TBytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TBytes PatternBytes(std::size_t count)
{
    TBytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
    return bytes;
}
