/*
 * Builds small RIFF WAVE files chunk by chunk, opens them as documents and compares the markers
 * found with the markers meant. The builders nest: number and text bytes form chunk bodies, and
 * the fixture class sets the finished chunks after a format and a data chunk and writes the file.
 * ReadChunks goes the other way and splits a saved file into bodies, so that a save can be
 * compared with freshly built bytes. The tests go from reading, sound and damaged, to saving
 * unchanged, saving after edits, and saving a range.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

#include "support/ClipboardFixture.h"

// GoogleTest finds this by argument-dependent lookup when it prints markers that differ. Declared
// inside the unnamed namespace below, it would name another function, with internal linkage.
void PrintTo(const TMarker& m, std::ostream* out);

// Markers in files: read from "cue ", "LIST"/"adtl" and "smpl", written
// back in the saved file's frames, kept byte for byte while unchanged.
namespace {

// Writes the lowest byte first, as RIFF does on any host, so 0x206E6772 comes out as the letters
// r, g, n and a space.
TBytes U32(std::initializer_list<std::uint32_t> values)
{
    TBytes out;
    for (const std::uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return out;
}

TBytes Cat(std::initializer_list<TBytes> parts)
{
    TBytes out;
    for (const TBytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The closing zero is part of the body and counts in the chunk's size: "one" takes four bytes.
TBytes Text(const std::string& text)
{
    TBytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

// A "cue " chunk of points (id, frame), counting count of them.
TBytes Cue(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& points, std::int64_t count = -1)
{
    // A negative count stands for the real number of points. Any other goes into the header as
    // given, so a test can claim 0x7FFFFFFF points with one present. The 64-bit parameter leaves
    // the whole 32-bit range free for such claims.
    TBytes body = U32({count < 0 ? static_cast<std::uint32_t>(points.size()) : static_cast<std::uint32_t>(count)});
    for (const auto& [id, frame] : points) {
        // A point is 24 bytes with the frame in it twice, as position and as sample offset. Two
        // points thus make a body of 4 + 2 * 24 = 52 bytes.
        const TBytes point = U32({id, frame, 0x61746164 /* data */, 0, 0, frame});
        body.insert(body.end(), point.begin(), point.end());
    }
    return Chunk("cue ", body);
}

TBytes Adtl(std::initializer_list<TBytes> subchunks)
{
    return Chunk("LIST", Cat({TBytes{'a', 'd', 't', 'l'}, Cat(subchunks)}));
}

// The leading id ties the text to the cue point of the same id; the order of the subchunks does
// not.
TBytes Label(std::uint32_t id, const std::string& name) { return Chunk("labl", Cat({U32({id}), Text(name)})); }
TBytes Note(std::uint32_t id, const std::string& name) { return Chunk("note", Cat({U32({id}), Text(name)})); }
TBytes Ltxt(std::uint32_t id, std::uint32_t length)
{
    return Chunk("ltxt", U32({id, length, 0x206E6772 /* rgn */, 0, 0}));
}

// A "smpl" chunk with loops (id, first, last), counting count of them.
TBytes Smpl(const std::vector<std::array<std::uint32_t, 3>>& loops, std::int64_t count = -1)
{
    // Nine numbers stand before the loops, the eighth being the loop count. The first seven must
    // come back from a save unchanged, which the test of changed markers checks.
    TBytes body = U32({7, 8, 90702, 61, 0, 0, 0,
                       count < 0 ? static_cast<std::uint32_t>(loops.size()) : static_cast<std::uint32_t>(count), 0});
    for (const auto& [id, first, last] : loops)
        body = Cat({body, U32({id, 0, first, last, 0, 0})});
    return Chunk("smpl", body);
}

// The chunks of a RIFF WAVE file, by name ("LIST" as "LIST/adtl"), bodies
// without pad bytes; a second chunk of a name is "name#2".
std::map<std::string, TBytes> ReadChunks(const TBytes& file)
{
    std::map<std::string, TBytes> out;
    auto get = [&](std::size_t at) {
        return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 | std::uint32_t{file[at + 2]} << 16 |
               std::uint32_t{file[at + 3]} << 24;
    };
    // Starts after "RIFF", the size and "WAVE", 12 bytes in all. The condition keeps the eight
    // header bytes read below inside the file.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        std::string name(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::uint32_t size = get(at + 4);
        // A chunk that claims more than the file holds ends the walk and is left out, so its body
        // is never copied from past the end.
        if (at + 8 + size > file.size())
            break;
        TBytes body(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                    file.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        // The size check guards the four list type bytes taken from the body.
        if (name == "LIST" && size >= 4)
            name += "/" + std::string(body.begin(), body.begin() + 4);
        while (out.count(name))
            name += "#2";
        out[name] = body;
        // Chunks start at even offsets: a body of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return out;
}

class TMarkerFileTest : public TClipboardFixture {
protected:
    // The data has one byte per frame, so by default the valid positions are 0 to 999. The extra
    // chunks follow the data in the order given.
    std::string File(const std::string& name, std::initializer_list<TBytes> extra, std::size_t frames = 1000)
    {
        // The 16 format bytes are borrowed from a plain file, where they follow the 12-byte RIFF
        // header and the chunk's own 8-byte header.
        const TBytes plain = WaveFileBytes({}, {});
        const TBytes fmt(plain.begin() + 20, plain.begin() + 36);
        std::vector<TBytes> chunks{Chunk("fmt ", fmt), Chunk("data", PatternBytes(frames))};
        chunks.insert(chunks.end(), extra.begin(), extra.end());
        TBytes form{'W', 'A', 'V', 'E'};
        for (const TBytes& c : chunks)
            form = Cat({form, c});
        const std::string path = dir.File(name);
        // The RIFF size counts "WAVE" and the chunks but not the eight bytes before them, hence
        // the size of form.
        WriteBytes(path, Cat({TBytes{'R', 'I', 'F', 'F'}, U32({static_cast<std::uint32_t>(form.size())}), form}));
        return path;
    }

    // Ids are left out, so a test that cares about them has to check them separately.
    static std::vector<std::string> Described(const std::vector<TMarker>& markers)
    {
        std::vector<std::string> out;
        for (const TMarker& m : markers)
            out.push_back(m.Name + "@" + std::to_string(m.Start) + "+" + std::to_string(m.Length));
        return out;
    }
};

TEST_F(TMarkerFileTest, PointsLabelsRegionsAndLoopsAreRead)
{
    TDocument d = Open(File("a.wav", {Cue({{1, 100}, {2, 200}, {3, 300}, {4, 400}}),
                                      Adtl({Label(1, "intro"), Note(2, "a note"), Label(3, "verse"), Ltxt(3, 50),
                                            Label(4, "loop")}),
                                      Smpl({{4, 400, 499}, {9, 600, 699}})}));
    // Loop 4 shares its id with a cue point and gives that marker its length, 499 - 400 + 1 = 100,
    // as the last frame is included. Loop 9 has no point and becomes a marker of its own, named by
    // its place in the list and not by its id.
    EXPECT_EQ(Described(d.view->Markers()),
              (std::vector<std::string>{"intro@100+0", "a note@200+0", "verse@300+50", "loop@400+100", "Loop 2@600+100"}));
    // The file's ids are the markers' ids; new ones come above them.
    EXPECT_EQ(d.view->Markers()[0].Id, 1u);
    EXPECT_EQ(d.view->Markers()[4].Id, 9u);
    EXPECT_EQ(d.view->AddMarker("new", 5), 10u);
    EXPECT_TRUE(d.primary->IsModified());
    d.Close();
}

// Whatever a damaged or hostile file says, what holds together is read and
// nothing past a chunk is.
TEST_F(TMarkerFileTest, DamagedChunksGiveWhatHoldsTogether)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> many;
    // Positions wrap at 1000 to stay inside the data, so 20 points share each frame and none may
    // be dropped as a duplicate.
    for (std::uint32_t i = 0; i < 20000; ++i)
        many.emplace_back(i + 1, i % 1000);
    // Frame 1000 is the first past the data, so a point there is dropped, while a region or loop
    // starting at 990 is cut to the 10 frames left.
    const struct {
        const char* what;
        std::vector<TBytes> chunks;
        std::vector<std::string> expected;
    } cases[] = {
        {"count past the chunk", {Cue({{1, 10}}, 0x7FFFFFFF)}, {"@10+0"}},
        {"positions past the data", {Cue({{1, 10}, {2, 1000}, {3, 0xFFFFFFFF}})}, {"@10+0"}},
        {"label past its list", {Cue({{1, 10}}), Chunk("LIST", Cat({TBytes{'a', 'd', 't', 'l'}, TBytes{'l', 'a', 'b', 'l', 0xFF, 0xFF, 0, 0, 1, 0}}))}, {"@10+0"}},
        {"label without its end", {Cue({{1, 10}}), Adtl({Chunk("labl", Cat({U32({1}), TBytes{'a', 'b'}}))})}, {"ab@10+0"}},
        {"region past the data", {Cue({{1, 990}}), Adtl({Ltxt(1, 0xFFFFFFFF)})}, {"@990+10"}},
        {"ids twice and zero", {Cue({{1, 10}, {1, 20}, {0, 30}}), Adtl({Label(1, "one")})}, {"one@10+0", "one@20+0", "@30+0"}},
        {"loop count past the chunk", {Smpl({{1, 10, 19}}, 1000000)}, {"Loop 1@10+10"}},
        {"loops backwards and past the data", {Smpl({{1, 50, 10}, {2, 2000, 3000}, {3, 990, 5000}})}, {"Loop 3@990+10"}},
        {"short smpl", {Chunk("smpl", TBytes(20, 0xFF))}, {}},
        {"short cue", {Chunk("cue ", TBytes{5, 0})}, {}},
        {"a name too long", {Cue({{1, 10}}), Adtl({Label(1, std::string(5000, 'n'))})}, {std::string(1024, 'n') + "@10+0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // File takes an initializer list, whose length is fixed in the source, so a case's chunks
        // are joined and passed as one element.
        TBytes extra;
        for (const TBytes& chunk : c.chunks)
            extra = Cat({extra, chunk});
        TDocument d = Open(File("h.wav", {extra}));
        ASSERT_EQ(d.primary->NumberOfSamples(), 1000u);
        EXPECT_EQ(Described(d.view->Markers()), c.expected);
        std::vector<std::uint32_t> ids;
        for (const TMarker& m : d.view->Markers())
            ids.push_back(m.Id);
        // Sorting puts equal ids side by side for adjacent_find. The file with id 1 twice passes
        // only if its markers end up with different ids.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
        EXPECT_TRUE(boxes.boxes.empty());
        d.Close();
    }
    // Twenty thousand points: every one read.
    TDocument d = Open(File("many.wav", {Cue(many)}));
    EXPECT_EQ(d.view->Markers().size(), 20000u);
    d.Close();
}

TEST_F(TMarkerFileTest, UnchangedMarkersKeepTheirChunksByteForByte)
{
    const TBytes cue = Cue({{1, 100}, {2, 300}});
    // Point 1 has both a label and a note. A list rebuilt from one name per marker would lose one
    // of them, so equal bytes show that the chunk was carried over.
    const TBytes adtl = Adtl({Label(1, "one"), Note(1, "kept note"), Label(2, "two"), Ltxt(2, 50)});
    const TBytes smpl = Smpl({{2, 300, 349}});
    const std::string path = File("a.wav", {cue, adtl, smpl});
    TDocument d = Open(path);
    // Samples edited after the last marker only: the markers stand where they were.
    d.view->SetSelection(d.view->SampleToTime(900), d.view->SampleToTime(999));
    d.view->DeleteSelection();
    const std::string copy = dir.File("copy.wav");
    ASSERT_TRUE(d.primary->Save(copy, false));
    auto chunks = ReadChunks(ReadBytes(copy));
    // ReadChunks returns bare bodies, so the header is put back before comparing. A chunk absent
    // from the file reads as an empty body and fails the comparison.
    EXPECT_EQ(Chunk("cue ", chunks["cue "]), cue);
    EXPECT_EQ(Chunk("LIST", chunks["LIST/adtl"]), adtl);
    EXPECT_EQ(Chunk("smpl", chunks["smpl"]), smpl);
    d.Close();
}

TEST_F(TMarkerFileTest, ChangedMarkersAreWrittenInTheSavedFramesAndReadBack)
{
    const std::string path = File("a.wav", {Cue({{1, 100}, {2, 300}, {3, 500}}), Adtl({Label(1, "one"), Label(3, "loop")}),
                                            Smpl({{3, 500, 599}})});
    TDocument d = Open(path);
    // Cut 0-49: every marker 50 frames earlier; a new region; one marker renamed.
    d.view->SetSelection(d.view->SampleToTime(0), d.view->SampleToTime(49));
    d.view->Cut();
    const std::uint32_t added = d.view->AddRegion("added", 700, 719);
    ASSERT_TRUE(d.view->RenameMarker(2, "two"));
    const std::vector<TMarker> before = d.view->Markers();
    ASSERT_EQ(Described(before), (std::vector<std::string>{"one@50+0", "two@250+0", "loop@450+100", "added@700+20"}));
    ASSERT_TRUE(d.primary->Save(path, false));

    // Chunk by chunk: one point per marker, a label each, a length per region, the loop.
    auto chunks = ReadChunks(ReadBytes(path));
    EXPECT_EQ(chunks["cue "], Cat({U32({4}), U32({1, 50, 0x61746164, 0, 0, 50}), U32({2, 250, 0x61746164, 0, 0, 250}),
                                   U32({3, 450, 0x61746164, 0, 0, 450}), U32({added, 700, 0x61746164, 0, 0, 700})}));
    // The loop gets a length here as well as its entry in "smpl"; the added region, which is no
    // loop, gets the length alone.
    EXPECT_EQ(chunks["LIST/adtl"],
              Cat({TBytes{'a', 'd', 't', 'l'}, Label(1, "one"), Label(2, "two"), Label(3, "loop"), Ltxt(3, 100),
                   Label(added, "added"), Ltxt(added, 20)}));
    // The loop now starts at 450 and its last frame is 450 + 100 - 1 = 549.
    EXPECT_EQ(chunks["smpl"], Cat({U32({7, 8, 90702, 61, 0, 0, 0, 1, 0}), U32({3, 0, 450, 549, 0, 0})}));
    // Opened again (the save rebuilt the document over the file): the same markers, ids and all.
    EXPECT_EQ(d.view->Markers(), before);
    TDocument again = Open(path);
    EXPECT_EQ(again.view->Markers(), before);
    again.Close();
    // Undo goes on past the save.
    ASSERT_NE(d.view->Undo(), nullptr);
    // The rename was the last edit, so one undo takes it back, and point 2 had no label in the
    // file.
    EXPECT_EQ(d.view->Markers()[1].Name, "");
    d.Close();
}

TEST_F(TMarkerFileTest, SaveRangeWritesTheRangeWithItsMarkersAndLeavesTheDocument)
{
    const std::string path = File("a.wav", {Cue({{1, 100}, {2, 150}, {3, 400}}), Adtl({Label(1, "a"), Label(2, "b"), Label(3, "c")})});
    TDocument d = Open(path);
    const std::uint32_t region = d.view->AddRegion("r", 120, 299);
    // Markers and undo name are taken before the range is saved, to show afterwards that saving it
    // is no edit.
    const std::vector<TMarker> markers = d.view->Markers();
    const std::string undo = d.view->UndoName();
    const std::string part = dir.File("part.wav");
    ASSERT_TRUE(d.view->SaveRange(part, 140, 199));
    EXPECT_EQ(d.view->Markers(), markers);
    EXPECT_EQ(d.view->UndoName(), undo);
    EXPECT_EQ(d.view->FileName(), path);

    const TBytes saved = ReadBytes(part);
    auto chunks = ReadChunks(saved);
    const TBytes pattern = PatternBytes(1000);
    EXPECT_EQ(chunks["data"], TBytes(pattern.begin() + 140, pattern.begin() + 200));
    TDocument range = Open(part);
    // Frames 140 to 199 are 60 frames. The region 120 to 299 covers them all and is cut to 0+60,
    // "b" moves from 150 to 10, and "a" and "c" lie outside. Ids stay as they were.
    EXPECT_EQ(range.view->Markers(), (std::vector<TMarker>{{region, "r", 0, 60}, {2, "b", 10, 0}}));
    range.Close();
    // The last frame is included in the range, so 1000 is one past the end and the save is
    // refused.
    EXPECT_FALSE(d.view->SaveRange(part, 10, 1000));
    d.Close();
}

} // namespace
