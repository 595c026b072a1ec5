/*
 * Holds blocks in a doubly linked list and edits it by cutting, splitting, unlinking and linking
 * nodes, moving logical positions on request. Deletions run in two phases: nodes first go from the
 * list to a private chain while links, count and iterators are put right, and ReleaseDropped then
 * gives up their references, because the release routine may call back into the list or destroy
 * it. Inserting one list into another ends in InsertBlocks, which links copies of the source's
 * nodes and leaves the source as it was. References are counted only while a release routine is
 * set.
 */
#include "wave/TBlockList.h"

#include <unordered_set>

#include "foundation/TError.h"

using SamplePosition::Add;
using SamplePosition::Length;
using SamplePosition::Subtract;

namespace {

// Message 2: "Sorry, Internal failure "%s" ...".
constexpr int InternalFailureMessage = 2;

const char* const DeleteRangeFailure = "TBlockList::Delete(first, last, shift) ReferenceCount <= 0";
const char* const DeleteListFailure = "TBlockList::Delete(list, shift) ReferenceCount <= 0";
const char* const DeleteIteratorFailure = "TBlockList::Delete(iterator, count, shift) ReferenceCount <= 0";
const char* const EmptyFailure = "TBlockList::Empty() ReferenceCount <= 0";
const char* const InsertBlocksFailure = "TBlockList::InsertBlocks() \ncurrent == NULL for non empty list.";
const char* const InsertAfterNoCurrent = "TBlockList::InsertAfter(...)\n after == NULL.";
const char* const InsertAfterUnrelated = "TBlockList::InsertAfter(...)\n after is not related to this list.";
const char* const InsertBeforeNoCurrent = "TBlockList::InsertBefore(...)\n before.Current() == NULL.";
const char* const InsertBeforeUnrelated = "TBlockList::InsertBefore(...)\n before is not related to this list.";
const char* const IsOkNBlocks = "TBlockList::IsOk() NBlocks == -1!";
const char* const IsOkOrdering = "TBlockList::IsOk() detected forward ordering problem in blockList.";
const char* const IsOkPrevious = "TBlockList::IsOk() detected invalid Previous Link.";
const char* const IsOkMissing = "TBlockList::IsOk() detected missing blocks in list or circular list problem.";

const char* Report(const char* text)
{
    InternalFailure(InternalFailureMessage, text);
    return text;
}

// Moves both logical bounds of a node back by delta (forward for a negative delta).
void MoveBack(TBlockListNode* node, std::int64_t delta)
{
    node->LogicalStartSample = Subtract(node->LogicalStartSample, delta);
    node->LogicalEndSample = Subtract(node->LogicalEndSample, delta);
}

// Drops the first delta frames of a node: its start moves up, logically and physically.
void CutFront(TBlockListNode* node, std::int64_t delta)
{
    // Both starts move by the same amount, so the logical and physical lengths stay equal: logical
    // 100..199 over physical 0..99, cut by 30, becomes 130..199 over 30..99.
    node->LogicalStartSample = Add(node->LogicalStartSample, delta);
    node->PhysicalStartSample = Add(node->PhysicalStartSample, delta);
}

// Drops the last delta frames of a node: its end moves down, logically and physically.
void CutBack(TBlockListNode* node, std::int64_t delta)
{
    node->LogicalEndSample = Subtract(node->LogicalEndSample, delta);
    node->PhysicalEndSample = Subtract(node->PhysicalEndSample, delta);
}

} // namespace

TBlockList::TBlockList() = default;

TBlockList::TBlockList(const TBlock& block)
{
    // Made directly and not through NewNode, so no reference is taken for this block.
    first = last = cursor = new TBlockListNode(block, nullptr, nullptr);
    nBlocks = 1;
}

TBlockList::~TBlockList()
{
    // A release phase still running up the stack must not touch this list again.
    if (alive)
        *alive = false;
    // Iterators may outlive the list. Each is taken off the chain and emptied, so it holds no
    // pointer to the list or to nodes about to be deleted.
    while (TBlockListPosition* iterator = iterators) {
        iterators = iterator->nextIterator;
        iterator->list = nullptr;
        iterator->current = iterator->previous = nullptr;
        iterator->nextIterator = iterator->previousIterator = nullptr;
    }
    // The nodes a running Delete or Empty is releasing are no longer linked
    // here, so every linked node can go, without releasing any reference.
    DestroyNodes();
}

void TBlockList::DestroyNodes()
{
    // The members are cleared before the first delete, so the list already reads as empty while
    // its old chain is taken down.
    TBlockListNode* node = first;
    first = last = cursor = nullptr;
    nBlocks = 0;
    while (node) {
        TBlockListNode* next = node->Next;
        delete node;
        node = next;
    }
}

// Setting a routine turns counting on. Nodes already linked gain no reference here, yet their
// later deletion would lower the counts, so the routine belongs before the first block is added.
TBlockList& TBlockList::SetReleaseHandler(TReleaseRoutine routine)
{
    releaseHandler = routine;
    return *this;
}

TBlockListNode* TBlockList::NewNode(const TBlock& block, TBlockListNode* previous, TBlockListNode* next)
{
    // Sets the new node's own links only. The caller must still point the neighbours, first and
    // last at it and raise nBlocks.
    auto* node = new TBlockListNode(block, previous, next);
    TakeReference(block);
    return node;
}

void TBlockList::TakeReference(const TBlock& block) const
{
    // ReleaseDropped tests the same three things before it lowers a count; the two conditions must
    // stay alike or counts drift.
    if (releaseHandler && block.Data && block.ReferenceCountAddress)
        ++*block.ReferenceCountAddress;
}

void TBlockList::ForgetIteratorsOf(TBlockListNode* node)
{
    // An iterator that loses its node keeps a place to go on from: the following node, or the
    // preceding one at the list's end, or nothing when the node was the only one.
    TBlockListNode* neighbour = node->Next ? node->Next : node->Previous;
    for (TBlockListPosition* iterator = iterators; iterator; iterator = iterator->nextIterator) {
        if (iterator->current == node) {
            iterator->current = nullptr;
            iterator->previous = neighbour;
            iterator->direction = TBlockListPosition::None;
        } else if (iterator->previous == node) {
            iterator->previous = neighbour;
        }
    }
}

void TBlockList::Unlink(TBlockListNode* n, TDropped& dropped)
{
    // Must come first: it picks the neighbour from n's links, which are rewritten below.
    ForgetIteratorsOf(n);
    if (cursor == n)
        cursor = nullptr;
    if (first == n)
        first = n->Next;
    if (last == n)
        last = n->Previous;
    if (n->Previous)
        n->Previous->Next = n->Next;
    if (n->Next)
        n->Next->Previous = n->Previous;
    --nBlocks;
    // The node joins the end of the dropped chain through its own links, so releases later run in
    // list order. Its Next no longer leads into the list, hence callers save the successor before
    // unlinking.
    n->Previous = dropped.tail;
    n->Next = nullptr;
    if (dropped.tail)
        dropped.tail->Next = n;
    else
        dropped.head = n;
    dropped.tail = n;
}

std::shared_ptr<bool> TBlockList::AliveToken()
{
    // Made on first need and then shared. The destructor sets it to false, which lets a holder
    // learn that the list is gone without reading the list itself.
    if (!alive)
        alive = std::make_shared<bool>(true);
    return alive;
}

// Returns false when a release routine destroyed this list on the way; the caller must then not
// touch any member.
bool TBlockList::ReleaseDropped(TDropped& dropped, const char* failureText)
{
    if (!dropped.head)
        return true;
    // Token and routine are held in locals, and the dropped chain belongs to the caller, so the
    // loop can finish even after the list itself has been destroyed.
    const std::shared_ptr<bool> listAlive = AliveToken();
    const TReleaseRoutine routine = releaseHandler;
    while (TBlockListNode* node = dropped.head) {
        dropped.head = node->Next;
        if (routine && node->Data && node->ReferenceCountAddress) {
            TReferenceCount& count = *node->ReferenceCountAddress;
            // A count that is already used up is reported and left as it is; the node is deleted
            // all the same.
            if (count <= 0) {
                InternalFailure(InternalFailureMessage, failureText);
            } else if (--count == 0) {
                // The old flag is saved because releases can nest: when a routine deletes from
                // this list again, the inner release puts back true and the outer one is still
                // marked as running.
                bool outerFlag = false;
                if (*listAlive) {
                    outerFlag = inReleaseHandler;
                    inReleaseHandler = true;
                }
                routine(node->Data);
                if (*listAlive)
                    inReleaseHandler = outerFlag;
            }
        }
        delete node;
    }
    dropped.tail = nullptr;
    return *listAlive;
}

void TBlockList::ShiftFrom(TBlockListNode* node, std::int64_t delta)
{
    for (; node; node = node->Next)
        MoveBack(node, delta);
}

void TBlockList::ShiftUpTo(TBlockListNode* node, std::int64_t delta)
{
    for (; node; node = node->Previous)
        MoveBack(node, delta);
}

TBlockList& TBlockList::Delete(std::int32_t firstSample, std::int32_t lastSample, bool shift)
{
    // Raised even when the call turns out to remove nothing.
    ++changes;
    if (lastSample < firstSample)
        return *this;
    cursor = nullptr;
    // Finds the first block that ends at or after the range's start; without one, the range lies
    // behind the whole list.
    TBlockListNode* b = first;
    while (b && b->LogicalEndSample < firstSample)
        b = b->Next;
    if (!b)
        return *this;

    TDropped dropped;
    // The first node behind the removed range, from which the shift starts.
    TBlockListNode* s = nullptr;
    bool shiftRest = shift;
    if (b->LogicalStartSample <= firstSample && b->LogicalEndSample >= lastSample) {
        // The range lies in b.
        if (b->LogicalStartSample == firstSample && b->LogicalEndSample == lastSample) {
            s = b->Next;
            Unlink(b, dropped);
        } else if (b->LogicalStartSample == firstSample) {
            CutFront(b, Length(b->LogicalStartSample, lastSample));
            s = b;
        } else if (b->LogicalEndSample == lastSample) {
            CutBack(b, Length(firstSample, b->LogicalEndSample));
            s = b->Next;
        } else {
            // The range lies strictly inside b, so b is split around it. Deleting 40..59 from
            // 0..99 cuts 60 frames off b's back, leaving 0..39, and 60 off the copy's front,
            // leaving 60..99; a shift then moves the copy to 40..59. The copy holds a reference of
            // its own.
            TBlockListNode* nb = NewNode(*b, b, b->Next);
            if (b->Next)
                b->Next->Previous = nb;
            else
                last = nb;
            b->Next = nb;
            ++nBlocks;
            CutBack(b, Length(firstSample, b->LogicalEndSample));
            CutFront(nb, Length(nb->LogicalStartSample, lastSample));
            s = nb;
        }
    } else if (b->LogicalStartSample >= firstSample) {
        // Whole blocks in the range go, and the first one reaching beyond it loses its front. If
        // the range lies entirely in a gap, nothing is removed, but the blocks behind it still
        // shift.
        TBlockListNode* n = b;
        while (n) {
            if (n->LogicalStartSample >= firstSample && n->LogicalEndSample <= lastSample) {
                TBlockListNode* m = n->Next;
                Unlink(n, dropped);
                n = m;
                continue;
            }
            if (n->LogicalStartSample <= lastSample)
                CutFront(n, Length(n->LogicalStartSample, lastSample));
            s = n;
            break;
        }
        if (!n)
            shiftRest = false;
    } else {
        // b starts before the range and ends inside it.
        CutBack(b, Length(firstSample, b->LogicalEndSample));
        TBlockListNode* n = b->Next;
        while (n && n->LogicalEndSample <= lastSample) {
            TBlockListNode* m = n->Next;
            Unlink(n, dropped);
            n = m;
        }
        if (!n) {
            shiftRest = false;
        } else {
            if (n->LogicalStartSample <= lastSample)
                CutFront(n, Length(n->LogicalStartSample, lastSample));
            s = n;
        }
    }
    // Moves by the length of the whole range, gaps included, not just by the frames removed.
    if (shiftRest)
        ShiftFrom(s, Length(firstSample, lastSample));
    // Comes last, when links and positions are final, since the routine may use or destroy the
    // list.
    ReleaseDropped(dropped, DeleteRangeFailure);
    return *this;
}

TBlockList& TBlockList::Delete(const TBlockList& other, bool shift)
{
    ++changes;
    if (!other.first)
        return *this;
    cursor = nullptr;

    // Marking: every block of other in turn, searched from where the last
    // one matched (its successor) or else from the front.
    // Kept aside, not in the nodes: a node stays within 56 bytes.
    std::unordered_set<const TBlockListNode*> marked;
    TBlockListNode* a = first;
    const TBlockListNode* o = other.first;
    while (a) {
        if (*a == *o) {
            marked.insert(a);
            if (!a->Next || !o->Next)
                break;
            // If the successors match as well, the walk goes straight on, so a contiguous run is
            // marked in one pass; otherwise the next block is looked for from the front.
            a = (*a->Next == *o->Next) ? a->Next : first;
            o = o->Next;
        }
        // Stays on a node that already matches the next block, so that the next round marks it.
        if (!(*a == *o))
            a = a->Next;
    }

    // Sweep: drop the marked blocks; with shift the gap behind each goes too.
    std::int64_t total = 0;
    TDropped dropped;
    for (TBlockListNode *n = first, *m = nullptr; n; n = m) {
        m = n->Next;
        if (marked.count(n)) {
            // Adds up over the sweep, so a kept block moves by everything removed before it. With
            // 0..9 deleted ahead of 20..29, total is 10 frames plus a gap of 10, and 20..29 moves
            // to 0..9.
            if (shift)
                total += n->Length() + (m ? std::int64_t{m->LogicalStartSample} - n->LogicalEndSample - 1 : 0);
            Unlink(n, dropped);
        } else if (shift) {
            MoveBack(n, total);
        }
    }
    ReleaseDropped(dropped, DeleteListFailure);
    return *this;
}

TBlockList& TBlockList::Delete(TBlockListPosition& iterator, std::uint32_t count, bool shift)
{
    ++changes;
    if (iterator.list != this || count == 0)
        return *this;
    cursor = nullptr;
    // Kept in a local because Unlink clears the iterator's own current.
    TBlockListNode* a = iterator.current;
    std::int64_t total = 0;
    bool ranOff = false;
    TDropped dropped;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!a) {
            ranOff = true;
            break;
        }
        TBlockListNode* m = a->Next;
        if (shift)
            total += a->Length() + (m ? std::int64_t{m->LogicalStartSample} - a->LogicalEndSample - 1 : 0);
        Unlink(a, dropped);
        a = m;
    }
    if (shift && !ranOff)
        ShiftFrom(a, total);
    ReleaseDropped(dropped, DeleteIteratorFailure);
    return *this;
}

TBlockList& TBlockList::Empty()
{
    ++changes;
    TDropped dropped;
    // Unlink advances first itself, which ends the loop.
    while (first)
        Unlink(first, dropped);
    first = last = cursor = nullptr;
    nBlocks = 0;
    ReleaseDropped(dropped, EmptyFailure);
    return *this;
}

TBlockList& TBlockList::InsertBlocks(const TBlockList& src, std::int32_t position, TBlockListNode* current,
                                     bool shift, TInsertMode mode, bool after)
{
    ++changes;
    if (first && !current) {
        InternalFailure(InternalFailureMessage, InsertBlocksFailure);
        return *this;
    }
    if (!src.first)
        return *this;
    if (&src == this) {
        // Inserting a list into itself inserts the blocks it had before.
        TBlockList copy;
        copy.Assign(src);
        return InsertBlocks(copy, position, current, shift, mode, after);
    }

    TBlockListNode* prev = nullptr;
    TBlockListNode* next = nullptr;
    if (first) {
        prev = after ? current : current->Previous;
        next = after ? current->Next : current;
    } else {
        // In an empty list there is nothing to stand beside or to shift, so a current passed in is
        // ignored.
        current = nullptr;
    }
    // Kept because prev walks on to the last new node, while the shift below needs the node in
    // front of the insertion.
    TBlockListNode* const front = prev;
    // For a source of 50..59 and 70..79 and position 100, StartsAt gives an offset of 50, so the
    // copies start at 100; the other mode gives 20, so they end at 99.
    const std::int64_t offset = mode == TInsertMode::StartsAt ? std::int64_t{position} - src.first->LogicalStartSample
                                          : std::int64_t{position} - src.last->LogicalEndSample - 1;
    std::int64_t total = 0;
    for (const TBlockListNode* s = src.first; s; s = s->Next) {
        total += s->Length();
        TBlockListNode* nb = NewNode(*s, prev, next);
        if (!prev)
            first = nb;
        ++nBlocks;
        if (prev)
            prev->Next = nb;
        prev = nb;
        // Gaps between the source's blocks count too: the two blocks of 50..59 and 70..79 make a
        // total of 30.
        if (s->Next)
            total += std::int64_t{s->Next->LogicalStartSample} - s->LogicalEndSample - 1;
        MoveBack(nb, -offset);
    }
    // prev is the last new node now.
    if (next)
        next->Previous = prev;
    else
        last = prev;
    cursor = prev;

    // StartsAt pushes the blocks behind the insertion forward; the other mode leaves those in
    // place and pulls the blocks before it back.
    if (current && shift) {
        if (mode == TInsertMode::StartsAt)
            ShiftFrom(after ? next : current, -total);
        else
            ShiftUpTo(after ? current : front, total);
    }
    return *this;
}

TBlockList& TBlockList::Insert(const TBlockList& src, std::int32_t position, bool shift, TInsertMode mode)
{
    if (!src.first)
        return *this;
    // Copied before the split below, which would otherwise cut a block of src as well.
    if (&src == this) {
        TBlockList copy;
        copy.Assign(src);
        return Insert(copy, position, shift, mode);
    }
    TBlockListNode* b = first;
    while (b && b->LogicalEndSample < position)
        b = b->Next;
    // The position lies behind all blocks, or the list is empty; last is then null, which
    // InsertBlocks accepts for an empty list.
    if (!b)
        return InsertBlocks(src, position, last, shift, mode, true);
    if (b->LogicalStartSample < position)
        b = SplitNode(b, position);
    return InsertBlocks(src, position, b, shift, mode, false);
}

TBlockListNode* TBlockList::SplitAt(std::int32_t position, TBlockListNode* from)
{
    // The search only runs forward, so from must not lie behind the position. A position in a gap
    // or past the end yields null, and one already on a block's start needs no split.
    TBlockListNode* b = from ? from : first;
    while (b && b->LogicalEndSample < position)
        b = b->Next;
    if (!b || b->LogicalStartSample > position)
        return nullptr;
    if (b->LogicalStartSample == position)
        return b;
    ++changes;
    return SplitNode(b, position);
}

TBlockListNode* TBlockList::SplitNode(TBlockListNode* b, std::int32_t position)
{
    // The position must lie after b's start and no later than its end, or one half would have no
    // frames. Splitting 0..99 at 40 leaves b with 0..39 and nb with 40..99; iterators on b stay
    // with the front half.
    TBlockListNode* nb = NewNode(*b, b, b->Next);
    if (b->Next)
        b->Next->Previous = nb;
    else
        last = nb;
    b->Next = nb;
    ++nBlocks;
    CutBack(b, Length(position, b->LogicalEndSample));
    CutFront(nb, std::int64_t{position} - nb->LogicalStartSample);
    return nb;
}

TBlockList& TBlockList::InsertAfter(const TBlockList& src, const TBlockListPosition& after, bool shift,
                                    TInsertMode mode)
{
    TBlockListNode* current = after.current;
    if (!current) {
        InternalFailure(InternalFailureMessage, InsertAfterNoCurrent);
        return *this;
    }
    if (after.list != this) {
        InternalFailure(InternalFailureMessage, InsertAfterUnrelated);
        return *this;
    }
    // The frame after current is the right position for both modes: new blocks either start there
    // or end just before it, where a shift makes room by moving current and those before it back.
    return InsertBlocks(src, Add(current->LogicalEndSample, 1), current, shift, mode, true);
}

TBlockList& TBlockList::InsertBefore(const TBlockList& src, const TBlockListPosition& before, bool shift,
                                     TInsertMode mode)
{
    TBlockListNode* current = before.current;
    if (!current) {
        InternalFailure(InternalFailureMessage, InsertBeforeNoCurrent);
        return *this;
    }
    if (before.list != this) {
        InternalFailure(InternalFailureMessage, InsertBeforeUnrelated);
        return *this;
    }
    return InsertBlocks(src, current->LogicalStartSample, current, shift, mode, false);
}

TBlockList& TBlockList::Append(const TBlock& block)
{
    ++changes;
    TBlockListNode* node = NewNode(block, last, nullptr);
    if (TBlockListNode* l = last) {
        l->Next = node;
        // The block's own logical bounds count only in an empty list. Behind a block ending at 99,
        // physical 500..549 lands at 100..149.
        node->LogicalStartSample = Add(l->LogicalEndSample, 1);
        node->LogicalEndSample = Add(l->LogicalEndSample, Length(block.PhysicalStartSample, block.PhysicalEndSample));
    } else {
        first = node;
    }
    last = cursor = node;
    ++nBlocks;
    return *this;
}

TBlockList& TBlockList::Assign(const TBlockList& other)
{
    ++changes;
    if (&other == this)
        return *this;
    if (first) {
        // Callers empty the list first; emptying here keeps every count right.
        TDropped dropped;
        while (first)
            Unlink(first, dropped);
        // False means that a release routine destroyed this list, so nothing may be copied into
        // it.
        if (!ReleaseDropped(dropped, EmptyFailure))
            return *this;
    }
    TBlockListNode* prev = nullptr;
    std::int32_t count = 0;
    for (const TBlockListNode* o = other.first; o; o = o->Next) {
        // References are taken under this list's own routine, whatever the other list has set.
        TBlockListNode* node = NewNode(*o, prev, nullptr);
        if (prev)
            prev->Next = node;
        else
            first = node;
        prev = node;
        ++count;
    }
    last = prev;
    nBlocks = count;
    return *this;
}

bool TBlockList::operator==(const TBlockList& other) const
{
    if (nBlocks != other.nBlocks)
        return false;
    const TBlockListNode* a = first;
    const TBlockListNode* o = other.first;
    for (; a && o; a = a->Next, o = o->Next) {
        if (!(*a == *o))
            return false;
    }
    return !a && !o;
}

bool TBlockList::operator!=(const TBlockList& other) const
{
    return !(*this == other);
}

const char* TBlockList::IsOk() const
{
    if (nBlocks == -1)
        return Report(IsOkNBlocks);
    const TBlockListNode* n = first;
    // Bounded by nBlocks, so a circular chain cannot hold the walk forever. With 3 blocks it takes
    // at most two steps, and the node reached must be last.
    for (std::int64_t step = 0; n && step < std::int64_t{nBlocks} - 1; ++step) {
        const TBlockListNode* m = n->Next;
        if (!m)
            break;
        // Only starts are compared, so overlapping blocks or equal starts pass.
        if (m->LogicalStartSample < n->LogicalStartSample)
            return Report(IsOkOrdering);
        if (m->Previous != n)
            return Report(IsOkPrevious);
        n = m;
    }
    if (n != last)
        return Report(IsOkMissing);
    return nullptr;
}
