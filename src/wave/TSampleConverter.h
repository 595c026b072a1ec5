#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wave/TBlock.h"
#include "wave/TChannelMix.h"
#include "platform/TWaveFormat.h"

class TAlias;
class TWindowBase;

// Turns frames of one sample format into another: integer PCM of 8, 16 or
// 24 bits and 32-bit float, 1 to 32 channels. Deeper integers are exact
// multiples of shallower ones; going shallower rounds to the nearest value,
// and float beyond full scale is held at the integer's limits. The channels
// go by TChannelMix::Plain unless a mix is given.
// The rate is not the converter's business: frames stay frames.
class TSampleConverter {
public:
    TSampleConverter(const TWaveFormat& from, const TWaveFormat& to);
    // mix leads from from's channel count to to's (else Plain is used).
    TSampleConverter(const TWaveFormat& from, const TWaveFormat& to, TChannelMix mix);

    // Whether samples of one format read as noise in the other.
    static bool Needed(const TWaveFormat& from, const TWaveFormat& to);

    // frames of the source format at in, written to out in the target format.
    void Convert(const unsigned char* in, std::int64_t frames, unsigned char* out) const;

private:
    double Decode(const unsigned char* at) const;
    void Encode(double value, unsigned char* at) const;

    TWaveFormat from, to;
    TChannelMix mix;
};

// Blocks whose frames have been converted into one new data source in the
// cache folder. The file has no name once it is open: it goes when the last
// block that reads it does, and with the process whatever happens.
struct TConvertedBlocks {
    std::vector<TBlock> blocks; // the entries, data ones over the new source
    TAlias* source = nullptr;   // none when there was nothing to convert
    int error = 0;              // errno of the failure (EFBIG: more than a wave file holds), or 0
    std::string folder;         // the cache folder it was to be written in
};

// Whether any entry's source holds samples of another depth or channel count.
bool NeedsConversion(const std::vector<TBlock>& entries, const TWaveFormat& to);
// The most channels any entry's source holds (0 for silence only).
unsigned MostSourceChannels(const std::vector<TBlock>& entries);
// How a source of more channels than the target gives them up.
enum class TChannelFold {
    Plain, // the first channels (stereo into mono: their mean)
    Mix,   // TChannelMix::Mix with the source's channel mask
};
// The entries' frames, each read and converted from its own source's
// format (silence entries kept as they are).
TConvertedBlocks ConvertIntoCache(const std::vector<TBlock>& entries, const TWaveFormat& to, TWindowBase* owner,
                                  TChannelFold fold = TChannelFold::Plain);
