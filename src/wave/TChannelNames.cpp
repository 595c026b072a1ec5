/*
 * Works out a display name for each channel of a file. ForFile takes the text of an iXML chunk and
 * hands it to Names with the file's channel count and mask. Names asks FromIxml first, fills the
 * gaps from FromMask, and numbers what is still empty. FromIxml cuts out elements by plain text
 * search, then decodes and tidies each name, so there is no real XML parser behind it.
 */
#include "wave/TChannelNames.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/TRiffFile.h"
#include "wave/TCueChunks.h"
#include "wave/TRiffWave.h"

namespace {

// The extensible header's speaker positions, in mask bit order.
constexpr std::array<const char*, 18> Speakers = {"FL",  "FR",  "FC",  "LFE", "BL",  "BR",  "FLC", "FRC", "BC",
                                                  "SL",  "SR",  "TC",  "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};

constexpr FOURCC FourCC_iXML = MakeFourCC('i', 'X', 'M', 'L');

// The text between <tag> and </tag> from at on, and where the closing tag
// ends; false when either is missing.
bool Element(std::string_view text, std::string_view tag, std::size_t at, std::string_view& inner, std::size_t& end)
{
    // The tags are matched letter for letter, so one that carries attributes is not found. The
    // element ends at the first closing tag after it, and inner is a view that lives only as long
    // as text does.
    std::string open = "<", close = "</";
    open.append(tag).append(">");
    close.append(tag).append(">");
    const std::size_t a = text.find(open, at);
    if (a == std::string_view::npos)
        return false;
    const std::size_t b = text.find(close, a + open.size());
    if (b == std::string_view::npos)
        return false;
    inner = text.substr(a + open.size(), b - a - open.size());
    end = b + close.size();
    return true;
}

// The lead byte tells the length and each following byte carries six bits: 0xE9 becomes 0xC3 0xA9.
// The caller has to keep out surrogates and codes above 0x10FFFF.
void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The five predefined entities and character references; anything else
// stays as written.
std::string Decoded(std::string_view text)
{
    constexpr std::string_view CdataOpen = "<![CDATA[", CdataClose = "]]>";
    // Only a text that is one CDATA section from end to end is unwrapped, and entities inside it
    // stay as they are.
    if (text.size() >= CdataOpen.size() + CdataClose.size() && text.substr(0, CdataOpen.size()) == CdataOpen &&
        text.substr(text.size() - CdataClose.size()) == CdataClose)
        return std::string(text.substr(CdataOpen.size(), text.size() - CdataOpen.size() - CdataClose.size()));
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const std::size_t semi = text.find(';', i);
        // A semicolon more than ten bytes on does not count, which leaves the name empty, so that
        // it matches nothing and the ampersand is copied as text.
        const std::string_view name = semi == std::string_view::npos || semi - i > 10 ? std::string_view()
                                                                                         : text.substr(i + 1, semi - i - 1);
        static constexpr std::pair<std::string_view, char> Predefined[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool done = false;
        for (const auto& [entity, c] : Predefined)
            if (name == entity) {
                out += c;
                done = true;
            }
        if (!done && name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // All the digits must be used up and the code must be a printable position or above:
            // "&#65;" gives A, while "&#9;" stays as written.
            if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty() && code >= 0x20 &&
                code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                AppendUtf8(out, code);
                done = true;
            }
        }
        if (done) {
            // Scanning goes on behind the entity and never over its result, so "&amp;lt;" comes
            // out as "&lt;" and is not decoded twice.
            i = semi + 1;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Blanks for control characters, blanks trimmed, and at most MaxNameBytes
// bytes, cut where a character begins.
std::string Tidy(std::string name)
{
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (name.size() > TChannelNames::MaxNameBytes) {
        std::size_t cut = TChannelNames::MaxNameBytes;
        // name[cut] is the first byte to be dropped. While it is a continuation byte the cut moves
        // back, so a character in bytes 39 and 40 goes as a whole and 39 bytes remain.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name;
}

} // namespace

std::vector<std::string> TChannelNames::FromMask(int channels, std::uint32_t mask)
{
    std::vector<std::string> names(static_cast<std::size_t>(std::max(channels, 0)));
    std::size_t channel = 0;
    for (unsigned bit = 0; bit < 32 && channel < names.size(); ++bit) {
        if (!(mask & (std::uint32_t{1} << bit)))
            continue;
        // A bit past the table still uses up its channel, whose name stays empty for the caller to
        // fill.
        if (bit < Speakers.size())
            names[channel] = Speakers[bit];
        ++channel;
    }
    return names;
}

std::vector<std::string> TChannelNames::FromIxml(int channels, std::string_view ixml)
{
    std::vector<std::string> names(static_cast<std::size_t>(std::max(channels, 0)));
    // When the limit cuts off the closing TRACK_LIST tag, the list is not found and all names stay
    // empty.
    ixml = ixml.substr(0, std::min(ixml.size(), MaxIxmlBytes));
    std::string_view list;
    std::size_t listEnd = 0;
    if (!Element(ixml, "TRACK_LIST", 0, list, listEnd))
        return names;
    std::string_view track;
    // The step to end also runs on continue, so a track that is skipped cannot be read again.
    for (std::size_t at = 0, end = 0; Element(list, "TRACK", at, track, end); at = end) {
        std::string_view index, name;
        std::size_t unused = 0;
        if (!Element(track, "CHANNEL_INDEX", 0, index, unused) || !Element(track, "NAME", 0, name, unused))
            continue;
        // from_chars accepts no leading blanks and the check below wants no trailing ones, so Tidy
        // lets " 2 " count as 2.
        const std::string digits = Tidy(std::string(index));
        int channel = 0;
        const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), channel);
        if (error != std::errc() || stop != digits.data() + digits.size() || channel < 1 || channel > channels)
            continue;
        // A name that tidies to nothing leaves the slot empty, and a later track may still fill
        // it.
        std::string& slot = names[static_cast<std::size_t>(channel - 1)];
        // The first track that names a channel keeps it.
        if (slot.empty())
            slot = Tidy(Decoded(name));
    }
    return names;
}

std::vector<std::string> TChannelNames::Names(int channels, std::uint32_t mask, std::string_view ixml)
{
    std::vector<std::string> names = FromIxml(channels, ixml);
    const std::vector<std::string> speakers = FromMask(channels, mask);
    // Both lists have one item per channel, so the index fits both. With mask 3 and a track name
    // "Boom" for channel 2 only, the result is "FL", "Boom".
    for (std::size_t c = 0; c < names.size(); ++c) {
        if (!names[c].empty())
            continue;
        names[c] = !speakers[c].empty() ? speakers[c] : "Ch " + std::to_string(c + 1);
    }
    return names;
}

std::vector<std::string> TChannelNames::ForFile(const TRiffWave& file)
{
    std::string ixml;
    for (const TChunkPlace& chunk : file.OtherChunks()) {
        // The length is tested before the bytes are fetched, so an oversized chunk is never
        // loaded; the search goes on to the next one.
        if (chunk.id != FourCC_iXML || chunk.length > static_cast<std::int64_t>(MaxIxmlBytes) + 9)
            continue;
        const std::vector<unsigned char> bytes = chunk.bytes.empty() ? CueChunks::ChunkBytes(file, chunk) : chunk.bytes;
        // The text starts after the eight bytes of chunk id and length. With nothing behind them
        // ixml stays empty, and the names come from the mask or the number.
        if (bytes.size() > 8)
            ixml.assign(bytes.begin() + 8, bytes.end());
        // The first chunk that passes the test decides, even if it yields no text.
        break;
    }
    return Names(file.Channels(), file.ChannelMask(), ixml);
}
