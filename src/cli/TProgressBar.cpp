/*
 * Draws the progress of a byte count over itself on one terminal line: Show redraws it at a
 * limited rate, and Finish, which the destructor also runs, wipes it.
 */
#include "cli/TProgressBar.h"

#include <algorithm>
#include <string>

TProgressBar::TProgressBar(std::FILE* to, bool enabled) : to(to), enabled(enabled) {}

void TProgressBar::Show(std::int64_t done, std::int64_t total)
{
    if (!enabled || total <= 0)
        return;
    const auto now = TClock::now();
    if (now - start < std::chrono::seconds(1) || (drawn && now - lastDrawn < std::chrono::milliseconds(100)))
        return;
    lastDrawn = now;
    drawn = true;
    constexpr int Width = 40;
    const double part = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
    // Rounded down: half the total gives 20 '#' and then 20 '.'.
    const int filled = static_cast<int>(part * Width);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(Width, '.');
    std::fprintf(to, "\r[%s] %3d%%  %lld of %lld MiB", bar.c_str(), static_cast<int>(part * 100),
                 static_cast<long long>(done >> 20), static_cast<long long>(total >> 20));
    std::fflush(to);
}

void TProgressBar::Finish()
{
    if (!drawn)
        return;
    // A second call, such as the destructor's, then writes nothing.
    drawn = false;
    std::fputs("\r\033[K", to);
    std::fflush(to);
}
