// sonival-edit's markers and regions: carried by every operation, placed
// and removed by name, listed by info, and split at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "SonivalEditFixture.h"
#include "support/WaveFiles.h"

namespace {

// Lays the values out low byte first, the order RIFF files use: 0x01020304 becomes 04 03 02 01.
TBytes U32(std::initializer_list<std::uint32_t> values)
{
    TBytes out;
    for (const std::uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return out;
}

// The two must be different vectors: inserting a vector's own range into itself is undefined.
void Append(TBytes& to, const TBytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// Nothing checks the range here, so the caller must know that four bytes stand at this place. Each
// byte is widened to 32 bits before its shift; as a plain int, a high byte of 0x80 or more would
// run into the sign bit.
std::uint32_t Le32(const TBytes& b, std::size_t at)
{
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// The markers of a wave file as "name@frame+length", read from its chunks
// here: "cue " points, "labl" names and "ltxt" lengths; sorted by frame, then name.
std::vector<std::string> MarkersIn(const TBytes& file)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> points;
    std::map<std::uint32_t, std::string> names;
    std::map<std::uint32_t, std::uint32_t> lengths;
    // The first chunk follows the 12 bytes of "RIFF", size and "WAVE". The walk ends when fewer
    // than eight bytes, a chunk's id and size, are left.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::string id(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + 4));
        const std::uint32_t size = Le32(file, at + 4);
        const std::size_t body = at + 8;
        // The body is a count, then 24 bytes a point: the id comes first and the frame in the last
        // four bytes. Point 1 thus has its id at body + 28 and its frame at body + 48.
        if (id == "cue ")
            for (std::uint32_t i = 0; i < Le32(file, body); ++i)
                points.emplace_back(Le32(file, body + 4 + 24 * i), Le32(file, body + 4 + 24 * i + 20));
        if (id == "LIST" && std::memcmp(file.data() + body, "adtl", 4) == 0) {
            for (std::size_t sub = body + 4; sub + 8 <= body + size;) {
                const std::string subId(file.begin() + static_cast<long>(sub), file.begin() + static_cast<long>(sub + 4));
                const std::uint32_t subSize = Le32(file, sub + 4);
                // The marker's id takes four bytes and its text starts after them. The text is
                // read up to its zero byte, not by the chunk's size, so a label has to end in one.
                if (subId == "labl")
                    names[Le32(file, sub + 8)] = std::string(reinterpret_cast<const char*>(file.data() + sub + 12));
                if (subId == "ltxt")
                    lengths[Le32(file, sub + 8)] = Le32(file, sub + 12);
                // A chunk of odd size is followed by a pad byte that its size does not count;
                // without the last term the next id would be read one byte too early.
                sub += 8 + subSize + (subSize & 1);
            }
        }
        at = body + size + (size & 1);
    }
    // Pairs sort by frame as a number and then by text. An id with no label or length gets an
    // empty name or 0 from the map's operator[], which is how a plain marker comes out as
    // "a@100+0".
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (const auto& [id, frame] : points)
        out.emplace_back(frame, names[id] + "@" + std::to_string(frame) + "+" + std::to_string(lengths[id]));
    std::sort(out.begin(), out.end());
    std::vector<std::string> text;
    for (const auto& [frame, t] : out)
        text.push_back(t);
    return text;
}

// 1000 frames of 8-bit mono with a@100, b@200, c@300, the region r 400-499 and z@900.
TBytes MarkedFile()
{
    const TBytes plain = WaveFileBytes({}, {});
    // The body of the "fmt " chunk: 12 bytes of form header and 8 of chunk header stand before it,
    // and it is 16 bytes long.
    const TBytes fmt(plain.begin() + 20, plain.begin() + 36);
    TBytes cue = U32({5});
    const std::uint32_t frames[] = {100, 200, 300, 400, 900};
    for (std::uint32_t i = 0; i < 5; ++i)
        Append(cue, U32({i + 1, frames[i], 0x61746164, 0, 0, frames[i]}));
    TBytes adtl{'a', 'd', 't', 'l'};
    const char* names[] = {"a", "b", "c", "r", "z"};
    // A label finds its point by id, not by order: ids run from 1, so r, the fourth name, has id
    // 4.
    for (std::uint32_t i = 0; i < 5; ++i) {
        TBytes label = U32({i + 1});
        label.push_back(static_cast<unsigned char>(names[i][0]));
        label.push_back(0);
        Append(adtl, Chunk("labl", label));
    }
    // The length of 100 for id 4 is what turns r from a marker into a region: frames 400 up to,
    // but not including, 500.
    Append(adtl, Chunk("ltxt", U32({4, 100, 0x206E6772, 0, 0})));
    return Riff({Chunk("fmt ", fmt), Chunk("data", PatternBytes(1000)), Chunk("cue ", cue), Chunk("LIST", adtl)});
}

// A new fixture is built for each test, so every one of them starts from a fresh folder that holds
// just a.wav.
class SonivalEditMarkerTest : public TSonivalEditFixture {
protected:

    void SetUp() override { WriteBytes(dir.File("a.wav"), MarkedFile()); }

};

// Markers before, at, inside and after each edited range, and the region around it.
TEST_F(SonivalEditMarkerTest, EveryOperationCarriesTheMarkers)
{
    // How the numbers come about: "delete 150s 250s" takes 100 frames out, b at 200 goes with
    // them, and what stands behind moves from 300 to 200, 400 to 300 and 900 to 800. "copy 90s
    // 210s paste 0" puts 120 frames at the head, in which a is at 100 - 90 = 10 and b at 110, and
    // the old markers move on by 120. A region cut into shrinks, one wholly deleted is gone.
    const struct {
        const char* operations;
        std::vector<std::string> markers;
    } cases[] = {
        {"", {"a@100+0", "b@200+0", "c@300+0", "r@400+100", "z@900+0"}},
        {"delete 150s 250s", {"a@100+0", "c@200+0", "r@300+100", "z@800+0"}},
        {"delete 200s 201s", {"a@100+0", "c@299+0", "r@399+100", "z@899+0"}},
        {"trim 150s 950s", {"b@50+0", "c@150+0", "r@250+100", "z@750+0"}},
        {"silence 190s 310s", {"a@100+0", "b@200+0", "c@300+0", "r@400+100", "z@900+0"}},
        {"copy 90s 210s paste 0", {"a@10+0", "b@110+0", "a@220+0", "b@320+0", "c@420+0", "r@520+100", "z@1020+0"}},
        {"delete 450s 460s", {"a@100+0", "b@200+0", "c@300+0", "r@400+90", "z@890+0"}},
        {"delete 350s 450s", {"a@100+0", "b@200+0", "c@300+0", "r@350+50", "z@800+0"}},
        {"delete 400s 500s", {"a@100+0", "b@200+0", "c@300+0", "z@800+0"}},
        {"delete 0 @c", {"c@0+0", "r@100+100", "z@600+0"}},
        // Frames put inside a region make it longer; the file put in brings its own markers.
        {"insert a.wav 450s",
         {"a@100+0", "b@200+0", "c@300+0", "r@400+1100", "a@550+0", "b@650+0", "c@750+0", "r@850+100", "z@1350+0",
          "z@1900+0"}},
        {"marker new 50s region span 10s 20s unmark b", {"span@10+10", "new@50+0", "a@100+0", "c@300+0", "r@400+100", "z@900+0"}},
        {"region from-c @c @z", {"a@100+0", "b@200+0", "c@300+0", "from-c@300+600", "r@400+100", "z@900+0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operations);
        // Without this, the output of the case before could stand in for one that this run failed
        // to write.
        std::filesystem::remove(dir.File("out.wav"));
        const TChildResult r = Run(std::string("a.wav -o out.wav ") + c.operations);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> expected = c.markers;
        std::stable_sort(expected.begin(), expected.end(), [](const std::string& x, const std::string& y) {
            return std::stoi(x.substr(x.find('@') + 1)) < std::stoi(y.substr(y.find('@') + 1));
        });
        std::vector<std::string> got = MarkersIn(ReadBytes(dir.File("out.wav")));
        std::stable_sort(got.begin(), got.end(), [](const std::string& x, const std::string& y) {
            return std::stoi(x.substr(x.find('@') + 1)) < std::stoi(y.substr(y.find('@') + 1));
        });
        // Both lists end in plain text order, so what is compared is which markers there are, not
        // the order the table or the file has them in.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }
    // Unchanged markers keep their chunks as they were.
    ASSERT_EQ(Run("a.wav -o out.wav delete 950s end").status, 0);
    const TBytes in = MarkedFile(), out = ReadBytes(dir.File("out.wav"));
    // The last 150 bytes are the LIST chunk, 110 bytes long, and the final 40 bytes of the cue
    // chunk before it. The delete starts at 950, behind the last marker, so these bytes must turn
    // up unaltered in the output.
    EXPECT_TRUE(std::search(out.begin(), out.end(), in.end() - 150, in.end()) != out.end());
}

TEST_F(SonivalEditMarkerTest, InfoListsMarkersAndRegions)
{
    TChildResult r = Run("info a.wav");
    EXPECT_EQ(r.status, 0);
    // Seconds are frames over 11025, to three places: 900 / 11025 = 0.0816 gives 0.082. A region
    // is told with the frame after its last one, 400 + 100 = 500.
    EXPECT_EQ(r.out, "a.wav: 8-bit PCM, mono, 11025 Hz, 1000 frames, 0.091 s, chunks 'fmt ' 'data' 'cue ' 'LIST/adtl'\n"
                     "  marker \"a\" at 100s (0.009 s)\n"
                     "  marker \"b\" at 200s (0.018 s)\n"
                     "  marker \"c\" at 300s (0.027 s)\n"
                     "  region \"r\" 400s to 500s (0.036 s to 0.045 s)\n"
                     "  marker \"z\" at 900s (0.082 s)\n");
    r = Run("info --json a.wav");
    EXPECT_EQ(r.status, 0);
    // JSON has markers and regions in lists of their own, so z follows c directly although r
    // stands between them in the file.
    EXPECT_NE(r.out.find("\"markers\": [{\"name\": \"a\", \"frame\": 100, \"seconds\": 0.009}, {\"name\": \"b\", "
                         "\"frame\": 200, \"seconds\": 0.018}, {\"name\": \"c\", \"frame\": 300, \"seconds\": 0.027}, "
                         "{\"name\": \"z\", \"frame\": 900, \"seconds\": 0.082}], \"regions\": [{\"name\": \"r\", "
                         "\"from\": 400, \"to\": 500}]}"),
              std::string::npos)
        << r.out;
}

TEST_F(SonivalEditMarkerTest, SplitWritesAFilePerRegionOrStretch)
{
    const TBytes samples = PatternBytes(1000);
    // Reads the samples that follow a plain 44-byte header, as many as the data size at byte 40
    // says. Going to the end of the file instead would take in the marker chunks written after
    // them. A file with nothing behind the header gives no samples.
    auto frames = [&](const std::string& name) {
        const TBytes file = ReadBytes(dir.File(name));
        return file.size() > 44 ? TBytes(file.begin() + 44, file.begin() + 44 + Le32(file, 40)) : TBytes();
    };
    // The region's name must not lead out of the folder: the first dot and the slash of
    // "../.hidden" come out as '_'. Numbers follow the place in the file, so the new region at 10
    // is take 01 and r at 400 take 02.
    TChildResult r = Run("split --regions a.wav -o take-%02d-%n.wav region ../.hidden 10s 20s");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(frames("take-01-_._.hidden.wav"), TBytes(samples.begin() + 10, samples.begin() + 20));
    EXPECT_EQ(frames("take-02-r.wav"), TBytes(samples.begin() + 400, samples.begin() + 500));
    // Positions count from the start of the piece: r, at 400 in the input, is at 0 here.
    EXPECT_EQ(MarkersIn(ReadBytes(dir.File("take-02-r.wav"))), (std::vector<std::string>{"r@0+100"}));

    r = Run("split --at-markers a.wav -o part%d.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    // Five cuts make six parts. The start of region r at 400 is a cut like a marker, its end at
    // 500 is not, so the fifth part runs on to z at 900.
    const std::pair<const char*, std::pair<int, int>> parts[] = {
        {"part1.wav", {0, 100}}, {"part2.wav", {100, 200}}, {"part3.wav", {200, 300}},
        {"part4.wav", {300, 400}}, {"part5.wav", {400, 900}}, {"part6.wav", {900, 1000}}};
    for (const auto& [name, range] : parts) {
        SCOPED_TRACE(name);
        EXPECT_EQ(frames(name), TBytes(samples.begin() + range.first, samples.begin() + range.second));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("part7.wav")));

    // Names that would overwrite the input or each other, and patterns that name nothing, write nothing.
    const struct {
        const char* line;
        // Status 2 is for a line that cannot be used as it stands, such as a pattern without a
        // number or name. Status 1 is for one that fails on this file: the piece named a would be
        // a.wav itself, two regions called r would share a name, and after "unmark r" no region is
        // left.
        int status;
    } refused[] = {{"split --at-markers a.wav -o %n.wav", 1},
                   {"split --regions a.wav -o same%n.wav region r 0 10s", 1},
                   {"split --regions a.wav -o out.wav", 2},
                   {"split --regions a.wav -o %x%d.wav", 2},
                   {"split a.wav -o %d.wav", 2},
                   {"a.wav -o out.wav --regions", 2},
                   {"split --regions a.wav -o x%d.wav unmark r", 1}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.line);
        const auto before = std::distance(std::filesystem::directory_iterator(dir.Path()), {});
        r = Run(c.line);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), before);
    }
}

TEST_F(SonivalEditMarkerTest, BadMarkerOperationsTellWhy)
{
    // "marker x end" is refused because end is the position after the last frame, and a marker
    // needs a frame to stand on. A region needs at least one frame, so equal ends are refused as
    // well as reversed ones.
    const struct {
        const char* line;
        int status;
        const char* named;
    } cases[] = {{"a.wav -o out.wav delete 0 @nothere", 1, "nothere"},
                 {"a.wav -o out.wav unmark nothere", 1, "nothere"},
                 {"a.wav -o out.wav marker x end", 1, "end"},
                 {"a.wav -o out.wav region x 10s 10s", 1, "10s"},
                 {"a.wav -o out.wav region x 20s 10s", 1, "10s"},
                 {"a.wav -o out.wav marker x", 2, "marker"},
                 {"a.wav -o out.wav region x 10s", 2, "region"},
                 {"a.wav -o out.wav unmark", 2, "unmark"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const TChildResult r = Run(c.line);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // No line in the table may write out.wav, so it is not removed between cases: a file left
        // by one would fail the rest too.
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav")));
    }
}


// Labels are bytes of no stated encoding: info --json writes valid UTF-8
// and valid JSON whatever they are, UTF-8 as it is, anything else as Latin-1.
TEST_F(SonivalEditMarkerTest, InfoJsonIsValidUtf8ForAnyLabel)
{
    const struct {
        std::string label;
        std::string json;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xE9", "caf\xC3\xA9"},                     // Latin-1 é
        {"caf\xC3\xA9", "caf\xC3\xA9"},                 // UTF-8 é
        {"\xE2\x82\xAC \xF0\x9F\x8E\xB5", "\xE2\x82\xAC \xF0\x9F\x8E\xB5"}, // three and four bytes
        {"\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},   // UTF-8 and Latin-1 mixed: all Latin-1
        {"cut \xC3", "cut \xC3\x83"},                   // a sequence cut short
        {"\x80x", "\xC2\x80x"},                         // a continuation with no lead
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},               // overlong '/'
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},   // a surrogate
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"}, // past U+10FFFF
        {"\xFF", "\xC3\xBF"},
        {"a\tb\x01\x1F\n", "a\\u0009b\\u0001\\u001f\\u000a"},
        {"say \"hi\" \\ /", "say \\\"hi\\\" \\\\ /"},
    };
    // Ids 1 to count tie each label to its point, so the number of points in the cue chunk must be
    // the number of labels written below.
    const auto count = static_cast<std::uint32_t>(std::size(cases));
    TBytes cue = U32({count});
    TBytes adtl{'a', 'd', 't', 'l'};
    std::string expected;
    for (std::uint32_t i = 0; i < count; ++i) {
        Append(cue, U32({i + 1, 0, 0x61746164, 0, 0, 0})); // all at 0: listed in order
        TBytes label = U32({i + 1});
        Append(label, TBytes(cases[i].label.begin(), cases[i].label.end()));
        // The zero byte ends the text. A label in the table can therefore hold any byte but zero.
        label.push_back(0);
        Append(adtl, Chunk("labl", label));
        expected += std::string(i ? ", " : "") + "{\"name\": \"" + cases[i].json + "\", \"frame\": 0, \"seconds\": 0.000}";
    }
    const TBytes plain = WaveFileBytes({}, {});
    WriteBytes(dir.File("l.wav"), Riff({Chunk("fmt ", TBytes(plain.begin() + 20, plain.begin() + 36)),
                                        Chunk("data", PatternBytes(200)), Chunk("cue ", cue), Chunk("LIST", adtl)}));
    const TChildResult r = Run("info --json l.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t at = r.out.find("\"markers\": [");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Compares the markers list alone, up to where the regions begin, so that the format fields
    // before it need not be spelled out.
    EXPECT_EQ(r.out.substr(at, r.out.find("], \"regions\"") - at), "\"markers\": [" + expected);
}

} // namespace
