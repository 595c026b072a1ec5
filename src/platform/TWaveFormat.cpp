/*
 * Converts the format record to and from 16 little-endian bytes, one byte at a time, so neither
 * the machine's byte order nor the buffer's alignment matters. FromBytes and ToBytes share the
 * same offsets and must change together; neither checks the values.
 */
#include "platform/TWaveFormat.h"

namespace {

std::uint16_t Get16(const unsigned char* p)
{
    // Bytes 0x44, 0xAC give 0x44 | 0xAC00 = 0xAC44, which is 44100.
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t Get32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(Get16(p)) | static_cast<std::uint32_t>(Get16(p + 2)) << 16;
}

void Put16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* p, std::uint32_t v)
{
    Put16(p, static_cast<std::uint16_t>(v));
    Put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

} // namespace

TWaveFormat TWaveFormat::FromBytes(const unsigned char bytes[16])
{
    TWaveFormat f;
    f.wFormatTag = Get16(bytes);
    f.nChannels = Get16(bytes + 2);
    f.nSamplesPerSec = Get32(bytes + 4);
    f.nAvgBytesPerSec = Get32(bytes + 8);
    f.nBlockAlign = Get16(bytes + 12);
    f.wBitsPerSample = Get16(bytes + 14);
    return f;
}

void TWaveFormat::ToBytes(unsigned char bytes[16]) const
{
    Put16(bytes, wFormatTag);
    Put16(bytes + 2, nChannels);
    Put32(bytes + 4, nSamplesPerSec);
    Put32(bytes + 8, nAvgBytesPerSec);
    Put16(bytes + 12, nBlockAlign);
    Put16(bytes + 14, wBitsPerSample);
}
