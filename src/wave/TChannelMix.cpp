/*
 * Builds a table of weights and one divisor per output channel, by which frames of one channel
 * count become frames of another. Mix chooses the rule: Plain when the count does not shrink,
 * StereoDownMix for two outputs, and otherwise a fold of the inputs modulo the output count.
 * Tables start with weights of 0 and divisors of 1, so an input whose weight is left unset is
 * silent.
 */
#include "wave/TChannelMix.h"

#include <algorithm>
#include <bit>
#include <cmath>

TChannelMix::TChannelMix(unsigned from, unsigned to)
    : from(from), to(to), weights(std::size_t{from} * to, 0.0), divisors(to, 1.0)
{
}

TChannelMix TChannelMix::Plain(unsigned from, unsigned to)
{
    TChannelMix mix(from, to);
    if (from == 1 && to == 2) {
        mix.At(0, 0) = mix.At(1, 0) = 1.0;
    } else if (from == 2 && to == 1) {
        mix.At(0, 0) = mix.At(0, 1) = 1.0;
        mix.divisors[0] = 2.0;
    } else {
        for (unsigned c = 0; c < std::min(from, to); ++c)
            mix.At(c, c) = 1.0;
    }
    return mix;
}

TChannelMix TChannelMix::Mix(unsigned from, unsigned to, std::uint32_t mask)
{
    if (to >= from || to == 0)
        return Plain(from, to);
    if (to == 2)
        return StereoDownMix(from, mask);
    TChannelMix mix(from, to);
    for (unsigned k = 0; k < to; ++k) {
        for (unsigned c = k; c < from; c += to)
            mix.At(k, c) = 1.0;
        // Rounds (from - k) / to up, the number of inputs the loop gave this output: from 5 to 3,
        // output 0 takes channels 0 and 3, (5 + 2) / 3 = 2.
        mix.divisors[k] = (from - k + to - 1) / to;
    }
    return mix;
}

namespace {

// The speaker positions of an extensible mask, bit by bit.
enum TSide { Left, Right, Centre, Low };
constexpr TSide Sides[] = {Left,  Right, Centre, Low,  Left, Right, Left,  Right, Centre,
                           Left,  Right, Centre, Left, Centre, Right, Left, Centre, Right};
constexpr unsigned KnownPositions = std::size(Sides);

} // namespace

TChannelMix TChannelMix::StereoDownMix(unsigned from, std::uint32_t mask)
{
    TChannelMix mix(from, 2);
    const std::uint32_t known = mask & ((1u << KnownPositions) - 1);
    // Spare mask bits are accepted, the lowest ones being used; too few bits, or one past the
    // table, are not.
    if (known != mask || static_cast<unsigned>(std::popcount(known)) < from || from == 0) {
        // No usable mask: odd channels left, even right, each side averaged.
        for (unsigned side = 0; side < 2 && side < from; ++side) {
            for (unsigned c = side; c < from; c += 2)
                mix.At(side, c) = 1.0;
            mix.divisors[side] = (from - side + 1) / 2;
        }
        if (from == 1)
            mix.At(1, 0) = 1.0;
        return mix;
    }
    const double minus3dB = std::sqrt(0.5);
    unsigned c = 0;
    for (unsigned bit = 0; bit < KnownPositions && c < from; ++bit) {
        if (!(known & (1u << bit)))
            continue;
        // Front left and right (bits 0 and 1) go as they are.
        const double weight = bit < 2 ? 1.0 : minus3dB;
        switch (Sides[bit]) {
        case Left:
            mix.At(0, c) = weight;
            break;
        case Right:
            mix.At(1, c) = weight;
            break;
        case Centre:
            mix.At(0, c) = mix.At(1, c) = weight;
            break;
        case Low:
            break;
        }
        // A low-frequency channel also uses up its input, or later speakers would take the wrong
        // one.
        ++c;
    }
    double loudest = 0.0;
    for (unsigned side = 0; side < 2; ++side) {
        double sum = 0.0;
        for (unsigned in = 0; in < from; ++in)
            sum += mix.At(side, in);
        loudest = std::max(loudest, sum);
    }
    // Both sides share the louder sum, which keeps their balance: mask 0x3F with six channels
    // gives 1 + 0.707 + 0.707 = 2.414.
    if (loudest > 1.0)
        mix.divisors.assign(2, loudest);
    return mix;
}
