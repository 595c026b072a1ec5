#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "support/WaveFiles.h"

// A test that runs sonival-edit in its own folder, with its own settings
// folder so that it never reads or writes the user's.
class TSonivalEditFixture : public testing::Test {
protected:
    TTempDir dir;
    TTempDir profile;
    TTempDir cache; // where files put in are converted

    TChildResult Run(std::vector<std::string> arguments, std::int64_t fileSizeLimit = -1);
    // The line is split at blanks: no quoting.
    TChildResult Run(const std::string& line, std::int64_t fileSizeLimit = -1);
    // The same as another user, in folders that user owns (for a root parent).
    TChildResult RunAs(int user, const std::string& line);
};
