#pragma once

#include <string>

// Tells the first running instance of the program from later ones: the
// first holds a lock file in the user's runtime folder until it ends.
class TInstanceLock {
public:
    // The lock lives in $XDG_RUNTIME_DIR (or the temporary folder when unset).
    TInstanceLock();
    explicit TInstanceLock(const std::string& folder);
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    bool IsFirstInstance() const { return first; }

private:
    int fd = -1;
    bool first = false;
};
