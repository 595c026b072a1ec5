#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TRiffWave;

// The names a display shows for a file's channels. A channel takes its
// track name from the file's iXML track list where that names it, else
// its speaker position from the extensible header's channel mask, else
// "Ch n" (n from 1).
//
// iXML is outside input: only its first MaxIxmlBytes are looked at, no
// entity is expanded beyond the five predefined ones and character
// references, names are cut to MaxNameBytes, and anything malformed gives
// no names at all rather than wrong ones.
class TChannelNames {
public:
    static constexpr std::size_t MaxIxmlBytes = 1 << 20;
    static constexpr std::size_t MaxNameBytes = 40;

    static std::vector<std::string> Names(int channels, std::uint32_t mask, std::string_view ixml);
    // The file's names: its mask and its "iXML" chunk.
    static std::vector<std::string> ForFile(const TRiffWave& file);

    // Speaker names by the mask's set bits in order; empty where the mask
    // names no (known) speaker for the channel.
    static std::vector<std::string> FromMask(int channels, std::uint32_t mask);
    // Track names by <CHANNEL_INDEX> (from 1) inside <TRACK_LIST><TRACK>;
    // empty where none is given.
    static std::vector<std::string> FromIxml(int channels, std::string_view ixml);
};
