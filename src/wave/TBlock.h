#pragma once

#include <cstdint>

// The data source a block names. Blocks and block lists never
// look inside it: they pass its address to the release routine.
class TAlias;

// The release routine of a counting block list: called with a data source
// whose reference count a list has just brought to 0 (TAliasDestructor).
using TReleaseRoutine = void (*)(TAlias*);

// Wrap-safe arithmetic on signed 32-bit sample positions. Every sum and
// difference of positions is taken modulo 2^32 as the original 32-bit
// arithmetic did, without the undefined behaviour of signed overflow.
namespace SamplePosition {

inline std::int32_t Wrap(std::int64_t value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}
inline std::int32_t Add(std::int32_t position, std::int64_t delta) { return Wrap(std::int64_t{position} + delta); }
inline std::int32_t Subtract(std::int32_t position, std::int64_t delta)
{
    return Wrap(std::int64_t{position} - delta);
}
// last - first + 1, exact (no wrap): the length of the inclusive range first..last.
inline std::int64_t Length(std::int32_t first, std::int32_t last) { return std::int64_t{last} - first + 1; }

} // namespace SamplePosition

// One run of sample frames in a data source and the place it takes in a
// document's logical sample stream. All four bounds are
// inclusive. Copied by value. The original record took 24 bytes with 32-bit
// addresses; here the two addresses are native pointers, and the clipboard
// record carries sources as 32-bit handles instead.
class TBlock {
public:
    TBlock() = default;
    // The logical end follows from the physical run: logical start +
    // (physical end - physical start), in 32-bit arithmetic.
    TBlock(TAlias* data, std::int32_t physicalStart, std::int32_t physicalEnd, std::int32_t logicalStart,
           std::int32_t* referenceCountAddress = nullptr);

    // Equal when the four bounds are equal; Data is not compared.
    bool operator==(const TBlock& other) const;
    bool operator!=(const TBlock& other) const { return !(*this == other); }

    // Logical end - logical start + 1, exact.
    std::int64_t Length() const { return SamplePosition::Length(LogicalStartSample, LogicalEndSample); }

    TAlias* Data = nullptr;                          // none: a silence block
    std::int32_t* ReferenceCountAddress = nullptr;   // the source's ReferenceCount, or none
    std::int32_t PhysicalStartSample = 0;
    std::int32_t PhysicalEndSample = 0;
    std::int32_t LogicalStartSample = 0;
    std::int32_t LogicalEndSample = 0;
};
