// The document's markers and regions: read from its blocks, changed as steps
// of its history like any edit.
#include "wave/TRiffWaveEdit.h"

#include <algorithm>

#include "wave/TCueChunks.h"

namespace {

// The block's physical frame of a logical position inside it.
std::int64_t PhysicalOf(const TBlockListNode& node, std::int64_t logical)
{
    // With a node at logical 1000..1999 whose physical start is 5000, logical 1200 becomes 5200.
    return logical - node.LogicalStartSample + node.PhysicalStartSample;
}

// Adds a point (first == last, region false) or the piece of a region inside the node.
bool AddPiece(const TBlockListNode& node, std::vector<TMark>& marks, const TMark& mark)
{
    // Both ends are inclusive. A region 500..2500 over a node at 1000..1999 is cut to 1000..1999,
    // and the neighbouring nodes take the rest as pieces with the same id. A point inside the node
    // keeps from == to and passes the test below; a mark that misses the node ends with from > to
    // and adds nothing.
    const std::int64_t from = std::max<std::int64_t>(mark.first, node.LogicalStartSample);
    const std::int64_t to = std::min<std::int64_t>(mark.last, node.LogicalEndSample);
    if (from > to)
        return false;
    TMark piece = mark;
    piece.first = PhysicalOf(node, from);
    piece.last = PhysicalOf(node, to);
    marks.push_back(std::move(piece));
    return true;
}

// Tells whether a mark went, which serves as the edit's answer to MarkStep on whether the node
// needs its marks set anew.
bool RemoveId(std::vector<TMark>& marks, std::uint32_t id)
{
    return std::erase_if(marks, [id](const TMark& m) { return m.id == id; }) > 0;
}

} // namespace

std::vector<TMarker> TRiffWaveEdit::Markers() const
{
    const TBlockList* list = BlockList();
    if (!list)
        return {};
    // The collected markers are kept with the change count of the list they came from, and rebuilt
    // only when that count differs. Code that sets marks on a node therefore has to call
    // MarkChanged() on the list, or old markers come back from here.
    if (shared->markersAt != list->Changes()) {
        shared->markers = CollectMarkers(*list);
        shared->markersAt = list->Changes();
    }
    return shared->markers;
}

// The inclusive logical range a step has to cover for one position: the whole block that holds it,
// or, in a gap, the part from the position to the gap's end (towardEnd) or from the gap's start to
// the position. With blocks at 0..99 and 200..299, position 150 gives 150..199 toward the end and
// 100..150 otherwise.
std::pair<std::int64_t, std::int64_t> TRiffWaveEdit::ReachOf(const TReach& reach) const
{
    const TBlockListNode* node = BlockList()->First();
    const TBlockListNode* before = nullptr;
    while (node && node->LogicalEndSample < reach.at) {
        before = node;
        node = node->Next;
    }
    if (node && node->LogicalStartSample <= reach.at)
        return {node->LogicalStartSample, node->LogicalEndSample};
    const std::int64_t gapFirst = before ? std::int64_t{before->LogicalEndSample} + 1 : 0;
    // With no block after the position the gap has no end to find, so it is taken to stop at the
    // position itself.
    const std::int64_t gapLast = node ? std::int64_t{node->LogicalStartSample} - 1 : reach.at;
    return reach.towardEnd ? std::pair{std::int64_t{reach.at}, gapLast} : std::pair{gapFirst, std::int64_t{reach.at}};
}

// Marks live on blocks, so a position in a gap first needs a silent block there to carry them. The
// block's physical start equals its logical one, which makes PhysicalOf() return positions in it
// unchanged.
void TRiffWaveEdit::FillGap(const TReach& reach)
{
    const auto [first, last] = ReachOf(reach);
    const TBlockListNode* node = BlockList()->First();
    while (node && node->LogicalEndSample < first)
        node = node->Next;
    // This also covers two ends in one gap. For a region 120..150 in a gap 100..199, the first end
    // fills 120..199; the second then finds that block and adds nothing.
    if (node && node->LogicalStartSample <= first)
        return; // a block is there
    const auto from = static_cast<std::int32_t>(first);
    const TBlockList silence(TBlock(nullptr, from, static_cast<std::int32_t>(last), from));
    BlockList()->Insert(silence, from, false, TInsertMode::StartsAt);
}

// The way every marker edit here takes: find the range all positions reach, open one history step
// over it, fill the gaps, then let edit change the marks block by block. It returns false, before
// any step is opened, when there is no list, no position, or one outside the document. True means
// the step was made, not that edit changed a block.
bool TRiffWaveEdit::MarkStep(const char* name, const std::vector<TReach>& reach, const TMarksEdit& edit)
{
    TBlockList* list = BlockList();
    const std::int64_t length = NumberOfSamples();
    if (!list || reach.empty())
        return false;
    // Starting from an empty range, length down to -1, lets the first position set both ends.
    std::int64_t first = length, last = -1;
    for (const TReach& r : reach) {
        if (r.at < 0 || r.at >= length)
            return false;
        const auto [from, to] = ReachOf(r);
        first = std::min(first, from);
        last = std::max(last, to);
    }
    // The step replaces the blocks it changes by the same runs with other marks.
    TStepGuard step(*this, true, name, static_cast<std::int32_t>(first), last - first + 1);
    if (TEditStep* made = step.Step())
        made->marksOnly = true;
    // The gaps are filled only once the step is open over their range, and before the walk below,
    // which needs the new blocks in the list.
    for (const TReach& r : reach)
        FillGap(r);
    // The walk also passes the blocks lying between the positions, so a long region gets its piece
    // in each of them.
    for (TBlockListNode* node = list->First(); node && node->LogicalStartSample <= last; node = node->Next) {
        if (node->LogicalEndSample < first)
            continue;
        std::vector<TMark> marks = VisibleMarks(*node);
        // The edit works on a list taken from the node, in physical frames; the node gets a new
        // set only when edit says something changed.
        if (edit(*node, marks))
            node->SetMarks(MakeMarks(std::move(marks)));
    }
    list->MarkChanged();
    step.Close();
    shared->modified = true;
    return true;
}

std::uint32_t TRiffWaveEdit::AddMarker(const std::string& name, std::int32_t at)
{
    if (at < 0 || at >= static_cast<std::int64_t>(NumberOfSamples()))
        return 0;
    const TMark mark{at, at, NewMarkId(), false, name};
    MarkStep("Add Marker", {{at, true}},
             [&](const TBlockListNode& node, std::vector<TMark>& marks) { return AddPiece(node, marks, mark); });
    return mark.id;
}

std::uint32_t TRiffWaveEdit::AddRegion(const std::string& name, std::int32_t first, std::int32_t last)
{
    if (first < 0 || last < first || last >= static_cast<std::int64_t>(NumberOfSamples()))
        return 0;
    const TMark mark{first, last, NewMarkId(), true, name};
    // The ends fill in opposite directions so that no silence is made outside the region. With
    // gaps at 100..199 and 400..499, a region 150..450 fills 150..199 and 400..450. A gap wholly
    // inside the region is reached by neither end and stays a gap.
    MarkStep("Add Region", {{first, true}, {last, false}},
             [&](const TBlockListNode& node, std::vector<TMark>& marks) { return AddPiece(node, marks, mark); });
    return mark.id;
}

bool TRiffWaveEdit::RenameMarker(std::uint32_t id, const std::string& name)
{
    const std::vector<TMarker> all = Markers();
    const auto found = std::find_if(all.begin(), all.end(), [id](const TMarker& m) { return m.Id == id; });
    if (found == all.end())
        return false;
    return MarkStep("Rename Marker", {{found->Start, true}, {found->Last(), false}},
                    [&](const TBlockListNode&, std::vector<TMark>& marks) {
                        bool changed = false;
                        // A region has a piece in each block it crosses, so the loop goes on after
                        // the first match.
                        for (TMark& m : marks)
                            if (m.id == id && m.name != name) {
                                m.name = name;
                                changed = true;
                            }
                        return changed;
                    });
}

bool TRiffWaveEdit::MoveMarker(std::uint32_t id, std::int32_t to)
{
    const std::vector<TMarker> all = Markers();
    const auto found = std::find_if(all.begin(), all.end(), [id](const TMarker& m) { return m.Id == id; });
    const std::int64_t length = NumberOfSamples();
    if (found == all.end() || to < 0 || to >= length)
        return false;
    if (to == found->Start)
        return true;
    // A marker of length 0 counts as one frame, and a region is cut at the document's end: in 1000
    // frames, one of 300 moved to 800 keeps 200 and ends at 999.
    const std::int64_t span = std::min<std::int64_t>(std::max<std::int64_t>(found->Length, 1), length - to);
    const TMark mark{to, to + span - 1, id, found->IsRegion(), found->Name};
    const auto newLast = static_cast<std::int32_t>(mark.last);
    // Old and new ends go into one step, so a single undo takes back the whole move.
    return MarkStep("Move Marker", {{found->Start, true}, {found->Last(), false}, {to, true}, {newLast, false}},
                    [&](const TBlockListNode& node, std::vector<TMark>& marks) {
                        // Removal comes first because the new piece has the same id and would be
                        // removed with the old ones. Its result is kept aside so that AddPiece
                        // runs in either case.
                        const bool removed = RemoveId(marks, id);
                        return AddPiece(node, marks, mark) || removed;
                    });
}

bool TRiffWaveEdit::RemoveMarker(std::uint32_t id)
{
    const std::vector<TMarker> all = Markers();
    const auto found = std::find_if(all.begin(), all.end(), [id](const TMarker& m) { return m.Id == id; });
    if (found == all.end())
        return false;
    return MarkStep("Remove Marker", {{found->Start, true}, {found->Last(), false}},
                    [&](const TBlockListNode&, std::vector<TMark>& marks) { return RemoveId(marks, id); });
}

void TRiffWaveEdit::InsertMarkedSilence(std::int32_t at, std::int64_t count, std::vector<TMark> marks)
{
    if (marks.empty() || count <= 0)
        return;
    // The block starts at the same number physically and logically, so marks are given in document
    // positions: for at 500 and count 100, within 500..599.
    TBlock silence(nullptr, at, static_cast<std::int32_t>(at + count - 1), at);
    silence.SetMarks(MakeMarks(std::move(marks)));
    const TBlockList one(silence);
    BlockList()->Insert(one, at, false, TInsertMode::StartsAt);
}

// ---- Markers in files ----

void TRiffWaveEdit::ReadFileMarks(TAlias& source, std::int64_t frames)
{
    const TRiffWave* reader = source.Reader(false);
    TFileMarks found = reader ? CueChunks::Read(*reader, frames, shared->nextMarkerId) : TFileMarks();
    shared->loopIds = std::move(found.loops);
    shared->smplHeader = std::move(found.smplHeader);
    // All marks of the file go onto the first block, as physical frames, replacing what it had.
    if (TBlockListNode* node = BlockList()->First()) {
        node->SetMarks(MakeMarks(std::move(found.marks)));
        BlockList()->MarkChanged();
    }
    shared->markersFile = source.Identity();
    // Taken after MarkChanged(), so the snapshot holds the marks just read; MarkersAsRead()
    // compares against it by value.
    shared->markersAsRead = Markers();
}

bool TRiffWaveEdit::MarkersAsRead(const TAlias& source) const
{
    return shared->markersFile.known && shared->markersFile == source.Identity() && Markers() == shared->markersAsRead;
}

void TRiffWaveEdit::AddMarkerChunks(std::vector<TChunkPlace>& chunks) const
{
    if (std::any_of(chunks.begin(), chunks.end(), CueChunks::IsMarkerChunk))
        return; // kept as the file has them
    for (std::vector<unsigned char>& bytes :
         CueChunks::Write(Markers(), shared->loopIds, shared->smplHeader, format.nSamplesPerSec)) {
        TChunkPlace chunk;
        chunk.id = MakeFourCC(bytes[0], bytes[1], bytes[2], bytes[3]);
        if (chunk.id == FourCC_LIST)
            chunk.type = MakeFourCC(bytes[8], bytes[9], bytes[10], bytes[11]);
        // The bytes begin with the chunk's own id and size, so length counts that header too. It
        // has to be taken before the bytes are moved away.
        chunk.length = static_cast<std::int64_t>(bytes.size());
        chunk.afterData = true;
        chunk.bytes = std::move(bytes);
        chunks.push_back(std::move(chunk));
    }
}

void TRiffWaveEdit::KeepTimeReference(TChunkPlace& chunk, const TRiffWave& file, const TAlias& source) const
{
    // The time reference names the file's first frame. The first frames of
    // the file still in the document tell how far the head has moved,
    // whatever (silence, other samples) now comes before them.
    if (chunk.id != MakeFourCC('b', 'e', 'x', 't'))
        return;
    const TBlockListNode* first = BlockList()->First();
    while (first && !(first->Data && first->Source()->Identity() == source.Identity()))
        first = first->Next;
    if (!first)
        return;
    // If frame 4800 of the file now opens the document, moved is 4800; with 1000 frames of silence
    // put before frame 0 it is -1000. At 0 the chunk is left as it is.
    const std::int64_t moved = std::int64_t{first->PhysicalStartSample} - first->LogicalStartSample;
    std::vector<unsigned char> bytes = moved != 0 ? CueChunks::ChunkBytes(file, chunk) : std::vector<unsigned char>();
    if (!bytes.empty())
        chunk.bytes = CueChunks::MoveTimeReference(std::move(bytes), moved);
}

bool TRiffWaveEdit::SaveRange(const std::string& name, std::int32_t first, std::int32_t last)
{
    if (!shared || first < 0 || last < first || last >= static_cast<std::int64_t>(NumberOfSamples()))
        return false;
    // A document of its own over the same blocks, which saves as any does.
    const bool counting = BlockList()->ReleaseHandler() != nullptr;
    TRiffWaveEdit range(nullptr, GetOwner(), counting);
    range.format = format;
    range.shared->ownFiles = shared->ownFiles; // its chunks are this document's file's
    range.KeepLayoutOf(*this);                 // and so is its layout, whatever the range holds
    range.saveProgress = saveProgress;
    {
        TBlockList copy;
        // The passing copy gets a release handler when this document's list has one, and before
        // CopyRange puts blocks in it.
        if (counting)
            copy.SetReleaseHandler(TAliasDestructor);
        CopyRange(first, last, copy);
        range.BlockList()->Insert(copy, 0, true, TInsertMode::StartsAt);
        copy.Empty();
    }
    return range.Save(name, true);
}
