#pragma once

#include <cstdint>
#include <vector>

// How the channels of one frame become those of another: every output
// channel a weighted sum of the input channels over a divisor of its own
// (a mean is a sum over a count, exactly as it would be worked out by hand).
class TChannelMix {
public:
    // The plain rules: the same count as it is; mono fills both channels of
    // stereo and stereo becomes the mean of its two in mono; between other
    // counts the first channels are kept and any more are silent.
    static TChannelMix Plain(unsigned from, unsigned to);
    // Fewer channels as a mix of all of them: into one, the mean; into two,
    // StereoDownMix; into N others, channel k the mean of channels k, k + N,
    // k + 2N and so on. As many or more channels than there are: Plain.
    static TChannelMix Mix(unsigned from, unsigned to, std::uint32_t mask);
    // Any count into stereo. With an extensible channel mask that names every
    // channel: front left and right as they are, centres at -3 dB into both
    // sides, the other left and right speakers (rear, side, top) at -3 dB
    // into their side, the low-frequency channel left out; the weights are
    // then scaled so that full scale in every channel is full scale at most.
    // Without such a mask: the mean of the odd channels left, of the even
    // ones right.
    static TChannelMix StereoDownMix(unsigned from, std::uint32_t mask);

    unsigned From() const { return from; }
    unsigned To() const { return to; }
    double Weight(unsigned out, unsigned in) const { return weights[std::size_t{out} * from + in]; }
    double Divisor(unsigned out) const { return divisors[out]; }

private:
    TChannelMix(unsigned from, unsigned to);
    double& At(unsigned out, unsigned in) { return weights[std::size_t{out} * from + in]; }

    unsigned from, to;
    std::vector<double> weights; // to rows of from weights
    std::vector<double> divisors; // one a row
};
