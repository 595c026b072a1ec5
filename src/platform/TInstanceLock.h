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

    // $XDG_RUNTIME_DIR; where the session sets none, the user's own folder
    // under sessionFolders (/run/user/UID, where sound servers keep their
    // sockets) when it is there as the session made it, else a folder of the
    // user's own (mode 0700) in the temporary folder. The environment then
    // names it for the rest of the process, so that the toolkit finds it too.
    // The temporary folder itself only when no such folder can be made.
    static std::string UseRuntimeFolder(const std::string& sessionFolders = "/run/user");

private:
    int fd = -1;
    bool first = false;
};
