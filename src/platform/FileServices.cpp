#include "platform/FileServices.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::function<std::optional<std::uint64_t>(const std::string&)> FreeSpaceOverride;

} // namespace

TPathParts SplitPath(const std::string& path)
{
    TPathParts parts;
    const std::size_t slash = path.rfind('/');
    std::string file = path;
    if (slash != std::string::npos) {
        parts.directory = path.substr(0, slash + 1);
        file = path.substr(slash + 1);
    }
    const std::size_t dot = file.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        parts.name = file.substr(0, dot);
        parts.extension = file.substr(dot);
    } else {
        parts.name = file;
    }
    return parts;
}

std::string DirectoryOf(const std::string& path)
{
    const std::string directory = SplitPath(path).directory;
    return directory.empty() ? "." : directory;
}

void SetFreeSpaceOverride(std::function<std::optional<std::uint64_t>(const std::string&)> override)
{
    FreeSpaceOverride = std::move(override);
}

std::optional<std::uint64_t> FreeSpace(const std::string& directory)
{
    if (FreeSpaceOverride)
        return FreeSpaceOverride(directory);
    struct statvfs info {};
    if (::statvfs(directory.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

int DeleteFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int RenameFile(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int LinkFile(const std::string& existing, const std::string& newName)
{
    return ::link(existing.c_str(), newName.c_str()) == 0 ? 0 : errno;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> MakeTempName(const std::string& directory, const std::string& prefix)
{
    std::string folder = directory.empty() ? "./" : directory;
    if (folder.back() != '/')
        folder += '/';
    for (unsigned number = 0; number < 100000; ++number) {
        const std::string candidate = folder + prefix + std::to_string(number) + ".$$$";
        if (!FileExists(candidate))
            return candidate;
    }
    return std::nullopt;
}

bool SyncDirectory(const std::string& directory)
{
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool SameFile(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
