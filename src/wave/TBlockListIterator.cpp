/*
 * Moves a position along a block list and keeps that position in a registry threaded through the
 * list, which lets the list correct it when nodes leave. Construction and assignment to another
 * list register, destruction unregisters, and both do nothing while the list pointer is null. A
 * step may run off either end; previous and direction then record which end it was, so that a step
 * the other way can come back.
 */
#include "wave/TBlockListIterator.h"

TBlockListIterator::TBlockListIterator(const TBlockList& list)
{
    current = previous = list.First();
    this->list = &list;
    Register();
}

// A copy stands where the other does, registered on its own.
TBlockListIterator::TBlockListIterator(const TBlockListIterator& other) : TBlockListPosition()
{
    current = other.current;
    previous = other.previous;
    list = other.list;
    direction = other.direction;
    Register();
}

TBlockListIterator& TBlockListIterator::operator=(const TBlockListIterator& other)
{
    if (this == &other)
        return *this;
    // Unregister works on the old list, so it must run before the pointer changes. Within one list
    // the registration stays and only the position is copied.
    if (list != other.list) {
        Unregister();
        list = other.list;
        Register();
    }
    current = other.current;
    previous = other.previous;
    direction = other.direction;
    return *this;
}

TBlockListIterator::~TBlockListIterator()
{
    Unregister();
}

void TBlockListIterator::Register()
{
    if (!list)
        return;
    // The newest iterator becomes the head. The list's head pointer is mutable, so making an
    // iterator writes to the list even through a const reference.
    previousIterator = nullptr;
    nextIterator = list->iterators;
    if (nextIterator)
        nextIterator->previousIterator = this;
    list->iterators = this;
}

void TBlockListIterator::Unregister()
{
    if (!list)
        return;
    if (previousIterator)
        previousIterator->nextIterator = nextIterator;
    else
        list->iterators = nextIterator;
    if (nextIterator)
        nextIterator->previousIterator = previousIterator;
    nextIterator = previousIterator = nullptr;
}

TBlockListNode* TBlockListIterator::Seek(std::int32_t s)
{
    if (!list || !list->First())
        return nullptr;
    if (!current)
        current = previous;
    if (!current)
        current = list->First(); // taken off a dropped node with no neighbour left
    // Chosen once from the starting node, so the walk keeps one direction and must end.
    const bool forward = current->LogicalStartSample < s;
    while (current) {
        if (current->LogicalStartSample <= s && current->LogicalEndSample >= s)
            break;
        // Stops in front of a gap: with blocks 0..9 and 20..29, a forward seek to 15 stays on 0..9
        // instead of stepping on to 20..29.
        if (current->LogicalStartSample <= s && current->LogicalEndSample < s && current->Next &&
            current->Next->LogicalStartSample > s)
            break;
        previous = current;
        current = forward ? current->Next : current->Previous;
    }
    // The walk left the list, and previous is the last node it visited: with those blocks, 40
    // gives 20..29 and -5 gives 0..9.
    if (!current)
        current = previous;
    return current;
}

TBlockListNode* TBlockListIterator::First()
{
    current = previous = list ? list->First() : nullptr;
    return Current();
}

TBlockListNode* TBlockListIterator::Last()
{
    current = previous = list ? list->Last() : nullptr;
    return Current();
}

TBlockListNode* TBlockListIterator::StepForward(bool answerLeft)
{
    if (current) {
        TBlockListNode* left = current;
        previous = current;
        direction = Forward;
        current = current->Next;
        return answerLeft ? left : current;
    }
    // Only a walk that left by the front comes back here, onto the first node. With any other
    // previous the step answers none until Seek, First or Last sets a node.
    if (list && previous && previous == list->First() && direction == Backward) {
        current = previous;
        return current;
    }
    return nullptr;
}

TBlockListNode* TBlockListIterator::StepBackward(bool answerLeft)
{
    if (current) {
        TBlockListNode* left = current;
        previous = current;
        direction = Backward;
        current = current->Previous;
        return answerLeft ? left : current;
    }
    if (list && previous && previous == list->Last() && direction == Forward) {
        current = previous;
        return current;
    }
    return nullptr;
}

TBlockListNode* TBlockListIterator::operator++(int)
{
    return StepForward(true);
}

TBlockListNode* TBlockListIterator::operator++()
{
    return StepForward(false);
}

TBlockListNode* TBlockListIterator::operator--(int)
{
    return StepBackward(true);
}

TBlockListNode* TBlockListIterator::operator--()
{
    return StepBackward(false);
}
