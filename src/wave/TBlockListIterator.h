#pragma once

#include <cstdint>

#include "wave/TBlockList.h"

// Walks a TBlockList. Several iterators may walk one list; an
// iterator does not keep its list alive. The list takes a node that leaves
// it off every iterator (current none, previous a surviving neighbour), so
// Seek, First or Last put such an iterator back on a block; a destroyed list
// leaves its iterators with no list and no node.
class TBlockListIterator : public TBlockListPosition {
public:
    explicit TBlockListIterator(const TBlockList& list);
    TBlockListIterator(const TBlockListIterator& other);
    TBlockListIterator& operator=(const TBlockListIterator& other);
    virtual ~TBlockListIterator();

    virtual TBlockListNode* Current() const { return current; }
    // The block holding s, or the block before the gap holding s, or the
    // first block for a position before the list, or the last block for one
    // after it; none for an empty list.
    virtual TBlockListNode* Seek(std::int32_t s);
    // The list, or none once the list has been destroyed.
    virtual const TBlockList* List() const { return list; }
    virtual TBlockListNode* First();
    virtual TBlockListNode* Previous() const { return previous; }
    virtual TBlockListNode* Last();
    virtual TBlockListNode* operator++(int);
    virtual TBlockListNode* operator++();
    virtual TBlockListNode* operator--(int);
    virtual TBlockListNode* operator--();
    // True while there is a current node.
    virtual explicit operator bool() const { return current != nullptr; }
    virtual TBlockListNode* NoBlock() const { return nullptr; }

    std::int16_t Direction() const { return direction; }

private:
    friend class TBlockList;

    void Register();
    void Unregister();
    // Forward and backward steps; the flag says which node to answer.
    TBlockListNode* StepForward(bool answerLeft);
    TBlockListNode* StepBackward(bool answerLeft);
};
