/*
 * Works out a block's bounds and manages its optional marks and gain. The two live in one counted
 * set of extras that copies of a block share, so a setter does not edit that set: it builds a new
 * one from the new value and the other, kept value, and puts it in place for this block alone.
 */
#include "wave/TBlock.h"

#include "wave/TAlias.h"

// Frames 500 to 549 placed at 100 end at 100 + 49 = 149; the difference is taken in 64 bits so
// that it cannot overflow.
TBlock::TBlock(TCounted* data, std::int32_t physicalStart, std::int32_t physicalEnd, std::int32_t logicalStart,
               TReferenceCount* referenceCountAddress)
    : Data(data),
      ReferenceCountAddress(referenceCountAddress),
      PhysicalStartSample(physicalStart),
      PhysicalEndSample(physicalEnd),
      LogicalStartSample(logicalStart),
      LogicalEndSample(SamplePosition::Add(logicalStart, std::int64_t{physicalEnd} - physicalStart))
{
}

bool TBlock::operator==(const TBlock& other) const
{
    return PhysicalStartSample == other.PhysicalStartSample && PhysicalEndSample == other.PhysicalEndSample &&
           LogicalStartSample == other.LogicalStartSample && LogicalEndSample == other.LogicalEndSample;
}

TAlias* TBlock::Source() const
{
    return dynamic_cast<TAlias*>(Data);
}

namespace {

// What a block without markers or gain answers.
const std::shared_ptr<const TBlockMarks> NoMarks;
const std::shared_ptr<const TGainEnvelope> NoGain;

} // namespace

const std::shared_ptr<const TBlockMarks>& TBlock::Marks() const
{
    return extras.get() ? extras.get()->marks : NoMarks;
}

const std::shared_ptr<const TGainEnvelope>& TBlock::Gain() const
{
    return extras.get() ? extras.get()->gain : NoGain;
}

void TBlock::SetMarks(std::shared_ptr<const TBlockMarks> marks)
{
    SetExtras(std::move(marks), Gain());
}

void TBlock::SetGain(std::shared_ptr<const TGainEnvelope> gain)
{
    SetExtras(Marks(), std::move(gain));
}

void TBlock::SetExtras(std::shared_ptr<const TBlockMarks> marks, std::shared_ptr<const TGainEnvelope> gain)
{
    // Shared extras never change: a block given other ones gets its own.
    if (!marks && !gain) {
        extras = TExtrasRef();
        return;
    }
    // The set starts with a count of 1, which TExtrasRef takes over without adding to it.
    auto* made = new TExtras;
    made->marks = std::move(marks);
    made->gain = std::move(gain);
    extras = TExtrasRef(made);
}
