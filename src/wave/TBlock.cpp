#include "wave/TBlock.h"

TBlock::TBlock(TAlias* data, std::int32_t physicalStart, std::int32_t physicalEnd, std::int32_t logicalStart,
               std::int32_t* referenceCountAddress)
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
