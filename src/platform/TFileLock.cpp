#include "platform/TFileLock.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct THeld {
    int fd;
    int count;
};

std::mutex HeldMutex;
std::map<std::pair<std::uint64_t, std::uint64_t>, THeld> Held;

} // namespace

std::unique_ptr<TFileLock> TFileLock::Take(const std::string& path)
{
    std::unique_ptr<TFileLock> lock(new TFileLock);
    // A writer that replaced the file between our open and our lock has
    // made a new file of that name: lock that one instead.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Non-blocking: a fifo's open would wait for a writer.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return lock;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return lock;
        }
        const std::pair<std::uint64_t, std::uint64_t> key{st.st_dev, st.st_ino};
        std::lock_guard guard(HeldMutex);
        if (auto it = Held.find(key); it != Held.end()) {
            ::close(fd);
            ++it->second.count;
        } else {
            int locked;
            do {
                locked = ::flock(fd, LOCK_EX | LOCK_NB);
            } while (locked != 0 && errno == EINTR);
            if (locked != 0) {
                const int error = errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
                ::close(fd);
                if (error != EWOULDBLOCK)
                    return lock; // a file system without locks: nothing to keep out with them
                errno = EWOULDBLOCK;
                return nullptr;
            }
            struct stat now {};
            if (::stat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
                ::close(fd);
                continue;
            }
            Held.emplace(key, THeld{fd, 1});
        }
        lock->held = true;
        lock->device = key.first;
        lock->inode = key.second;
        return lock;
    }
    return lock;
}

TFileLock::~TFileLock()
{
    if (!held)
        return;
    std::lock_guard guard(HeldMutex);
    auto it = Held.find({device, inode});
    if (it != Held.end() && --it->second.count == 0) {
        ::close(it->second.fd); // closing the last descriptor drops the lock
        Held.erase(it);
    }
}
