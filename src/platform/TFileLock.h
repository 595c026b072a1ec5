#pragma once

#include <cstdint>
#include <memory>
#include <string>

// An advisory lock (flock) on a file for as long as the object lives, so
// that two programs never save over one file at once. Within one process
// locks on the same file nest: a run that holds its input's lock may save
// over it.
class TFileLock {
public:
    // Locks the regular file the path leads to. A path that names no
    // regular file, or one that cannot be opened, gives a lock that holds
    // nothing: there is no other writer to keep out. nullptr, with errno
    // EWOULDBLOCK, while another process holds the file's lock.
    static std::unique_ptr<TFileLock> Take(const std::string& path);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    TFileLock() = default;
    bool held = false;
    std::uint64_t device = 0, inode = 0;
};
