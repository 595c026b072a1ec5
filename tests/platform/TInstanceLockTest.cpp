/*
 * Checks that one holder per folder counts as the first instance and that the role is free again
 * once that holder is destroyed.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/TInstanceLock.h"
#include "support/WaveFiles.h"

namespace {

TEST(TInstanceLock, OnlyTheFirstHolderIsFirstUntilItEnds)
{
    TTempDir dir;
    // Held in an optional so that reset can end it mid-test.
    std::optional<TInstanceLock> first(std::in_place, dir.Path());
    EXPECT_TRUE(first->IsFirstInstance());
    {
        TInstanceLock second(dir.Path());
        EXPECT_FALSE(second.IsFirstInstance());
    }
    first.reset();
    TInstanceLock next(dir.Path());
    EXPECT_TRUE(next.IsFirstInstance());
    // An unusable folder never claims to be first.
    TInstanceLock nowhere(dir.File("missing"));
    EXPECT_FALSE(nowhere.IsFirstInstance());
}

} // namespace
