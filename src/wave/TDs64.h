#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/TRiffFile.h"

// The "ds64" chunk of an RF64 or BW64 file: the 64-bit sizes of the form,
// of the data chunk and of any other chunk whose 32-bit size reads 0xFFFFFFFF.
struct TDs64 {
    // The chunk's body as Bytes writes it when there is no table.
    static constexpr std::int64_t BodySize = 28;
    // The 32-bit size of a chunk whose real size is in this chunk.
    static constexpr std::uint32_t Unknown = 0xFFFFFFFF;

    std::uint64_t riffSize = 0;
    std::uint64_t dataSize = 0;
    std::uint64_t sampleCount = 0;
    std::vector<std::pair<FOURCC, std::uint64_t>> table;

    // From a chunk's body; false when it is too short for the three sizes.
    // A table that runs past the body is taken as far as it goes.
    static bool Parse(const unsigned char* body, std::int64_t length, TDs64& out);
    // The body without a table.
    std::vector<unsigned char> Bytes() const;
    // The real size of a chunk whose header says Unknown: the data's, or the
    // table's entry for its id; Unknown itself when the chunk names none.
    std::uint64_t SizeOf(FOURCC id) const;
};
