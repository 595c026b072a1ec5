/*
 * Keeps the edits in one deque that done splits into steps to undo and steps to redo. StepBack and
 * StepForth just move that split; the history still owns the step they return, until Push, Trim or
 * Clear drops it.
 */
#include "wave/TEditHistory.h"

// Added on Push and worked out again on removal, so a step's name and lists must not change in
// between.
std::uint64_t TEditStep::Bytes() const
{
    const auto blocks = static_cast<std::uint64_t>(before.NumberOfBlocks()) + after.NumberOfBlocks();
    return sizeof(TEditStep) + name.size() + blocks * sizeof(TBlockListNode);
}

void TEditHistory::Push(std::unique_ptr<TEditStep> step)
{
    // Must come before ++done: with done 2 and saved 3, the new edit would otherwise pass for the
    // saved state.
    if (saved > State())
        saved = -1; // the saved state was among the steps undone
    while (steps.size() > done) {
        bytes -= steps.back()->Bytes();
        steps.pop_back();
    }
    bytes += step->Bytes();
    steps.push_back(std::move(step));
    ++done;
    Trim();
}

const TEditStep* TEditHistory::StepBack()
{
    if (!CanUndo())
        return nullptr;
    --done;
    return steps[done].get();
}

const TEditStep* TEditHistory::StepForth()
{
    if (!CanRedo())
        return nullptr;
    return steps[done++].get();
}

void TEditHistory::Clear()
{
    // Back to front: each step's lists give their references back.
    while (!steps.empty())
        steps.pop_back();
    // Leaves State() as it was, so a document at its saved state still counts as saved.
    dropped += static_cast<std::int64_t>(done);
    done = 0;
    bytes = 0;
    if (saved != State())
        saved = -1;
}

void TEditHistory::SetLimit(std::uint64_t newLimit)
{
    limit = newLimit;
    Trim();
}

void TEditHistory::Trim()
{
    // The newest done step stays whatever it costs: it is what Undo is for.
    while (limit > 0 && bytes > limit && done > 1) {
        bytes -= steps.front()->Bytes();
        steps.pop_front();
        // The two steps cancel out in State(), so saved keeps its meaning.
        --done;
        ++dropped;
    }
}

std::int64_t TEditHistory::References(const TCounted* source) const
{
    std::int64_t count = 0;
    for (const auto& step : steps)
        for (const TBlockList* list : {&step->before, &step->after})
            for (const TBlockListNode* node = list->First(); node; node = node->Next)
                count += node->Data == source && list->ReleaseHandler() ? 1 : 0;
    return count;
}
