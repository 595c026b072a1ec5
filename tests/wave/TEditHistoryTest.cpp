#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "wave/TEditHistory.h"

namespace {

// A step whose lists name blocks positions only: what the history's bookkeeping sees.
std::unique_ptr<TEditStep> Step(const std::string& name, int blocks)
{
    auto step = std::make_unique<TEditStep>();
    step->name = name;
    for (int i = 0; i < blocks; ++i)
        step->before.Append(TBlock(nullptr, i * 10, i * 10 + 9, i * 10));
    return step;
}

TEST(TEditHistoryTest, TheSavedStateAndTheLimitFollowTheSteps)
{
    TEditHistory history;
    EXPECT_TRUE(history.AtSavedState());
    history.Push(Step("Cut", 1));
    history.Push(Step("Paste", 1));
    EXPECT_FALSE(history.AtSavedState());
    history.MarkSaved();
    EXPECT_EQ(history.StepBack()->name, "Paste");
    EXPECT_FALSE(history.AtSavedState());
    EXPECT_EQ(history.StepForth()->name, "Paste");
    EXPECT_TRUE(history.AtSavedState());
    EXPECT_EQ(history.StepForth(), nullptr);

    // A new edit after an undo: the saved state was among the steps dropped.
    history.StepBack();
    history.Push(Step("Delete", 1));
    EXPECT_FALSE(history.CanRedo());
    history.StepBack();
    EXPECT_FALSE(history.AtSavedState());
    EXPECT_EQ(history.NextUndo()->name, "Cut");

    // Over the limit the oldest steps go, the newest done one never.
    history.Clear();
    EXPECT_EQ(history.Steps(), 0u);
    EXPECT_EQ(history.Bytes(), 0u);
    history.SetLimit(Step("x", 100)->Bytes() * 2 + 64); // room for two such steps
    history.Push(Step("Cut", 100));
    history.Push(Step("Paste", 100));
    history.Push(Step("Silence", 100));
    EXPECT_EQ(history.Steps(), 2u);
    EXPECT_EQ(history.StepBack()->name, "Silence");
    EXPECT_EQ(history.StepBack()->name, "Paste");
    EXPECT_FALSE(history.CanUndo());
    history.StepForth();
    history.StepForth();
    history.Push(Step("Huge", 1000));
    EXPECT_EQ(history.Steps(), 1u);
    EXPECT_EQ(history.NextUndo()->name, "Huge");
}

} // namespace
