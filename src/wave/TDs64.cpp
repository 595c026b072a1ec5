/*
 * Converts a ds64 chunk body to and from its sizes, little-endian whatever the host. SizeOf
 * answers from what Parse stored, while Bytes leaves the table out.
 */
#include "wave/TDs64.h"

namespace {

std::uint64_t GetLE(const unsigned char* p, int bytes)
{
    std::uint64_t value = 0;
    // Goes from the last byte down, so the bytes 34 12 give 0x1234.
    for (int i = bytes; i-- > 0;)
        value = value << 8 | p[i];
    return value;
}

void PutLE64(std::vector<unsigned char>& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

} // namespace

bool TDs64::Parse(const unsigned char* body, std::int64_t length, TDs64& out)
{
    if (length < 24)
        return false;
    // Clears a table left from an earlier parse, as entries are appended.
    out = {};
    out.riffSize = GetLE(body, 8);
    out.dataSize = GetLE(body + 8, 8);
    out.sampleCount = GetLE(body + 16, 8);
    const std::uint64_t entries = length >= 28 ? GetLE(body + 24, 4) : 0;
    // The body's length bounds the loop, not the count alone: 40 bytes hold one entry of 12 after
    // the first 28.
    for (std::uint64_t i = 0; i < entries && 28 + (i + 1) * 12 <= static_cast<std::uint64_t>(length); ++i) {
        const unsigned char* entry = body + 28 + i * 12;
        out.table.emplace_back(static_cast<FOURCC>(GetLE(entry, 4)), GetLE(entry + 4, 8));
    }
    return true;
}

std::vector<unsigned char> TDs64::Bytes() const
{
    std::vector<unsigned char> out;
    out.reserve(BodySize);
    PutLE64(out, riffSize);
    PutLE64(out, dataSize);
    PutLE64(out, sampleCount);
    // A table count of 0, which brings the body to BodySize.
    for (int i = 0; i < 4; ++i)
        out.push_back(0);
    return out;
}

std::uint64_t TDs64::SizeOf(FOURCC id) const
{
    if (id == FourCC_data)
        return dataSize;
    for (const auto& [entryId, size] : table)
        if (entryId == id)
            return size;
    return Unknown;
}
