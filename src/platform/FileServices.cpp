/*
 * Wraps the POSIX file calls behind plain functions that report failure by value: an errno number,
 * false or nullopt. SplitPath is the base for the functions that take a name apart, and
 * CanonicalFolder and IsDirectory are shared by the ones that deal in folders. Three function
 * objects at file scope, empty until set, let a caller answer for FreeSpace or make RenameFile and
 * LinkFile fail. ExchangeFiles and RenameFileNoReplace go straight to the system, so those hooks
 * do not see them.
 */
#include "platform/FileServices.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// While set, its answer is final, nullopt included: statvfs is not asked as well.
std::function<std::optional<std::uint64_t>(const std::string&)> FreeSpaceOverride;

} // namespace

// The three parts joined give the path back unchanged. "/a/b.tar.gz" becomes "/a/", "b.tar" and
// ".gz".
TPathParts SplitPath(const std::string& path)
{
    TPathParts parts;
    const std::size_t slash = path.rfind('/');
    std::string file = path;
    if (slash != std::string::npos) {
        parts.directory = path.substr(0, slash + 1);
        file = path.substr(slash + 1);
    }
    // Searched in the file part only, so the dot in "a.d/b" starts no extension. A dot in front
    // belongs to the name: ".wav" is all name and has no extension.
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
    // A folder keeps its trailing slash: "a/b" gives "a/".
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
    // f_bavail leaves out the blocks reserved for root and counts in units of f_frsize, not
    // f_bsize. The cast comes first so that the product is formed in 64 bits.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

int DeleteFile(const std::string& path)
{
    // unlink removes a symbolic link itself, not the file it leads to.
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

namespace {
std::function<int(const std::string&, const std::string&)> RenameHook;
} // namespace

void SetRenameHook(std::function<int(const std::string& from, const std::string& to)> hook)
{
    RenameHook = std::move(hook);
}

int RenameFile(const std::string& from, const std::string& to)
{
    if (RenameHook) {
        // Zero from the hook means no objection, and the real rename still runs.
        if (const int failure = RenameHook(from, to))
            return failure;
    }
    // Replaces an existing target in one step; across file systems it fails with EXDEV.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

namespace {
std::function<int(const std::string&, const std::string&)> LinkHook;
} // namespace

void SetLinkHook(std::function<int(const std::string& existing, const std::string& newName)> hook)
{
    LinkHook = std::move(hook);
}

int LinkFile(const std::string& existing, const std::string& newName)
{
    if (LinkHook) {
        if (const int failure = LinkHook(existing, newName))
            return failure;
    }
    // Unlike rename, link never replaces: a newName that is taken gives EEXIST.
    return ::link(existing.c_str(), newName.c_str()) == 0 ? 0 : errno;
}

int ExchangeFiles(const std::string& a, const std::string& b)
{
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
        return 0;
    // A kernel without the call and a file system without the flag look alike to the caller, who
    // has one value to test.
    return errno == ENOSYS ? EINVAL : errno;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as existing. MakeTempName and
    // RenameFileNoReplace rely on this to keep off its name.
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> MakeTempName(const std::string& directory, const std::string& prefix)
{
    std::string folder = directory.empty() ? "./" : directory;
    if (folder.back() != '/')
        folder += '/';
    // Nothing is created here: until the caller makes the file, the next call returns the same
    // name, such as "dir/temp0.$$$".
    for (unsigned number = 0; number < 100000; ++number) {
        const std::string candidate = folder + prefix + std::to_string(number) + ".$$$";
        if (!FileExists(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::string ResolveLinks(const std::string& path)
{
    std::string current = path;
    // As many steps as the system itself follows before it gives up (ELOOP).
    for (int step = 0; step < 40; ++step) {
        struct stat st {};
        // A name that does not exist ends the walk too, which is how a link to nothing yields the
        // name it holds.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        // Some file systems, such as /proc, report size 0 for a link, hence the 4096. The extra
        // byte makes a cut-off result visible: readlink does not report truncation, it just fills
        // the buffer.
        std::string held(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(current.c_str(), held.data(), held.size());
        // A full buffer means the link's text grew after lstat; the link's own name is returned
        // rather than half a target.
        if (length <= 0 || static_cast<std::size_t>(length) >= held.size())
            return current;
        held.resize(static_cast<std::size_t>(length));
        // A relative target counts from the folder that holds the link, not from the working
        // folder: "/a/l" holding "b/c" leads to "/a/b/c".
        current = held.front() == '/' ? held : SplitPath(current).directory + held;
    }
    return current;
}

std::string BackupNameFor(const std::string& path)
{
    const TPathParts parts = SplitPath(path);
    // "song.wav" gives "song.bak", while "song.WAV" gives "song.WAV.bak".
    if (parts.extension == ".wav")
        return parts.directory + parts.name + ".bak";
    return path + ".bak";
}

bool SyncDirectory(const std::string& directory)
{
    // fsync needs a descriptor, and a folder can be opened only for reading. O_DIRECTORY makes the
    // open fail for anything that is not a folder.
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool SamePath(const std::string& a, const std::string& b)
{
    // Equal text settles it even when the folder does not exist; past this point both folders must
    // resolve.
    if (a == b)
        return true;
    const TPathParts pa = SplitPath(a);
    const TPathParts pb = SplitPath(b);
    // The last part is compared as text and never resolved, so a link and the file it leads to are
    // two places.
    if (pa.name + pa.extension != pb.name + pb.extension)
        return false;
    // Resolving the folders makes "x", "./x" and a path through a linked folder compare equal.
    const std::optional<std::string> fa = CanonicalFolder(pa.directory.empty() ? "." : pa.directory);
    const std::optional<std::string> fb = CanonicalFolder(pb.directory.empty() ? "." : pb.directory);
    return fa && fb && *fa == *fb;
}

TFileIdentity IdentityOf(const std::string& path)
{
    struct stat st {};
    // The default identity has known false, so it equals nothing, not even another unknown one.
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return {};
    return IdentityOfStat(st);
}

std::string ReasonText(int error)
{
    if (error == 0)
        return {};
    if (error == EFBIG)
        return "The file would be too large for a wave file.";
    char buffer[256];
    // This is the GNU strerror_r, which returns the text and may leave the buffer untouched, so
    // the returned pointer must be used and not the buffer.
    std::string text = ::strerror_r(error, buffer, sizeof buffer);
    return text + ".";
}

std::optional<std::vector<TFolderEntry>> ListFolder(const std::string& directory)
{
    DIR* folder = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!folder)
        return std::nullopt;
    // Entry names are relative to the folder, but stat resolves from the working folder, so each
    // needs this prefix.
    std::string prefix = directory.empty() ? "./" : directory;
    if (prefix.back() != '/')
        prefix += '/';
    std::vector<TFolderEntry> entries;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Links and file systems without types are asked for the file's own kind.
        struct stat st {};
        if (::stat((prefix + name).c_str(), &st) != 0)
            continue; // a dangling link names nothing that could be opened
        entries.push_back({name, S_ISDIR(st.st_mode), S_ISREG(st.st_mode)});
    }
    ::closedir(folder);
    return entries;
}

namespace {

char Folded(char c)
{
    // tolower is undefined for negative values, which a plain char above 127 can be.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// After a mismatch the last star takes one character more and matching resumes behind it. For
// "abbc" and "a*bc" the star first takes nothing, "c" then fails on the second "b", the star takes
// the first "b", and "bc" fits.
bool Matches(const char* name, const char* pattern)
{
    // Iterative with one back-track point: linear in practice, never recursive.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' || (*pattern && Folded(*pattern) == Folded(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up, and only stars can stand for nothing.
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

} // namespace

bool MatchesPattern(const std::string& name, const std::string& pattern)
{
    if (Matches(name.c_str(), pattern.c_str()))
        return true;
    // "README" matches "*.*" because the pattern is tried again as "*". A name with a dot has had
    // its full chance above.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
        name.find('.') == std::string::npos)
        return Matches(name.c_str(), pattern.substr(0, pattern.size() - 2).c_str());
    return false;
}

bool HasWildcards(const std::string& text)
{
    return text.find_first_of("*?") != std::string::npos;
}

std::optional<std::uint64_t> FileSize(const std::string& path)
{
    // Non-blocking, so that a named pipe cannot hold the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // Asked of the open descriptor, so the size belongs to the very file that proved readable.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> CanonicalFolder(const std::string& directory)
{
    // Given nullptr, realpath allocates the result, which is ours to free. It resolves plain files
    // too, hence the folder check below.
    char* resolved = ::realpath(directory.empty() ? "." : directory.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string folder = resolved;
    std::free(resolved);
    if (!IsDirectory(folder))
        return std::nullopt;
    return folder;
}

std::string CurrentFolder()
{
    char* folder = ::getcwd(nullptr, 0);
    if (!folder)
        return "/";
    std::string result = folder;
    std::free(folder);
    return result;
}

int RenameFileNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two mean that the flag is not supported. Other errors, EEXIST among them, are the
    // real answer.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the flag: a second name, then drop the first.
    if (::link(from.c_str(), to.c_str()) == 0) {
        // Until this succeeds the file has both names. If it fails, the new name is taken away
        // again and the old one stays.
        if (::unlink(from.c_str()) == 0)
            return 0;
        // Kept before the clean-up call, which may overwrite errno.
        const int failure = errno;
        ::unlink(to.c_str());
        return failure;
    }
    if (errno == EEXIST)
        return EEXIST;
    // Reached where hard links fail as well. A plain rename would replace the target, so the check
    // must come first.
    if (FileExists(to))
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::optional<std::string> CacheFolder(std::string* meant)
{
    std::string base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
        base = cache; // a relative value is invalid and ignored
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            // A text to show the user, not a path to open: the system does not expand "~".
            if (meant)
                *meant = "~/.cache/sonival";
            errno = ENOENT;
            return std::nullopt;
        }
        base = std::string(home) + "/.cache";
    }
    // "/x//" becomes "/x", so the loop below meets no empty levels at the join.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string folder = base + "/sonival";
    if (meant)
        *meant = folder;
    // Each missing level is made in turn; one that is there already is fine.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        // Stops at each slash and at the end: "/h/.cache/sonival" makes "/h", "/h/.cache", then
        // the whole. Starting at 1 skips the empty text before the first slash.
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string level = folder.substr(0, at);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return std::nullopt;
    }
    // mkdir also reports EEXIST when a plain file has the name, so the result is checked once
    // more.
    if (!IsDirectory(folder)) {
        errno = ENOTDIR;
        return std::nullopt;
    }
    return folder;
}

TFileKind KindOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return TFileKind::Missing; // a link to nothing: the save makes the file it names
    if (S_ISREG(st.st_mode))
        return TFileKind::Regular;
    // Other covers devices, pipes and sockets.
    return S_ISDIR(st.st_mode) ? TFileKind::Folder : TFileKind::Other;
}

bool IsWriteProtected(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Access checks let root write regardless of the mode, so the write bits of owner, group and
    // others are read directly: 0444 is protected, 0644 is not.
    if (::geteuid() == 0)
        return (st.st_mode & 0222) == 0;
    // The mode bits that apply, and any access list; a read-only file system is not the file's protection.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}
