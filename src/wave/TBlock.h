#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "wave/TCounted.h"

class TAlias;
class TBlockMarks;
class TGainEnvelope;

// Wrap-safe arithmetic on signed 32-bit sample positions. Every sum and
// difference of positions is taken modulo 2^32, as stored positions and
// clipboard records expect, without the undefined behaviour of signed overflow.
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
// document's logical sample stream. All four bounds are inclusive. Copied by
// value. A block names a counted object (Data) and, when it takes part in
// counting, the count it holds its reference on: the one of Data itself in
// every block made here. Both are typed, so a block can only ever count on a
// counted object. The two addresses are native pointers; the clipboard
// record carries sources as 32-bit handles instead.
class TBlock {
public:
    TBlock() = default;
    // The logical end follows from the physical run: logical start +
    // (physical end - physical start), in 32-bit arithmetic.
    TBlock(TCounted* data, std::int32_t physicalStart, std::int32_t physicalEnd, std::int32_t logicalStart,
           TReferenceCount* referenceCountAddress = nullptr);

    // Equal when the four bounds are equal; Data is not compared.
    bool operator==(const TBlock& other) const;
    bool operator!=(const TBlock& other) const { return !(*this == other); }

    // Logical end - logical start + 1, exact.
    std::int64_t Length() const { return SamplePosition::Length(LogicalStartSample, LogicalEndSample); }

    // The data source whose frames this block reads, or none: a silence
    // block, or one naming a counted object that is no source.
    TAlias* Source() const;

    TCounted* Data = nullptr;                       // none: a silence block
    TReferenceCount* ReferenceCountAddress = nullptr; // Data's ReferenceCount, or none
    std::int32_t PhysicalStartSample = 0;
    std::int32_t PhysicalEndSample = 0;
    std::int32_t LogicalStartSample = 0;
    std::int32_t LogicalEndSample = 0;

    // The markers on the block's frames and the gain they are read with
    // (both in physical frames), shared by the block's copies; none for most
    // blocks. Not part of the block's equality.
    const std::shared_ptr<const TBlockMarks>& Marks() const;
    const std::shared_ptr<const TGainEnvelope>& Gain() const;
    void SetMarks(std::shared_ptr<const TBlockMarks> marks);
    void SetGain(std::shared_ptr<const TGainEnvelope> gain);

private:
    // Both behind one pointer of 8 bytes: a list node then stays within a
    // 64-byte allocation, and walks of long lists are bound by memory (two
    // shared pointers made every edit of 100,000 blocks several times slower).
    struct TExtras {
        std::shared_ptr<const TBlockMarks> marks;
        std::shared_ptr<const TGainEnvelope> gain;
        std::atomic<std::int32_t> references{1};
    };
    class TExtrasRef {
    public:
        TExtrasRef() = default;
        explicit TExtrasRef(TExtras* extras) : extras(extras) {}
        TExtrasRef(const TExtrasRef& other) : extras(other.extras)
        {
            if (extras)
                extras->references.fetch_add(1, std::memory_order_relaxed);
        }
        TExtrasRef(TExtrasRef&& other) noexcept : extras(std::exchange(other.extras, nullptr)) {}
        TExtrasRef& operator=(TExtrasRef other) noexcept
        {
            std::swap(extras, other.extras);
            return *this;
        }
        ~TExtrasRef()
        {
            if (extras && extras->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
                delete extras;
        }
        const TExtras* get() const { return extras; }

    private:
        TExtras* extras = nullptr;
    };
    void SetExtras(std::shared_ptr<const TBlockMarks> marks, std::shared_ptr<const TGainEnvelope> gain);

    TExtrasRef extras;
};
