#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

// A progress bar on a terminal, drawn in place on one line, only once the
// work has taken a second: short work shows nothing.
class TProgressBar {
public:
    // Draws on to only when enabled (to is a terminal and the user wants it).
    TProgressBar(std::FILE* to, bool enabled);
    ~TProgressBar() { Finish(); }
    TProgressBar(const TProgressBar&) = delete;
    TProgressBar& operator=(const TProgressBar&) = delete;

    void Show(std::int64_t done, std::int64_t total);
    // Clears the line if anything was drawn.
    void Finish();

private:
    using TClock = std::chrono::steady_clock;
    std::FILE* to;
    bool enabled;
    bool drawn = false;
    TClock::time_point start = TClock::now();
    TClock::time_point lastDrawn{};
};
