#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

// Conversions that hold at the limits of the target type instead of
// wrapping or invoking undefined behaviour: point and sample arithmetic
// meets wild settings and damaged files.
namespace Saturate {

// The integral part of value, held within 64 bits (NaN gives the lowest).
inline std::int64_t Truncate(double value)
{
    if (!(value > -9.0e18 && value < 9.0e18))
        return value > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

inline std::int16_t To16(std::int64_t value)
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

inline std::int32_t To32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace Saturate
