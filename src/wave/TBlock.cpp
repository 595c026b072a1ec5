#include "wave/TBlock.h"

#include "wave/TAlias.h"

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
