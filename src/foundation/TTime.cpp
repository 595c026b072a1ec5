/*
 * Calculates with times held as seconds and microseconds, prints them, converts them to and from
 * sample counts, and reads positions the user types. The two fields may differ in sign after
 * arithmetic; printing and Magnitude settle that first. One value stands for an unbounded time,
 * and the operations that treat it specially test for it before touching the fields. Some results
 * stop at the 32-bit limits and others wrap, depending on which helper narrows them. Whether
 * microseconds are printed is one setting shared by all output.
 */
#include "foundation/TTime.h"

#include <cmath>
#include <iomanip>
#include <limits>
#include <ostream>
#include <sstream>

namespace {

bool ShowMicroSeconds = false;

// Truncates toward zero; values beyond 32 bits stop at the nearest end
// instead of being undefined.
std::int32_t Trunc32(long double value)
{
    // NaN would pass both comparisons below and reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0L)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0L)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// 32-bit integer arithmetic that wraps as the hardware does.
std::int32_t Wrap(std::int64_t value)
{
    // Reduces modulo 2^32 by way of unsigned types: 2147483648 becomes -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

} // namespace

const TTime TTime::Unbounded = TTime::Raw(2147483647, 999999);

// Sets the fields as given, without the constructor's carry, for results whose fields are already
// worked out.
TTime TTime::Raw(std::int32_t seconds, std::int32_t microseconds)
{
    TTime time;
    time.seconds = seconds;
    time.microseconds = microseconds;
    return time;
}

TTime::TTime(std::int32_t s, std::int32_t u) : seconds(s), microseconds(u)
{
    // Moves whole seconds out of the microseconds: (1, 2500000) becomes (3, 500000), and (1,
    // -2500000) becomes (-1, -500000). Smaller values stay untouched even with mixed signs, so (1,
    // -300000) is kept as it is.
    if (u >= 1000000 || u <= -1000000) {
        const std::int32_t newSeconds = Trunc32(static_cast<long double>(s) + u / 1000000.0L);
        microseconds = Wrap(u - (static_cast<std::int64_t>(newSeconds) - s) * 1000000);
        seconds = newSeconds;
    }
}

bool TTime::IsUnbounded() const
{
    // Both fields must match: 2147483647 seconds with other microseconds is an ordinary time.
    return *this == Unbounded;
}

bool TTime::operator==(const TTime& other) const
{
    // Compares field by field, so (1, -300000) and (0, 700000) count as different although they
    // are the same length.
    return seconds == other.seconds && microseconds == other.microseconds;
}

bool TTime::operator>(const TTime& other) const
{
    // Nothing is greater than unbounded, not even unbounded itself.
    if (other.IsUnbounded())
        return false;
    return seconds > other.seconds || (seconds == other.seconds && microseconds > other.microseconds);
}

// Sum or difference of the fields with the single carry step both use:
// microseconds beyond a second move one second, mixed signs stay.
TTime TTime::Combine(std::int64_t seconds, std::int64_t microseconds)
{
    // One carry is enough, as two fields that are each below a second add up to less than two.
    // 700000 + 600000 gives 300000 and one second more.
    std::int64_t carry = 0;
    if (microseconds >= 1000000) {
        microseconds -= 1000000;
        carry = 1;
    } else if (microseconds <= -1000000) {
        microseconds += 1000000;
        carry = -1;
    }
    return Raw(Wrap(seconds + carry), Wrap(microseconds));
}

TTime operator+(const TTime& a, const TTime& b)
{
    // Tested before adding, since the largest seconds value would wrap to a negative time.
    if (a.IsUnbounded() || b.IsUnbounded())
        return TTime::Unbounded;
    return TTime::Combine(std::int64_t{a.seconds} + b.seconds, std::int64_t{a.microseconds} + b.microseconds);
}

TTime operator-(const TTime& a, const TTime& b)
{
    // Unbounded less a finite time stays unbounded. Anything less unbounded is zero, as there is
    // no negative counterpart to return.
    if (a.IsUnbounded())
        return b.IsUnbounded() ? TTime() : TTime::Unbounded;
    if (b.IsUnbounded())
        return TTime();
    return TTime::Combine(std::int64_t{a.seconds} - b.seconds, std::int64_t{a.microseconds} - b.microseconds);
}

TTime& TTime::operator+=(const TTime& other)
{
    return *this = *this + other;
}

TTime& TTime::operator-=(const TTime& other)
{
    return *this = *this - other;
}

TTime TTime::operator-() const
{
    if (IsUnbounded())
        return TTime();
    // The lowest 32-bit value has no positive twin and wraps back to itself; widening first keeps
    // the negation defined.
    return Raw(Wrap(-static_cast<std::int64_t>(seconds)), Wrap(-static_cast<std::int64_t>(microseconds)));
}

TTime operator*(const TTime& a, std::int16_t k)
{
    if (a.IsUnbounded())
        return k == 0 ? TTime() : TTime::Unbounded;
    if (k == 0)
        return TTime();
    // q is the k-th part of a second in nanoseconds, and c counts how many of them the
    // microseconds hold, which is the number of seconds to carry. For (1, 500000) times 3, q is
    // 333333333 and c is 1, so s is 4; the remaining 166666.667 microseconds times 3 give 500000.
    // A 16-bit k keeps q from reaching 0, and a negative k turns the sign of q and c.
    const std::int32_t q = Trunc32(1000000000.0L / k);
    const std::int32_t c = Trunc32(a.microseconds * 1000.0L / q);
    const std::int32_t s = Wrap(static_cast<std::int64_t>(a.seconds) * k + c);
    const std::int32_t u = Trunc32((a.microseconds - static_cast<long double>(c) * q / 1000.0L) * k);
    return TTime::Raw(s, u);
}

TTime operator/(const TTime& a, std::int16_t k)
{
    // Zero divided by zero counts as one second; any other time divided by zero is unbounded.
    if (k == 0)
        return a == TTime() ? TTime(1, 0) : TTime::Unbounded;
    if (a.IsUnbounded())
        return TTime::Unbounded;
    // The seconds left over from the division go into the microseconds: (7, 500000) by 2 gives 3
    // seconds and 1 left over, and 1500000 by 2 gives 750000. The 64-bit division also keeps the
    // lowest value divided by -1 defined.
    const std::int32_t s = Wrap(static_cast<std::int64_t>(a.seconds) / k);
    const std::int64_t r = static_cast<std::int64_t>(a.seconds) % k;
    const std::int32_t total = Trunc32(static_cast<long double>(r) * 1000000.0L + a.microseconds);
    return TTime::Raw(s, Wrap(static_cast<std::int64_t>(total) / k));
}

TTime TTime::Magnitude() const
{
    if (IsUnbounded())
        return *this;
    std::int64_t s = seconds;
    std::int64_t u = microseconds;
    // Brings both fields to one sign before the signs are dropped: (1, -300000) becomes (0,
    // 700000). Without this the result would be 1.3 seconds instead of 0.7.
    if (s > 0 && u < 0) {
        s -= 1;
        u += 1000000;
    } else if (s < 0 && u > 0) {
        s += 1;
        u -= 1000000;
    }
    return Raw(Wrap(s < 0 ? -s : s), Wrap(u < 0 ? -u : u));
}

std::ostream& operator<<(std::ostream& out, const TTime& time)
{
    // Works in 64 bits so that the lowest seconds value can be negated below.
    std::int64_t s = time.Seconds();
    std::int64_t u = time.MicroSeconds();
    if (s > 0 && u < 0) {
        s -= 1;
        u += 1000000;
    } else if (s < 0 && u > 0) {
        s += 1;
        u -= 1000000;
    }
    // A time before zero is its size after a minus sign, not a minus in every field.
    const bool negative = s < 0 || u < 0;
    if (negative) {
        s = -s;
        u = -u;
    }
    // 3725 seconds and 250000 microseconds print as "1:02:05.250 ". Leading fields that are zero
    // are left out.
    const std::int64_t h = s / 3600;
    const std::int64_t m = (s - h * 3600) / 60;
    const std::int64_t sec = s - (h * 60 + m) * 60;
    const std::int64_t ms = u / 1000;
    const std::int64_t us = u - ms * 1000;
    const char fill = out.fill('0');
    if (negative)
        out << '-';
    // Minutes and seconds after a first field take two digits, as on a clock.
    if (h != 0)
        out << h << ':' << std::setw(2) << m << ':' << std::setw(2) << sec;
    else if (m != 0)
        out << m << ':' << std::setw(2) << sec;
    else
        out << sec;
    // The blank after the milliseconds is written even when no microseconds follow.
    out << '.' << std::setw(3) << ms << ' ';
    if (ShowMicroSeconds)
        out << std::setw(3) << us;
    // Unlike the width, the fill character stays set on the stream, so the caller's own is put
    // back.
    out.fill(fill);
    return out;
}

std::string TTime::ToString() const
{
    std::ostringstream out;
    out << *this;
    return out.str();
}

std::ostream& PrintGrouped(std::ostream& out, std::uint32_t n)
{
    // Counts of a billion or more get a fourth group, so every group has three digits.
    const std::uint32_t bil = n / 1000000000;
    const std::uint32_t mil = n / 1000000 % 1000;
    const std::uint32_t th = n / 1000 % 1000;
    const std::uint32_t un = n % 1000;
    const char fill = out.fill('0');
    if (bil != 0)
        out << bil << ' ' << std::setw(3) << mil << ' ' << std::setw(3) << th << ' ' << std::setw(3) << un;
    else if (mil != 0)
        out << mil << ' ' << std::setw(3) << th << ' ' << std::setw(3) << un;
    else if (th != 0)
        out << th << ' ' << std::setw(3) << un;
    else
        out << un;
    out.fill(fill);
    return out;
}

std::string PrintGrouped(std::uint32_t count)
{
    std::ostringstream out;
    PrintGrouped(out, count);
    return out.str();
}

std::string PrintGrouped64(std::uint64_t count)
{
    const std::string digits = std::to_string(count);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A blank goes wherever the digits still to come make whole groups of three: in "1234"
        // three remain at index 1, giving "1 234".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ' ';
        out += digits[i];
    }
    return out;
}

// Returns the former setting so that a caller can put it back afterwards.
bool SetShowMicroSeconds(bool flag)
{
    const bool previous = ShowMicroSeconds;
    ShowMicroSeconds = flag;
    return previous;
}

bool GetShowMicroSeconds()
{
    return ShowMicroSeconds;
}

std::int32_t TimeToSample(const TTime& time, std::int32_t rate)
{
    if (time == TTime::Unbounded)
        return std::numeric_limits<std::int32_t>::max();
    const std::int32_t s = time.Seconds();
    const std::int32_t u = time.MicroSeconds();
    // Half a sample in the direction of the time's sign makes the truncation round to the nearest
    // sample. At a rate of 44100, 10 microseconds are 0.441 samples and give 0, while 12 are 0.529
    // and give 1.
    const int sigma = (s > 0 || (s == 0 && u > 0)) ? 1 : (s == 0 && u == 0) ? 0 : -1;
    // Exact product: a time beyond the 32-bit range of samples stops at its end.
    const std::int64_t wholeSeconds = static_cast<std::int64_t>(s) * rate;
    return Trunc32(static_cast<long double>(u) * rate / 1000000.0L + sigma * 0.5L + wholeSeconds);
}

TTime SampleToTime(std::int32_t n, std::int32_t rate)
{
    // A rate of 0 only comes from a damaged file: such a stream has no duration.
    if (rate == 0 || (rate == -1 && n == std::numeric_limits<std::int32_t>::min()))
        return TTime();
    const std::int32_t s = n / rate;
    const int sigma = s > 0 ? 1 : s < 0 ? -1 : 0;
    const std::int64_t remainder = static_cast<std::int64_t>(n) - static_cast<std::int64_t>(s) * rate;
    const std::int32_t u = Trunc32(static_cast<long double>(remainder) / rate * 1000000.0L + sigma * 0.5L);
    // The constructor is needed here rather than Raw: at rates of two million and more the
    // rounding can reach 1000000 microseconds, which it carries into the seconds.
    return TTime(s, u);
}

namespace {

// Digits only, at most ten of them: nullopt otherwise.
std::optional<std::int64_t> Digits(const std::string& text)
{
    // Ten digits always fit 64 bits, so the loop needs no overflow check. Signs are refused like
    // any other character, which keeps typed positions from being negative.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Groups of digits after the first hold three each, one blank apart.
std::optional<std::string> Ungrouped(const std::string& text)
{
    std::string out;
    std::size_t from = 0;
    for (bool first = true;; first = false) {
        const std::size_t blank = text.find(' ', from);
        const std::string group = text.substr(from, blank == std::string::npos ? std::string::npos : blank - from);
        // "1 234 567" gives "1234567", while "12 34" is refused. An empty group refuses an empty
        // text, a blank at either end and two blanks in a row. The first group may have any
        // length, so ungrouped digits pass too.
        if (group.empty() || (!first && group.size() != 3))
            return std::nullopt;
        out += group;
        if (blank == std::string::npos)
            return out;
        from = blank + 1;
    }
}

} // namespace

// A text without colon or point is a count of frames and is returned directly; any other is read
// as a clock time and converted by toFrames. Whatever fits neither form gives nullopt.
std::optional<std::int64_t> ParsePosition(const std::string& text,
                                          const std::function<std::int64_t(const TTime&)>& toFrames)
{
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::nullopt;
    const std::string typed = text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
    if (typed.find_first_of(":.") == std::string::npos) {
        const std::optional<std::string> digits = Ungrouped(typed);
        return digits ? Digits(*digits) : std::nullopt;
    }
    // [[h:]m:]s[.fraction], the fraction's digits in groups of three.
    const std::size_t dot = typed.find('.');
    std::string fraction;
    if (dot != std::string::npos) {
        const std::optional<std::string> digits = Ungrouped(typed.substr(dot + 1));
        // A point with nothing after it is refused, as Ungrouped takes no empty text. Digits also
        // refuses a second point or a colon in the fraction.
        if (!digits || digits->size() > 6 || !Digits(*digits))
            return std::nullopt;
        fraction = *digits;
    }
    // ".5" is half a second.
    const std::string clock = dot == 0 ? std::string(1, '0') : typed.substr(0, dot);
    std::int64_t seconds = 0;
    std::size_t from = 0;
    // Each field moves the earlier ones up by a factor of 60: "1:02:05" goes through 1 and 62 to
    // 3725. The first field may exceed 59, so "90:00" is 5400 seconds. A fourth field and an empty
    // one are refused.
    for (int field = 0;; ++field) {
        const std::size_t colon = clock.find(':', from);
        const std::optional<std::int64_t> value =
            Digits(clock.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        // Minutes and seconds after a larger field stay below 60.
        if (!value || field > 2 || (field > 0 && *value >= 60))
            return std::nullopt;
        seconds = seconds * 60 + *value;
        // Checked in each round, which keeps the next multiplication small and lets the result fit
        // the 32-bit seconds.
        if (seconds > INT32_MAX)
            return std::nullopt;
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    // Pads on the right because the digits are decimals: "25" becomes 250000 microseconds. A
    // missing fraction becomes six zeros, so Digits always has a value to give here.
    fraction.resize(6, '0');
    return toFrames(TTime(static_cast<std::int32_t>(seconds), static_cast<std::int32_t>(*Digits(fraction))));
}
