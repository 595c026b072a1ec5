#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// How a program run by RunChild ended and what it printed.
struct TChildResult {
    int status = -1; // the exit status, or -1 when a signal ended it
    int signal = 0;  // that signal
    std::string out;
    std::string err;
};

struct TChildOptions {
    std::string directory; // the child's working folder; empty: ours
    std::vector<std::pair<std::string, std::string>> environment; // set in the child, over ours
    std::int64_t fileSizeLimit = -1; // RLIMIT_FSIZE in bytes, writes past it failing with EFBIG; -1: none
    int user = -1; // a root parent runs the child as this user (and the group of that number); -1: as us
};

// Runs command[0] with the arguments after it, standard input empty, and
// waits for it to end, keeping what it wrote on standard output and error.
TChildResult RunChild(const std::vector<std::string>& command, const TChildOptions& options);
