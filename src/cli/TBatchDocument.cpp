/*
 * Edits a wave document by half-open frame ranges, turning them into the 32-bit positions that the
 * block functions take. Remove, Silence and Put all go through ReplaceRange, which gets the start,
 * the number of frames to drop, the blocks to put there and the length that results. Remove and
 * Put then ask for a fade at each join they made.
 */
#include "cli/TBatchDocument.h"

TBatchDocument::TBatchDocument(const std::string& fileName, TWindowBase* owner)
    : TRiffWaveEdit(fileName.c_str(), owner, true)
{
}

std::unique_ptr<TBlockList> TBatchDocument::Clip(std::int64_t first, std::int64_t end) const
{
    auto clip = std::make_unique<TBlockList>();
    if (end > first)
        CopyRange(static_cast<std::int32_t>(first), static_cast<std::int32_t>(end - 1), *clip);
    return clip;
}

void TBatchDocument::Remove(std::int64_t first, std::int64_t end)
{
    if (end <= first)
        return;
    // Removing 100 to 150 from 1000 frames drops 50, puts an empty list there and leaves 950.
    ReplaceRange(static_cast<std::int32_t>(first), end - first, TBlockList(), Length() - (end - first));
    SpliceFadeAt(first);
}

void TBatchDocument::Silence(std::int64_t first, std::int64_t end)
{
    if (end <= first)
        return;
    const auto at = static_cast<std::int32_t>(first);
    // The silence carries the markers of the frames it replaces.
    TBlock block(nullptr, at, static_cast<std::int32_t>(end - 1), at);
    block.SetMarks(MakeMarks(MarksOfRange(*BlockList(), first, end - 1, first)));
    const TBlockList silence(block);
    ReplaceRange(at, end - first, silence, Length());
}

std::int64_t TBatchDocument::FileFrames() const
{
    TAlias* source = Source();
    // Without a source or a reader there is no file to ask, so the document's own length is the
    // answer.
    const TRiffWave* reader = source ? source->Reader(false) : nullptr;
    return reader ? reader->FileFrames() : Length();
}

std::int64_t TBatchDocument::Span(const TBlockList& clip)
{
    const TBlockListNode* first = clip.First();
    // Both ends count: logical samples 10 to 19 span 10 frames. A clip without blocks spans 0.
    return first ? std::int64_t{clip.Last()->LogicalEndSample} - first->LogicalStartSample + 1 : 0;
}

void TBatchDocument::Put(const TBlockList& clip, std::int64_t at)
{
    if (!clip.First())
        return;
    // What is put in brings its markers as new ones, as a paste does.
    TBlockList fresh;
    // The renumbering works on a copy, so the caller's clip stays as it was and can be put in
    // again.
    fresh.Assign(clip);
    RenumberMarks(fresh, [this] { return NewMarkId(); });
    ReplaceRange(static_cast<std::int32_t>(at), 0, fresh, Length() + Span(clip));
    SpliceFadeAt(at + Span(clip));
    SpliceFadeAt(at);
}
