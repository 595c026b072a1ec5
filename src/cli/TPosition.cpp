#include "cli/TPosition.h"

#include <cctype>
#include <vector>

namespace {

constexpr std::int64_t Largest = std::int64_t{1} << 50;
// Enough for any rate: n · rate stays far inside 128 bits.
constexpr std::size_t MaxFractionDigits = 24;

// Digits only, at most maxDigits of them, so that arithmetic on them cannot overflow.
std::optional<std::int64_t> Number(const std::string& digits, std::size_t maxDigits = 15)
{
    if (digits.empty() || digits.size() > maxDigits)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<TPosition> TPosition::Parse(const std::string& text)
{
    TPosition p;
    p.text = text;
    p.fromEnd = !text.empty() && text.front() == '-';
    const std::string rest = p.fromEnd ? text.substr(1) : text;
    if (rest == "end") {
        // "-end" would be the start, which "0" says plainly.
        if (p.fromEnd)
            return std::nullopt;
        p.end = true;
        return p;
    }
    if (rest.size() > 1 && rest.back() == 's') {
        const auto frames = Number(rest.substr(0, rest.size() - 1), 18);
        if (!frames)
            return std::nullopt;
        p.inFrames = true;
        p.whole = *frames;
        return p;
    }
    // [[h:]m:]s[.fraction]
    std::vector<std::string> fields;
    for (std::size_t from = 0;;) {
        const std::size_t colon = rest.find(':', from);
        fields.push_back(rest.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    if (fields.size() > 3)
        return std::nullopt;
    std::string seconds = fields.back();
    if (const std::size_t dot = seconds.find('.'); dot != std::string::npos) {
        const std::string digits = seconds.substr(dot + 1);
        seconds = seconds.substr(0, dot);
        if (!digits.empty()) {
            if (digits.size() > MaxFractionDigits || digits.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            p.fraction = digits;
        }
        // "5." is five seconds; "." alone is nothing.
        if (seconds.empty() && digits.empty())
            return std::nullopt;
    }
    std::int64_t total = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // ".5" is half a second.
        const bool last = i + 1 == fields.size();
        const auto value = last && seconds.empty() && !p.fraction.empty() ? std::optional<std::int64_t>(0)
                                                                             : Number(last ? seconds : fields[i]);
        // Minutes and seconds after a larger field stay below 60.
        if (!value || (i > 0 && *value >= 60))
            return std::nullopt;
        total = total * 60 + *value;
    }
    if (total > Largest)
        return std::nullopt;
    p.whole = total;
    return p;
}

std::optional<std::int64_t> TPosition::Frame(std::int64_t length, std::uint32_t rate) const
{
    std::int64_t frames = 0;
    if (end) {
        frames = length;
    } else if (inFrames) {
        frames = whole;
    } else {
        // Whole seconds beyond the document need no exact count.
        if (whole > length / std::max<std::uint32_t>(rate, 1) + 1)
            return std::nullopt;
        // The fraction exactly, as n / 10^k of a second, rounded to the
        // nearest frame of the position it gives: halves go later, which is
        // down for a distance counted back from the end.
        unsigned __int128 n = 0, scale = 1;
        for (const char digit : fraction) {
            n = n * 10 + static_cast<unsigned>(digit - '0');
            scale *= 10;
        }
        n *= rate;
        const unsigned __int128 rounded = fromEnd ? (2 * n + scale - 1) / (2 * scale) : (2 * n + scale) / (2 * scale);
        frames = whole * rate + static_cast<std::int64_t>(rounded);
    }
    if (fromEnd)
        frames = length - frames;
    if (frames < 0 || frames > length)
        return std::nullopt;
    return frames;
}
