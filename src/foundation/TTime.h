#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

// A point or length of time: whole seconds and microseconds, which may
// carry opposite signs until printed. TTime::Unbounded means "no limit".
class TTime {
public:
    TTime() = default;
    // Brings microseconds of a second or more into the seconds.
    TTime(std::int32_t seconds, std::int32_t microseconds);

    static const TTime Unbounded;

    std::int32_t Seconds() const { return seconds; }
    std::int32_t MicroSeconds() const { return microseconds; }

    TTime& operator+=(const TTime& other);
    TTime& operator-=(const TTime& other);
    TTime operator-() const;
    TTime Magnitude() const;

    // Field-wise: 5 s - 300,000 us is not equal to 4 s + 700,000 us.
    bool operator==(const TTime& other) const;
    bool operator!=(const TTime& other) const { return !(*this == other); }
    // Nothing is greater than Unbounded.
    bool operator>(const TTime& other) const;
    bool operator>=(const TTime& other) const { return *this > other || *this == other; }
    bool operator<(const TTime& other) const { return !(*this >= other); }
    bool operator<=(const TTime& other) const { return !(*this > other); }

    friend TTime operator+(const TTime& a, const TTime& b);
    friend TTime operator-(const TTime& a, const TTime& b);
    friend TTime operator*(const TTime& a, std::int16_t factor);
    friend TTime operator/(const TTime& a, std::int16_t divisor);

    // As printed, e.g. "1:02:03.045 " (with the microseconds "1:02:03.045 678").
    std::string ToString() const;

private:
    // Stores the fields as they are, without normalising.
    static TTime Raw(std::int32_t seconds, std::int32_t microseconds);
    static TTime Combine(std::int64_t seconds, std::int64_t microseconds);
    bool IsUnbounded() const;

    std::int32_t seconds = 0;
    std::int32_t microseconds = 0;
};

std::ostream& operator<<(std::ostream& out, const TTime& time);

// Writes a count with its digits in groups of three: "1 234 567".
std::ostream& PrintGrouped(std::ostream& out, std::uint32_t count);
std::string PrintGrouped(std::uint32_t count);
// The same grouping for byte counts and sizes past 32 bits.
std::string PrintGrouped64(std::uint64_t count);

// The process-wide switch that adds microseconds to every printed time.
bool SetShowMicroSeconds(bool flag);
bool GetShowMicroSeconds();

// Nearest sample at the rate (halves away from zero); Unbounded gives the largest index.
std::int32_t TimeToSample(const TTime& time, std::int32_t samplesPerSecond);
// Below one second the microseconds are truncated, from one second on rounded.
TTime SampleToTime(std::int32_t sample, std::int32_t samplesPerSecond);

// A position or length typed as the transport bar shows one: sample frames
// with their digits in groups ("22 050"), or a time ("1:02:03.045", "0.5",
// with the bar's microseconds after a blank, "1.000 250"). Frames count as
// they are; a time is turned into frames by toFrames. Blanks around it are
// ignored; nullopt for anything else.
std::optional<std::int64_t> ParsePosition(const std::string& text,
                                          const std::function<std::int64_t(const TTime&)>& toFrames);
