#pragma once

#include <string>

// Tells the first running instance of the program from later ones: the
// first holds a lock file in the user's runtime folder until it ends.
class TInstanceLock {
public:
    // The lock lives in the runtime folder (UseRuntimeFolder).
    TInstanceLock();
    explicit TInstanceLock(const std::string& folder);
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    bool IsFirstInstance() const { return first; }

    // $XDG_RUNTIME_DIR; where the session sets none, a folder of the user's
    // own (mode 0700) in the temporary folder, which the environment then
    // names for the rest of the process, so that the toolkit finds it too.
    // The temporary folder itself only when no such folder can be made.
    static std::string UseRuntimeFolder();

private:
    int fd = -1;
    bool first = false;
};
