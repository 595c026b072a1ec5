#include "platform/TInstanceLock.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::string DefaultFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return runtime;
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

} // namespace

TInstanceLock::TInstanceLock() : TInstanceLock(DefaultFolder()) {}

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
