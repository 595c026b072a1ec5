#include "cli/TPosition.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

constexpr std::int64_t Largest = std::int64_t{1} << 50;

// Digits only, at most maxDigits of them once leading zeros are left out,
// so that arithmetic on them cannot overflow.
std::optional<std::int64_t> Number(std::string digits, std::size_t maxDigits = 15)
{
    if (digits.empty())
        return std::nullopt;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (digits.size() > maxDigits)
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
    if (text.size() > 1 && text.front() == '@') {
        p.marker = text.substr(1);
        return p;
    }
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
            if (digits.find_first_not_of("0123456789") != std::string::npos)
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
    if (!marker.empty())
        return std::nullopt; // the document's markers say where
    if (end) {
        frames = length;
    } else if (inFrames) {
        frames = whole;
    } else {
        // Whole seconds beyond the document need no exact count.
        if (whole > length / std::max<std::uint32_t>(rate, 1) + 1)
            return std::nullopt;
        // The fraction exactly, however many digits it has: its digits
        // times the rate, by hand, give whole frames and the digits of the
        // part of a frame left over. That is rounded to the nearest frame of
        // the position it gives: halves go later, which is down for a
        // distance counted back from the end.
        std::uint64_t carry = 0;
        std::string left(fraction.size(), '0');
        for (std::size_t i = fraction.size(); i-- > 0;) {
            const std::uint64_t v = std::uint64_t(fraction[i] - '0') * rate + carry;
            left[i] = static_cast<char>('0' + v % 10);
            carry = v / 10;
        }
        const bool halfOrMore = !left.empty() && left[0] >= '5';
        const bool justHalf = halfOrMore && left[0] == '5' && left.find_first_not_of('0', 1) == std::string::npos;
        const std::uint64_t rounded = carry + (halfOrMore && !(justHalf && fromEnd) ? 1 : 0);
        frames = whole * rate + static_cast<std::int64_t>(rounded);
    }
    if (fromEnd)
        frames = length - frames;
    if (frames < 0 || frames > length)
        return std::nullopt;
    return frames;
}
