#pragma once

#include <cstdint>
#include <memory>

#include "wave/TBlock.h"

class TBlockList;

// Where an inserted run lands against the position it is given: starting
// there (with shift, the blocks behind it move later), or ending just before
// it (with shift, the blocks in front of it move earlier).
enum class TInsertMode : std::int16_t { StartsAt, EndsBefore };

// An element of a TBlockList: a copy of a block and its two neighbours.
// Creating a node does not link the neighbours to it.
class TBlockListNode : public TBlock {
public:
    TBlockListNode(const TBlock& block, TBlockListNode* previous, TBlockListNode* next)
        : TBlock(block), Previous(previous), Next(next)
    {
    }

    TBlockListNode* Previous;
    TBlockListNode* Next;
};
// Walks of long lists are bound by memory: a node fits an allocation of 64 bytes.
static_assert(sizeof(TBlockListNode) <= 56);

// Where an iterator stands on a list: the part of it the list keeps true.
// A node that leaves the list is taken off every registered position
// (current none, previous its surviving neighbour), and a destroyed list
// leaves them with no list and no node. TBlockListIterator is one.
class TBlockListPosition {
public:
    enum TDirection : std::int16_t { None = 0, Forward = 1, Backward = 2 };

protected:
    TBlockListPosition() = default;
    // The registry links are never copied.
    TBlockListPosition(const TBlockListPosition&) = delete;
    TBlockListPosition& operator=(const TBlockListPosition&) = delete;
    ~TBlockListPosition() = default;

private:
    friend class TBlockList;
    friend class TBlockListIterator;

    TBlockListNode* current = nullptr;
    TBlockListNode* previous = nullptr;
    const TBlockList* list = nullptr;
    std::int16_t direction = None;
    TBlockListPosition* nextIterator = nullptr; // the list's registry
    TBlockListPosition* previousIterator = nullptr;
};

// The blocks of a document in logical order: a doubly
// linked list of nodes the list owns. With a release routine set the list
// counts references: every node it makes for a block that names a counted
// object and a count adds 1 to that count, every node Delete or Empty drops
// gives 1 back, and a block's object is handed to the release routine when
// that count reaches 0.
//
// What keeps a list safe to use while it changes:
// - Delete and Empty first take the nodes they drop out of the list and put
//   the list in its final shape (shifts included), and only then release
//   and destroy those nodes in list order. A release routine that runs may
//   therefore use this list freely (Empty it, edit it, even destroy it); the
//   running operation notices a destruction and finishes releasing its own
//   nodes without touching the list again.
// - Iterators register with their list. A node that leaves the list is
//   taken off every iterator (current none, previous the node's surviving
//   neighbour), and a destroyed list leaves its iterators without a list, so
//   no iterator ever holds a destroyed node.
// - Positions are signed 32-bit with wrap-around arithmetic; lengths and
//   totals are computed exactly in 64 bits and applied modulo 2^32.
class TBlockList {
public:
    TBlockList();
    // One node copied from block; no release routine, so no reference taken.
    explicit TBlockList(const TBlock& block);
    TBlockList(const TBlockList&) = delete;
    TBlockList& operator=(const TBlockList&) = delete;

    // Destroys every node without releasing any reference.
    virtual ~TBlockList();
    virtual TBlockList& SetReleaseHandler(TReleaseRoutine routine);
    virtual bool IsNotReleasing() const { return !inReleaseHandler; }
    virtual TBlockList& Delete(std::int32_t first, std::int32_t last, bool shift);
    virtual TBlockList& Delete(const TBlockList& other, bool shift);
    virtual TBlockList& Delete(TBlockListPosition& iterator, std::uint32_t count, bool shift);
    virtual TBlockList& Empty();
    virtual TBlockListNode* Cursor() const { return cursor; }
    virtual TReleaseRoutine ReleaseHandler() const { return releaseHandler; }
    virtual TBlockListNode* First() const { return first; }
    virtual TBlockList& Insert(const TBlockList& src, std::int32_t position, bool shift, TInsertMode mode);
    virtual TBlockList& InsertAfter(const TBlockList& src, const TBlockListPosition& after, bool shift,
                                    TInsertMode mode);
    virtual TBlockList& InsertBefore(const TBlockList& src, const TBlockListPosition& before, bool shift,
                                     TInsertMode mode);
    virtual std::int32_t NumberOfBlocks() const { return nBlocks; }
    virtual TBlockListNode* Last() const { return last; }
    virtual TBlockList& Append(const TBlock& block);
    // The list should be empty (callers Empty it first); a list that is not
    // is emptied here, so no node and no reference is lost.
    virtual TBlockList& Assign(const TBlockList& other);
    virtual bool operator==(const TBlockList& other) const;
    virtual bool operator!=(const TBlockList& other) const;
    // Grows with every change of the list's blocks: a reader whose position
    // was found at another count must find it again.
    std::uint64_t Changes() const { return changes; }
    // For a caller that changed a node's bounds in place.
    void MarkChanged() { ++changes; }
    // Makes a block start at position: the block running across it becomes
    // two (the second a copy, taking its own reference), nothing moves. The
    // block that starts there, or none (position in a gap or past the end).
    // The search starts at from when given: a node of this list that no
    // block before it reaches position from (it saves the walk from the first).
    TBlockListNode* SplitAt(std::int32_t position, TBlockListNode* from = nullptr);
    // Nullptr when the list is sound, else the problem text (also reported).
    virtual const char* IsOk() const;

    // Inserts copies of src's blocks after (after = true) or before current.
    TBlockList& InsertBlocks(const TBlockList& src, std::int32_t position, TBlockListNode* current, bool shift,
                             TInsertMode mode, bool after);

private:
    friend class TBlockListIterator;

    // The nodes one Delete or Empty has taken out of the list, linked by Next,
    // waiting to be released and destroyed.
    struct TDropped {
        TBlockListNode* head = nullptr;
        TBlockListNode* tail = nullptr;
    };

    TBlockListNode* NewNode(const TBlock& block, TBlockListNode* previous, TBlockListNode* next);
    // Splits b, which holds position past its first frame, in two; answers
    // the second part, which starts at position.
    TBlockListNode* SplitNode(TBlockListNode* b, std::int32_t position);
    void TakeReference(const TBlock& block) const;
    // Unlinks n, counts it out of NBlocks, takes it off the iterators and
    // queues it in dropped.
    void Unlink(TBlockListNode* n, TDropped& dropped);
    // Releases and destroys the dropped nodes in order. May run the release
    // routine, which may destroy this list.
    // Answers false when the list was destroyed meanwhile.
    bool ReleaseDropped(TDropped& dropped, const char* failureText);
    // Shared with running release phases; false once the list is destroyed.
    std::shared_ptr<bool> AliveToken();
    static void ShiftFrom(TBlockListNode* node, std::int64_t delta);
    static void ShiftUpTo(TBlockListNode* node, std::int64_t delta);
    void DestroyNodes();
    void ForgetIteratorsOf(TBlockListNode* node);

    TBlockListNode* first = nullptr;
    TBlockListNode* last = nullptr;
    TBlockListNode* cursor = nullptr;
    std::int32_t nBlocks = 0;
    TReleaseRoutine releaseHandler = nullptr;
    bool inReleaseHandler = false;
    mutable TBlockListPosition* iterators = nullptr; // registered iterators
    std::shared_ptr<bool> alive;                     // made by the first release phase
    std::uint64_t changes = 0;
};
