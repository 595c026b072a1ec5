#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A position in a document as a command line gives it: seconds ("12.5"),
// hours, minutes and seconds ("1:02:03.5", "2:03"), sample frames ("44100s"),
// "end", or any of these after a "-" to count back from the end; or
// "@NAME", the start of the marker or region named NAME.
class TPosition {
public:
    // nullopt when the text is none of these.
    static std::optional<TPosition> Parse(const std::string& text);

    // The frame it stands for in a document of length frames at rate frames
    // per second (seconds to the nearest frame, halves to the later one);
    // nullopt when that lies before the start or after the end.
    std::optional<std::int64_t> Frame(std::int64_t length, std::uint32_t rate) const;

    const std::string& Text() const { return text; }
    // The marker's name of an "@NAME", or "".
    const std::string& Marker() const { return marker; }

private:
    std::string text;
    bool fromEnd = false;
    bool end = false;
    bool inFrames = false;
    std::int64_t whole = 0; // frames, or whole seconds
    std::string fraction;   // the decimal digits of a second's fraction
    std::string marker;
};
