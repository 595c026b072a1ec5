/*
 * Builds raw clipboard records, places them in the fixture's store and pastes them into a small
 * document opened for each attempt. A case describes its record as a TForged, MarkSection supplies
 * an optional marker section, and Bytes lays both out and stamps them with this instance's id and
 * token, so that the paste goes on to judge the content. One test expects a particular message and
 * an unchanged target for each spoiled record; the others paste well-formed records and check the
 * resulting blocks and markers. The handles in the records belong to documents opened in the same
 * test, which therefore stay open until the last paste is done.
 */
#include <gtest/gtest.h>

#include <array>

#include "support/ClipboardFixture.h"
#include "wave/TAlias.h"

namespace {

// Records forged byte by byte, as any program could put them on the
// clipboard under our own instance id and token: each is checked whole
// before a paste uses anything of it.
class TClipboardRecordValidationTest : public TClipboardFixture {
protected:
    // source handle, count handle, physical start and end, logical start and end
    using TEntry = std::array<std::uint32_t, 6>;

    // The defaults describe a well-formed 8-bit mono record, so a case names just its entries and
    // what it spoils. Cases use designated initializers, which must follow the declaration order,
    // so moving a field here breaks them.
    struct TForged {
        std::uint16_t tag = 1, channels = 1, bits = 8;
        std::uint32_t rate = 11025;
        std::vector<TEntry> entries;
        std::int64_t countChange = 0; // the count written, off from the entries given
        std::size_t spare = 24;       // bytes after the entries
        // 26 is the size of the fixed header, so the entries start right behind it; another value
        // claims they lie elsewhere while Bytes still writes them at 26.
        std::uint32_t firstOffset = 26;
        TBytes marks = {}; // after the spare bytes
    };

    // The marker section: its tag, length and count, then each mark.
    struct TForgedMark {
        // entry is an index into the record's entries, and first and last are frames counted from
        // that entry's own start, both included. An entry of ten frames thus takes 0 to 9, and a
        // mark at 10 is already past it.
        std::uint32_t entry, first, last, id;
        // 0 is a point, whose first and last must be equal; 1 is a piece of a region.
        unsigned char flags;
        std::string name;
        std::int64_t nameLengthChange = 0;
    };
    // The two changes falsify the written count and length without touching the bytes that follow.
    // With one mark, a countChange of -1 writes a count of 0 and leaves that mark's bytes over.
    static TBytes MarkSection(const std::vector<TForgedMark>& marks, std::int64_t countChange = 0,
                              std::int64_t lengthChange = 0)
    {
        TBytes body(4, 0);
        PutLE32(body, 0, static_cast<std::uint32_t>(static_cast<std::int64_t>(marks.size()) + countChange));
        for (const TForgedMark& m : marks) {
            const std::size_t at = body.size();
            // The fixed part of a mark is four 32-bit numbers, a flag byte and a 16-bit name
            // length: 16 + 1 + 2 = 19 bytes. The name follows without a terminator.
            body.resize(at + 19);
            PutLE32(body, at, m.entry);
            PutLE32(body, at + 4, m.first);
            PutLE32(body, at + 8, m.last);
            PutLE32(body, at + 12, m.id);
            body[at + 16] = m.flags;
            // The sum is made in 64 bits so that a change may be negative. For the name "x" and a
            // change of 40 it writes 41, though one byte of name follows.
            PutLE16(body, at + 17, static_cast<std::uint16_t>(static_cast<std::int64_t>(m.name.size()) + m.nameLengthChange));
            body.insert(body.end(), m.name.begin(), m.name.end());
        }
        TBytes section{'M', 'R', 'K', 'S', 0, 0, 0, 0};
        // The length covers the count and the marks but not the eight bytes of tag and length. One
        // mark named "x" gives 4 + 19 + 1 = 24.
        PutLE32(section, 4, static_cast<std::uint32_t>(static_cast<std::int64_t>(body.size()) + lengthChange));
        section.insert(section.end(), body.begin(), body.end());
        return section;
    }

    // Lays out header, entries, spare bytes and marks in that order. Only the count and the first
    // offset can be made to disagree with the layout here; the frame size and byte rate are
    // derived from the format, so a bad format is the only thing wrong in its case.
    TBytes Bytes(const TForged& f) const
    {
        // Everything starts as zero, so the spare bytes are zeros unless something is written over
        // them later.
        TBytes bytes(26 + 24 * f.entries.size() + f.spare, 0);
        PutLE16(bytes, 0, TheClipboard.InstanceId());
        PutLE32(bytes, 2, static_cast<std::uint32_t>(static_cast<std::int64_t>(f.entries.size()) + f.countChange));
        // Bytes per frame, with each sample rounded up to whole bytes: 16 bits in stereo give 2 *
        // 2 = 4, and the 4-bit case still counts one byte per channel.
        const unsigned frame = f.channels * (f.bits <= 8 ? 1u : (f.bits + 7u) / 8u);
        PutLE16(bytes, 6, f.tag);
        PutLE16(bytes, 8, f.channels);
        PutLE32(bytes, 10, f.rate);
        PutLE32(bytes, 14, f.rate * frame);
        PutLE16(bytes, 18, static_cast<std::uint16_t>(frame));
        PutLE16(bytes, 20, f.bits);
        PutLE32(bytes, 22, f.firstOffset);
        for (std::size_t i = 0; i < f.entries.size(); ++i)
            for (std::size_t field = 0; field < 6; ++field)
                PutLE32(bytes, 26 + 24 * i + 4 * field, f.entries[i][field]);
        bytes.insert(bytes.end(), f.marks.begin(), f.marks.end());
        // The token is set through the record class once all bytes are in place, so these tests
        // need not know where it is kept.
        TClipboardRecord record(std::move(bytes));
        record.SetWriterToken(TheClipboard.InstanceToken());
        return record.Bytes();
    }

    // Tells a message raised by an exception or internal failure from an ordinary refusal, by
    // phrases in the box's caption or text.
    static bool IsInternalFailure(const TRecordingMessageBox::TBox& box)
    {
        return box.caption.find("Exception raised") != std::string::npos ||
               box.text.find("Internal failure") != std::string::npos ||
               box.text.find("pure-virtual") != std::string::npos;
    }
};

// Each message is compared in full, so a record refused for some other reason than the intended
// one fails its case too.
TEST_F(TClipboardRecordValidationTest, ForgedRecordsOfOurOwnIdAreRefusedWithTheirReason)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(1000)));
    TDocument b = Open(Make("b.wav", {.channels = 2, .rate = 22050, .bits = 16}, PatternBytes(400))); // 100 frames
    const std::uint32_t A = a.primary->Source()->Handle();
    const std::uint32_t B = b.primary->Source()->Handle();
    // A handle that was once real: its document is opened and closed again before any record uses
    // it.
    std::uint32_t stale = 0;
    {
        TDocument gone = Open(Make("gone.wav", {}, PatternBytes(10)));
        stale = gone.primary->Source()->Handle();
        gone.Close();
    }
    // The stale case means something only if the handle no longer leads to a source.
    ASSERT_EQ(TAlias::FromHandle(stale), nullptr);
    const std::uint32_t past = 0x80000000u; // a negative position once read back

    const std::string damaged = "The clipboard holds damaged Sonival data, which cannot be pasted: ";
    const std::string noFile = damaged + "an entry names no open file.";
    const std::string outside = damaged + "an entry names frames its file does not hold.";
    // This reason needs the entry's numbers alone, such as 200 to 100, whereas the one about
    // frames outside the file needs the source's length: ends are inclusive, so 1000 is one too
    // far in a source of 1000 frames.
    const std::string bounds = damaged + "an entry's frame numbers do not hold together.";
    const std::string order = damaged + "its entries overlap or run backwards.";
    // The expected size is 26 + 24 per entry + 24 spare, so one entry makes 74 bytes. A count of
    // 1001 would need 24074, and the count at the limit is 1 + 0xFFFFFFFE = 0xFFFFFFFF, whose
    // product with 24 does not fit in 32 bits. Surplus zeros also fall under this reason, while a
    // surplus that begins with the tag MRKS is judged as markers.
    const std::string size = damaged + "its length does not agree with its number of entries.";
    const std::string format = damaged + "its sample format is not one Sonival can play.";
    const std::string marks = damaged + "its markers do not hold together.";
    const struct {
        const char* what;
        TForged record;
        std::string message;
    } cases[] = {
        {"stale handle", {.entries = {{stale, stale, 0, 9, 0, 9}}}, noFile},
        {"handle never given", {.entries = {{0x7FFF1234, 0x7FFF1234, 0, 9, 0, 9}}}, noFile},
        {"count handle of another source", {.entries = {{A, B, 0, 9, 0, 9}}}, noFile},
        {"silence holding a count", {.entries = {{0, A, 0, 9, 0, 9}}}, noFile},
        {"end at the source's length", {.entries = {{A, A, 900, 1000, 0, 100}}}, outside},
        {"range far past the end", {.entries = {{A, A, 5000, 5009, 0, 9}}}, outside},
        {"past a shorter source's end", {.entries = {{A, A, 0, 99, 0, 99}, {B, B, 50, 100, 100, 150}}}, outside},
        {"end before start", {.entries = {{A, A, 200, 100, 0, 100}}}, bounds},
        {"logical length disagrees", {.entries = {{A, A, 0, 9, 0, 19}}}, bounds},
        {"negative physical start", {.entries = {{A, A, past, past + 9, 0, 9}}}, bounds},
        {"negative logical start", {.entries = {{A, A, 0, 9, past, past + 9}}}, bounds},
        {"negative silence", {.entries = {{0, 0, past, past + 9, past, past + 9}}}, bounds},
        {"entries overlap", {.entries = {{A, A, 0, 9, 0, 9}, {A, A, 20, 29, 5, 14}}}, order},
        {"entries run backwards", {.entries = {{A, A, 0, 9, 100, 109}, {A, A, 20, 29, 0, 9}}}, order},
        {"entry repeated", {.entries = {{A, A, 0, 9, 0, 9}, {A, A, 0, 9, 0, 9}}}, order},
        {"no entries", {.entries = {}}, damaged + "it holds no entries."},
        {"spare bytes missing", {.entries = {{A, A, 0, 9, 0, 9}}, .spare = 0}, size},
        {"count larger than the bytes", {.entries = {{A, A, 0, 9, 0, 9}}, .countChange = 1000}, size},
        {"count at the limit", {.entries = {{A, A, 0, 9, 0, 9}}, .countChange = 0xFFFFFFFEll}, size},
        {"bytes beyond the entries", {.entries = {{A, A, 0, 9, 0, 9}}, .spare = 24 + 24}, size},
        {"count smaller than the bytes", {.entries = {{A, A, 0, 9, 0, 9}, {A, A, 10, 19, 10, 19}}, .countChange = -1},
         size},
        {"entries elsewhere", {.entries = {{A, A, 0, 9, 0, 9}}, .firstOffset = 50}, size},
        {"compressed samples", {.tag = 2, .bits = 4, .entries = {{A, A, 0, 9, 0, 9}}}, format},
        {"33 channels", {.channels = 33, .entries = {{A, A, 0, 9, 0, 9}}}, format},
        {"rate of nothing", {.rate = 0, .entries = {{A, A, 0, 9, 0, 9}}}, format},
        {"marks of an entry not there", {.entries = {{A, A, 0, 9, 0, 9}}, .marks = MarkSection({{1, 0, 0, 1, 0, "x"}})},
         marks},
        {"mark past its entry", {.entries = {{A, A, 0, 9, 0, 9}}, .marks = MarkSection({{0, 10, 10, 1, 0, "x"}})}, marks},
        {"piece running backwards", {.entries = {{A, A, 0, 9, 0, 9}}, .marks = MarkSection({{0, 5, 4, 1, 1, "x"}})},
         marks},
        {"point two frames long", {.entries = {{A, A, 0, 9, 0, 9}}, .marks = MarkSection({{0, 4, 5, 1, 0, "x"}})},
         marks},
        {"unknown flags", {.entries = {{A, A, 0, 9, 0, 9}}, .marks = MarkSection({{0, 4, 4, 1, 7, "x"}})}, marks},
        {"name past the section",
         {.entries = {{A, A, 0, 9, 0, 9}}, .marks = MarkSection({{0, 4, 4, 1, 0, "x", 40}})}, marks},
        {"name too long", {.entries = {{A, A, 0, 9, 0, 9}}, .marks = MarkSection({{0, 4, 4, 1, 0, std::string(1025, 'n')}})},
         marks},
        {"mark count past the bytes",
         {.entries = {{A, A, 0, 9, 0, 9}}, .marks = MarkSection({{0, 4, 4, 1, 0, "x"}}, 0x10000000)}, marks},
        {"section length off", {.entries = {{A, A, 0, 9, 0, 9}}, .marks = MarkSection({{0, 4, 4, 1, 0, "x"}}, 0, 1)},
         marks},
        {"bytes after the marks", {.entries = {{A, A, 0, 9, 0, 9}}, .marks = MarkSection({{0, 4, 4, 1, 0, "x"}}, -1)},
         marks},
        {"section cut short", {.entries = {{A, A, 0, 9, 0, 9}}, .marks = {'M', 'R', 'K', 'S', 1, 0}}, marks},
        {"section shorter than its count",
         {.entries = {{A, A, 0, 9, 0, 9}}, .marks = {'M', 'R', 'K', 'S', 0, 0, 0, 0, 1, 0, 0, 0}}, marks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new target for each case keeps one paste's effects out of the next.
        TDocument target = Open(Make("t.wav", {}, PatternBytes(50)));
        store.contents.emplace(TClipboard::MimeType, Bytes(c.record));
        // Leaves only boxes from this paste, since the first one is compared below.
        boxes.boxes.clear();
        // With a range selected, a paste that removed the selection before finishing its checks
        // would show up in the blocks below.
        target.view->SetSelection(TTime(), target.view->SampleToTime(9));
        EXPECT_FALSE(target.view->Paste(true));
        // If no box came up, the empty string fails the comparison instead of front() being called
        // on an empty list.
        EXPECT_EQ(boxes.boxes.empty() ? "" : boxes.boxes.front().text, c.message);
        for (const auto& box : boxes.boxes)
            EXPECT_FALSE(IsInternalFailure(box)) << box.text;
        EXPECT_FALSE(target.primary->IsModified());
        EXPECT_EQ(target.view->UndoName(), "");
        // Reads as document frames 0-49 taken from frames 0-49 of source T, so the target still
        // has its own samples and nothing else.
        EXPECT_EQ(Describe(*target.view, {{target.primary->Source(), 'T'}}), "0-49 [T 0-49]");
        TheClipboard.Empty(); // gives up nothing of a record it did not write
        target.Close();
        // Taken after the clipboard is emptied and the target closed. The forged entries name a
        // count handle although no reference was taken for them, so a count other than 2 means
        // that the paste or the emptying took or released one.
        EXPECT_EQ(a.primary->Source()->ReferenceCount, 2);
        EXPECT_EQ(b.primary->Source()->ReferenceCount, 2);
    }
    a.Close();
    b.Close();
}

// What passes is every record the program itself could have written: gaps,
// silence at either end, sources of other formats, the source's last frame.
TEST_F(TClipboardRecordValidationTest, RecordsLikeOurOwnStillPaste)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(1000)));
    // Source b runs at 22050 while the target does not, yet its two frames 98 and 99 arrive as
    // two: the sample format is converted, the number of frames is kept.
    TDocument b = Open(Make("b.wav", {.channels = 2, .rate = 22050, .bits = 16}, PatternBytes(400))); // 100 frames
    TAlias* sourceA = a.primary->Source();
    const std::uint32_t A = sourceA->Handle();
    const std::uint32_t B = b.primary->Source()->Handle();
    // Silence and gaps do not appear in the expected blocks, only the space they take: the second
    // case spans frames 0 to 39, so the target's own samples move to 40. In the last case the
    // header claims another format, but the block still comes straight from A, because the entry's
    // source decides whether samples are converted.
    const struct {
        const char* what;
        TForged record;
        const char* expected; // the document's blocks, converted samples as '?'
        bool otherRate = false; // the record's rate is not the document's: told
    } cases[] = {
        {"up to the last frame", {.entries = {{A, A, 990, 999, 0, 9}}}, "0-9 [A 990-999] 10-59 [T 0-49]"},
        {"silence, gap and silence",
         {.entries = {{0, 0, 0, 4, 0, 4}, {A, A, 0, 9, 5, 14}, {A, A, 20, 29, 20, 29}, {0, 0, 30, 39, 30, 39}}},
         "5-14 [A 0-9] 20-29 [A 20-29] 40-89 [T 0-49]"},
        {"another format is converted", {.entries = {{B, B, 98, 99, 0, 1}}}, "0-1 [? 0-1] 2-51 [T 0-49]"},
        {"the record's format differs from its source's",
         {.tag = 3, .channels = 2, .bits = 32, .rate = 48000, .entries = {{A, A, 0, 0, 0, 0}}},
         "0-0 [A 0-0] 1-50 [T 0-49]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDocument target = Open(Make("t.wav", {}, PatternBytes(50)));
        store.contents.emplace(TClipboard::MimeType, Bytes(c.record));
        boxes.boxes.clear();
        EXPECT_TRUE(target.view->Paste(false));
        // A differing rate is reported but does not stop the paste, which has already been
        // required to succeed.
        if (c.otherRate) {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].caption, "Sonival 1.1: Warning #126");
        } else {
            // front() is evaluated only when the expectation fails, and then the list has at least
            // one box.
            EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        }
        EXPECT_EQ(Describe(*target.view, {{sourceA, 'A'}, {target.primary->Source(), 'T'}}), c.expected);
        TheClipboard.Empty();
        target.Close();
    }
    a.Close();
    b.Close();
}

// Markers ride along after the entries: each record id becomes a new
// marker of the target, a region's pieces on two entries one region.
TEST_F(TClipboardRecordValidationTest, MarkersOnTheRecordArePastedAsNewOnes)
{
    TDocument a = Open(Make("a.wav", {}, PatternBytes(1000)));
    const std::uint32_t A = a.primary->Source()->Handle();
    TDocument target = Open(Make("t.wav", {}, PatternBytes(50)));
    // Placed at 10, behind the insertion point, so that the paste has to move it and must keep its
    // id.
    const std::uint32_t own = target.view->AddMarker("own", 10);
    // The entries cover logical frames 0-9 and 20-29, so the paste inserts 30 frames, gap
    // included. Id 7 stands on two points and id 8 on two region pieces, one in each entry, to
    // show that only pieces are joined.
    store.contents.emplace(TClipboard::MimeType,
                           Bytes({.entries = {{A, A, 0, 9, 0, 9}, {A, A, 100, 109, 20, 29}},
                                  .marks = MarkSection({{0, 3, 3, 7, 0, "cue"},
                                                        {0, 5, 9, 8, 1, "loop"},
                                                        {1, 0, 4, 8, 1, "loop"},
                                                        {1, 9, 9, 7, 0, "again"}})}));
    // An empty selection at frame 5 makes this a pure insertion there.
    target.view->SetSelection(target.view->SampleToTime(5), target.view->SampleToTime(5));
    ASSERT_TRUE(target.view->Paste(false));
    const std::vector<TMarker> all = target.view->Markers();
    // The indexing below relies on this size, and on the markers coming in order of their start.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].Name, "cue");
    // Insertion point 5 + entry start 0 + mark 3.
    EXPECT_EQ(all[0].Start, 8);
    EXPECT_EQ(all[1].Name, "loop");
    EXPECT_EQ(all[1].Start, 10);
    // The pieces lie at logical frames 5-9 and 20-24; joined across the gap they run from 5 to 24,
    // which is 20 frames.
    EXPECT_EQ(all[1].Length, 20);
    // Two points of one id are two markers.
    EXPECT_EQ(all[2].Name, "again");
    // Insertion point 5 + second entry's logical start 20 + mark 9. Its physical start of 100
    // plays no part.
    EXPECT_EQ(all[2].Start, 34);
    EXPECT_EQ(all[3].Name, "own");
    EXPECT_EQ(all[3].Id, own);
    // The original 10 plus the 30 inserted frames.
    EXPECT_EQ(all[3].Start, 40);
    EXPECT_NE(all[2].Id, all[0].Id);
    EXPECT_NE(all[0].Id, own);
    EXPECT_NE(all[1].Id, own);
    EXPECT_NE(all[0].Id, all[1].Id);
    target.Close();
    a.Close();
}

} // namespace
