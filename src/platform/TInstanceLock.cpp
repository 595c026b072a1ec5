#include "platform/TInstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether path is a folder of our own (not a link); mode tells its permissions.
bool OwnFolder(const std::string& path, mode_t& mode)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        return false;
    mode = status.st_mode & 07777;
    return true;
}

// A folder at path that only we can enter: made, or there already as our own
// (not a link) and narrowed to us.
bool PrivateFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    mode_t mode = 0;
    return OwnFolder(path, mode) && (mode == 0700 || ::chmod(path.c_str(), 0700) == 0);
}

} // namespace

std::string TInstanceLock::UseRuntimeFolder(const std::string& sessionFolders)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return runtime;
    // The session's own folder, lost from the environment (su, some remote
    // shells): ours, a folder, private, as the login manager makes it.
    const std::string session = sessionFolders + "/" + std::to_string(::getuid());
    if (mode_t mode = 0; OwnFolder(session, mode) && mode == 0700) {
        ::setenv("XDG_RUNTIME_DIR", session.c_str(), 1);
        return session;
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    std::string folder = base + "/sonival-runtime-" + std::to_string(::getuid());
    if (!PrivateFolder(folder)) {
        // The name is taken by someone else's: a fresh one beside it.
        std::string fresh = folder + "-XXXXXX";
        if (!::mkdtemp(fresh.data()))
            return base;
        folder = fresh;
    }
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    return folder;
}

TInstanceLock::TInstanceLock() : TInstanceLock(UseRuntimeFolder()) {}

TInstanceLock::TInstanceLock(const std::string& folder)
{
    // One lock per user: the temporary folder is shared, the runtime folder is not.
    const std::string path = folder + "/sonival-" + std::to_string(::getuid()) + ".lock";
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Without a lock we cannot tell; acting as a later instance touches nothing.
        return;
    }
    first = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

TInstanceLock::~TInstanceLock()
{
    if (fd >= 0)
        ::close(fd);
}
