#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "wave/TBlockList.h"

// One edit as the history keeps it: the positions it replaced and the
// blocks on either side of the change, never samples. Its lists count
// references, so every source a step names stays readable while the step
// is kept, whatever became of the file or the document's other blocks.
struct TEditStep {
    TEditStep() = default;
    TEditStep(const TEditStep&) = delete;
    TEditStep& operator=(const TEditStep&) = delete;
    // A list's destruction alone gives no reference back.
    ~TEditStep()
    {
        before.Empty();
        after.Empty();
    }

    std::string name;                  // "Cut", "Paste", "Delete", "Silence", "Add Marker", ...
    bool marksOnly = false;            // only markers changed: every frame is what it was
    std::int32_t at = 0;               // first position the edit changed
    std::int64_t removed = 0;          // positions it took away at `at`
    std::int64_t inserted = 0;         // positions it put in their place
    std::int64_t lengthBefore = 0, lengthAfter = 0;
    TBlockList before;                 // the removed positions' blocks, gaps as silence entries
    TBlockList after;                  // the inserted positions' blocks
    std::int32_t selectionBefore[2] = {0, 0};
    std::int32_t selectionAfter[2] = {0, 0};

    // What keeping the step costs.
    std::uint64_t Bytes() const;
};

// A document's undo and redo: the steps done (oldest first) and the steps
// undone that can be done again. States are counted from the document's
// opening, so the state last saved is known even after old steps go.
class TEditHistory {
public:
    bool CanUndo() const { return done > 0; }
    bool CanRedo() const { return done < steps.size(); }
    const TEditStep* NextUndo() const { return CanUndo() ? steps[done - 1].get() : nullptr; }
    const TEditStep* NextRedo() const { return CanRedo() ? steps[done].get() : nullptr; }

    // A new edit: the undone steps can no longer be done again.
    void Push(std::unique_ptr<TEditStep> step);
    // Moves back or forth one step, answering the step; none at either end.
    const TEditStep* StepBack();
    const TEditStep* StepForth();

    // The state now becomes the one on the disk.
    void MarkSaved() { saved = State(); }
    bool AtSavedState() const { return saved == State(); }
    // Gives every step up, with the references its lists hold.
    void Clear();

    // Older steps go first once the steps together cost more than this; 0: no limit.
    void SetLimit(std::uint64_t bytes);
    std::uint64_t Bytes() const { return bytes; }
    std::size_t Steps() const { return steps.size(); }
    // The references the steps hold on one source.
    std::int64_t References(const TCounted* source) const;

private:
    std::int64_t State() const { return dropped + static_cast<std::int64_t>(done); }
    void Trim();

    std::deque<std::unique_ptr<TEditStep>> steps;
    std::size_t done = 0;     // steps[0 .. done) are done
    std::int64_t dropped = 0; // steps dropped from the front
    std::int64_t saved = 0;   // the state on the disk; -1 when no longer reachable
    std::uint64_t bytes = 0;
    std::uint64_t limit = 0;
};
