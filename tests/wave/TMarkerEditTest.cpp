/*
 * Puts markers and regions through delete, cut, silence and paste, and compares the document with
 * a plain model. The parameterized test places the same marks in both, runs one case through Edit
 * on the document and Apply on the model, compares marks as text and samples as bytes, then undoes
 * and redoes the edit. Pasted marks may get different ids on the two sides, so the text leaves ids
 * out. Two further tests cover the single marker calls and marks that lie in silence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "support/ClipboardFixture.h"

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison. It
// therefore has to stand in the namespace of TMarker and not in the unnamed one below.
void PrintTo(const TMarker& m, std::ostream* out)
{
    *out << m.Id << ":" << m.Name << "@" << m.Start << "+" << m.Length;
}

// Markers and regions through every edit, compared with a model: the
// document as an array of frames, each an original frame or silence, with
// the ids of the marks on it. A point is the frame that holds its id; a
// region runs from the first frame holding its id to the last.
namespace {

constexpr int Frames = 100;

struct TCell {
    int frame = -1; // -1: silence
    std::set<std::uint32_t> ids;
};
using TCells = std::vector<TCell>;

struct TModel {
    TCells cells;
    // Entries stay here after a mark has lost its last frame. Describe starts from the cells, so
    // such a mark drops out of the result without being erased.
    std::map<std::uint32_t, std::pair<std::string, bool>> names; // id: name, region

    // "name@start+length", ordered by start then name: ids of pasted marks are new.
    std::vector<std::string> Describe() const
    {
        // The first cell with an id sets both ends, and each later one moves the second. Deleting
        // 40-49 from a region on 37-52 leaves its id on six cells, now 37-42, so it reads as start
        // 37, length 6. A point has length 0.
        std::map<std::uint32_t, std::pair<std::int64_t, std::int64_t>> extent;
        for (std::size_t i = 0; i < cells.size(); ++i)
            for (const std::uint32_t id : cells[i].ids) {
                auto [it, fresh] = extent.try_emplace(id, i, i);
                it->second.second = static_cast<std::int64_t>(i);
            }
        std::vector<TMarker> out;
        for (const auto& [id, range] : extent) {
            const auto& [name, region] = names.at(id);
            out.push_back({id, name, static_cast<std::int32_t>(range.first), region ? range.second - range.first + 1 : 0});
        }
        return Text(out);
    }

    static std::vector<std::string> Text(std::vector<TMarker> markers)
    {
        std::sort(markers.begin(), markers.end(), [](const TMarker& a, const TMarker& b) {
            return a.Start != b.Start ? a.Start < b.Start : a.Name < b.Name;
        });
        std::vector<std::string> out;
        for (const TMarker& m : markers)
            out.push_back(m.Name + "@" + std::to_string(m.Start) + "+" + std::to_string(m.Length));
        return out;
    }
};

enum class TEdit { Delete, Cut, Silence, PasteBefore, PasteOver };

struct TEditCase {
    const char* name;
    TEdit edit;
    std::int32_t first, last;
};

class TMarkerEditTest : public TClipboardFixture, public testing::WithParamInterface<TEditCase> {
protected:
    void Select(TRiffWaveEdit& document, std::int32_t start, std::int32_t end)
    {
        document.SetSelection(document.SampleToTime(start), document.SampleToTime(end));
    }

    // Marks before, at both ends of, inside and after first..last, and regions
    // around, inside and across either end of it; those outside the document are left out.
    void PlaceMarks(TRiffWaveEdit& document, TModel& model, std::int32_t a, std::int32_t b)
    {
        // The offsets need a selection of at least three frames, or "within" would end before it
        // starts. For a selection of 0-9, "before", "around" and "across-start" would begin below
        // 0 and are skipped.
        const struct {
            const char* name;
            std::int32_t from, to;
            bool region;
        } places[] = {{"before", a - 5, a - 5, false}, {"start", a, a, false},        {"inside", a + 2, a + 2, false},
                      {"end", b, b, false},            {"after", b + 5, b + 5, false}, {"around", a - 3, b + 3, true},
                      {"within", a + 1, b - 1, true},  {"across-start", a - 3, a + 1, true},
                      {"across-end", b - 1, b + 3, true}};
        for (const auto& place : places) {
            if (place.from < 0 || place.to >= Frames)
                continue;
            const std::uint32_t id = place.region ? document.AddRegion(place.name, place.from, place.to)
                                                  : document.AddMarker(place.name, place.from);
            ASSERT_NE(id, 0u) << place.name;
            model.names[id] = {place.name, place.region};
            for (std::int32_t i = place.from; i <= place.to; ++i)
                model.cells[static_cast<std::size_t>(i)].ids.insert(id);
        }
    }

    // The edit on the model; pasted marks take new ids (from 1000 on).
    void Apply(TModel& model, const TEditCase& c)
    {
        auto& cells = model.cells;
        // b is one past the inclusive last frame. Erasing from the vector invalidates both
        // iterators, so nothing below may use them after an erase.
        const auto a = cells.begin() + c.first, b = cells.begin() + c.last + 1;
        switch (c.edit) {
        case TEdit::Delete:
        case TEdit::Cut:
            cells.erase(a, b);
            break;
        case TEdit::Silence:
            // The ids stay on the cells: silencing changes the samples but not the marks.
            for (auto it = a; it != b; ++it)
                it->frame = -1;
            break;
        case TEdit::PasteBefore:
        case TEdit::PasteOver: {
            TCells copied(a, b);
            // Maps each copied id to one new id, so that the cells of a region still share an id
            // after the paste. The new id comes from the size of names, which grows with each mark
            // added: with nine marks placed, the first copy is 1009 and the next 1010.
            std::map<std::uint32_t, std::uint32_t> fresh;
            for (TCell& cell : copied) {
                std::set<std::uint32_t> ids;
                for (const std::uint32_t id : cell.ids) {
                    auto [it, added] = fresh.try_emplace(id, 1000 + static_cast<std::uint32_t>(model.names.size()));
                    if (added)
                        model.names[it->second] = model.names[id];
                    ids.insert(it->second);
                }
                cell.ids = ids;
            }
            // Pasting over removes the originals that lay wholly inside, so just their copies
            // remain. A region that reaches outside the selection keeps its old id on the outer
            // cells: one on 37-52 still spans 37-52 after 40-49 is replaced.
            if (c.edit == TEdit::PasteOver)
                cells.erase(a, b);
            // The position is taken from begin() again, as the erase above may have run. The
            // copies were made before it, while the cells still existed.
            cells.insert(cells.begin() + c.first, copied.begin(), copied.end());
            break;
        }
        }
    }

    void Edit(TRiffWaveEdit& document, const TEditCase& c)
    {
        Select(document, c.first, c.last);
        switch (c.edit) {
        case TEdit::Delete: document.DeleteSelection(); break;
        case TEdit::Cut: document.Cut(); break;
        case TEdit::Silence: document.Silence(); break;
        case TEdit::PasteBefore:
            document.CopyToClipboard();
            // Equal ends make the selection an insertion point, so the paste goes in front of the
            // copied frames and replaces none of them.
            Select(document, c.first, c.first);
            ASSERT_TRUE(document.Paste(false));
            break;
        case TEdit::PasteOver:
            document.CopyToClipboard();
            ASSERT_TRUE(document.Paste(true));
            break;
        }
    }

    TBytes Samples(const TModel& model, const TBytes& file, unsigned char silence)
    {
        TBytes out;
        for (const TCell& cell : model.cells)
            out.push_back(cell.frame < 0 ? silence : file[static_cast<std::size_t>(cell.frame)]);
        return out;
    }
};

TEST_P(TMarkerEditTest, MarksFollowTheEditAndItsUndoAndRedo)
{
    const TEditCase& c = GetParam();
    const TBytes file = PatternBytes(Frames);
    TDocument d = Open(Make("a.wav", {}, file));
    TModel model;
    for (int i = 0; i < Frames; ++i)
        model.cells.push_back({i, {}});
    PlaceMarks(*d.view, model, c.first, c.last);
    const std::vector<TMarker> placed = d.view->Markers();
    // Document and model must agree before the edit. Otherwise a difference afterwards would say
    // nothing about the edit itself.
    ASSERT_EQ(TModel::Text(placed), model.Describe());

    Edit(*d.view, c);
    Apply(model, c);
    const std::vector<TMarker> edited = d.view->Markers();
    EXPECT_EQ(TModel::Text(edited), model.Describe());
    EXPECT_TRUE(SameBytes(ReadAll(*d.view), Samples(model, file, d.view->Format().SilenceByte())));
    // Marks the edit kept keep their ids; pasted ones are new, none twice.
    std::set<std::uint32_t> ids;
    for (const TMarker& m : edited) {
        EXPECT_TRUE(ids.insert(m.Id).second) << m.Name;
        const auto before = std::find_if(placed.begin(), placed.end(), [&](const TMarker& p) { return p.Id == m.Id; });
        if (before != placed.end()) {
            EXPECT_EQ(before->Name, m.Name);
        }
    }

    ASSERT_NE(d.view->Undo(), nullptr);
    // Whole markers are compared here, ids included. Undo must bring a deleted mark back under its
    // old id, and redo must give pasted marks the same ids as the first time.
    EXPECT_EQ(d.view->Markers(), placed);
    ASSERT_NE(d.view->Redo(), nullptr);
    EXPECT_EQ(d.view->Markers(), edited);
    d.Close();
}

const TEditCase EditCases[] = {
    {"DeleteMiddle", TEdit::Delete, 40, 49},   {"DeleteHead", TEdit::Delete, 0, 9},
    {"DeleteTail", TEdit::Delete, 90, 99},     {"CutMiddle", TEdit::Cut, 30, 59},
    {"CutHead", TEdit::Cut, 0, 19},            {"SilenceMiddle", TEdit::Silence, 40, 49},
    {"SilenceTail", TEdit::Silence, 80, 99},   {"SilenceHead", TEdit::Silence, 0, 9},
    {"PasteBefore", TEdit::PasteBefore, 40, 49}, {"PasteBeforeHead", TEdit::PasteBefore, 0, 9},
    {"PasteOver", TEdit::PasteOver, 40, 49},   {"PasteOverTail", TEdit::PasteOver, 90, 99},
};

INSTANTIATE_TEST_SUITE_P(Edits, TMarkerEditTest, testing::ValuesIn(EditCases),
                         [](const testing::TestParamInfo<TEditCase>& info) { return std::string(info.param.name); });

class TMarkerCallTest : public TClipboardFixture {};

TEST_F(TMarkerCallTest, EachCallIsAStepAndKeepsIds)
{
    TDocument d = Open(Make("a.wav", {}, PatternBytes(Frames)));
    TRiffWaveEdit& v = *d.view;
    // An id of 0 means the call was refused. Positions run from 0 to Frames - 1 and a region's end
    // is inclusive, so Frames is one too far in both calls that use it.
    EXPECT_EQ(v.AddMarker("x", Frames), 0u);
    EXPECT_EQ(v.AddRegion("x", 10, 5), 0u);
    EXPECT_EQ(v.AddRegion("x", 10, Frames), 0u);
    const std::uint32_t m = v.AddMarker("one", 20);
    const std::uint32_t r = v.AddRegion("loop", 30, 39);
    EXPECT_NE(m, r);
    EXPECT_EQ(v.UndoName(), "Add Region");
    EXPECT_EQ(v.Markers(), (std::vector<TMarker>{{m, "one", 20, 0}, {r, "loop", 30, 10}}));

    EXPECT_TRUE(v.RenameMarker(m, "first"));
    EXPECT_EQ(v.UndoName(), "Rename Marker");
    EXPECT_TRUE(v.MoveMarker(r, 95)); // keeps what length the document has room for
    EXPECT_EQ(v.UndoName(), "Move Marker");
    EXPECT_EQ(v.Markers(), (std::vector<TMarker>{{m, "first", 20, 0}, {r, "loop", 95, 5}}));
    EXPECT_TRUE(v.MoveMarker(m, 50));
    EXPECT_TRUE(v.RemoveMarker(r));
    EXPECT_EQ(v.UndoName(), "Remove Marker");
    EXPECT_EQ(v.Markers(), (std::vector<TMarker>{{m, "first", 50, 0}}));
    // The refused calls from here on must add no undo step. If they did, the four undos below
    // would not get back as far as the names and positions expected there.
    EXPECT_FALSE(v.RemoveMarker(r));
    EXPECT_FALSE(v.RenameMarker(12345, "x"));
    EXPECT_FALSE(v.MoveMarker(m, -1));

    // Back through every step, then forth again.
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(v.Undo(), nullptr);
    // Six steps were made: two adds, a rename, two moves and a removal. Undoing four leaves the
    // two adds, with the region's full length of 10 restored after the move had cut it to 5.
    EXPECT_EQ(v.Markers(), (std::vector<TMarker>{{m, "one", 20, 0}, {r, "loop", 30, 10}}));
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(v.Redo(), nullptr);
    EXPECT_EQ(v.Markers(), (std::vector<TMarker>{{m, "first", 50, 0}}));
    // The samples never moved.
    EXPECT_TRUE(SameBytes(ReadAll(v), PatternBytes(Frames)));
    EXPECT_EQ(v.BlockList()->NumberOfBlocks(), 1);
    d.Close();
}

TEST_F(TMarkerCallTest, MarksInSilenceAndPastTheEnd)
{
    TDocument d = Open(Make("a.wav", {}, PatternBytes(Frames)));
    TRiffWaveEdit& v = *d.view;
    // A gap (silence without a block) takes a marker too.
    v.SetSelection(v.SampleToTime(40), v.SampleToTime(59));
    v.Silence();
    const std::uint32_t m = v.AddMarker("quiet", 45);
    const std::uint32_t r = v.AddRegion("hush", 50, 70);
    // The region starts in the gap and ends in samples beyond it: 50 to 70 inclusive is 21 frames.
    EXPECT_EQ(v.Markers(), (std::vector<TMarker>{{m, "quiet", 45, 0}, {r, "hush", 50, 21}}));
    // Silence at the end keeps its marks when the document grows.
    v.SetSelection(v.SampleToTime(90), v.SampleToTime(99));
    v.Silence();
    const std::uint32_t end = v.AddMarker("end", 95);
    v.SetSelection(v.SampleToTime(97), v.SampleToTime(99));
    v.DeleteSelection();
    v.SetSelection(v.SampleToTime(10), v.SampleToTime(29));
    v.CopyToClipboard();
    // After the delete the document has 97 frames and ends in silence, so 97 is the position just
    // past its end and the paste appends. The 20 copied frames, 10-29, carry no marks, so three
    // marks are still expected and the one at 95 must not move.
    v.SetSelection(v.SampleToTime(97), v.SampleToTime(97));
    ASSERT_TRUE(v.Paste(false));
    const std::vector<TMarker> all = v.Markers();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.back(), (TMarker{end, "end", 95, 0}));
    EXPECT_TRUE(SameBytes(ReadAll(v), [&] {
        TBytes expected = PatternBytes(Frames);
        std::fill(expected.begin() + 40, expected.begin() + 60, v.Format().SilenceByte());
        std::fill(expected.begin() + 90, expected.end(), v.Format().SilenceByte());
        expected.resize(97);
        const TBytes pattern = PatternBytes(Frames);
        expected.insert(expected.end(), pattern.begin() + 10, pattern.begin() + 30);
        return expected;
    }()));
    d.Close();
}

} // namespace
