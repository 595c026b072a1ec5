#pragma once

#include <cstdint>

#include "platform/TWaveFormat.h"
#include "wave/TGainEnvelope.h"

// Applies a block's gain to frames read from it, in place: data holds count
// whole frames of format, the first of them physical frame p of the block.
// Integers are rounded to nearest (ties to even) and held at the format's
// limits (8-bit samples about their centre, 128); float stays float, unheld.
void ApplyGain(unsigned char* data, std::int64_t count, std::int64_t p, const TWaveFormat& format,
               const TGainEnvelope& envelope);

// One sample times gain by that rule, for a sample of sampleBytes bytes.
void ApplyGainToSample(unsigned char* at, unsigned sampleBytes, bool isFloat, double gain);

// A sample's value about the centre (8-bit less 128), as a number.
double CentredSample(const unsigned char* at, unsigned sampleBytes, bool isFloat);
