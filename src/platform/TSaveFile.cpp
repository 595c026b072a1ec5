#include "platform/TSaveFile.h"

#include <cerrno>
#include <ctime>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/FileServices.h"

namespace {

bool UnnamedAllowed = true;
std::function<void()> StepHook;

void Step()
{
    if (StepHook)
        StepHook();
}

// A temporary file that no process holds and that nobody has written for
// this long was left by a save that died (killed, or the machine went down).
constexpr std::time_t StaleSeconds = 30;

bool IsTemporaryName(const std::string& name)
{
    constexpr std::string_view prefix = "temp", suffix = ".$$$";
    // At least one character must stand between prefix and suffix: "temp7.$$$" can pass, while
    // "temp.$$$" is just the 8 fixed characters and fails.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size() - suffix.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

void RemoveStaleTemporaries(const std::string& folder)
{
    const auto entries = ListFolder(folder);
    if (!entries)
        return;
    // The folder must not be empty, since back() needs a character.
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (const TFolderEntry& entry : *entries) {
        if (!entry.regular || !IsTemporaryName(entry.name))
            continue;
        const std::string path = prefix + entry.name;
        // O_NONBLOCK keeps a FIFO under such a name from hanging the open, and O_NOFOLLOW refuses
        // a symbolic link.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {}, now {};
        // Cheap tests come first. Getting the lock shows that no running save holds the file, and
        // the lstat made after it confirms that the path still names the file that was locked. A
        // file last written exactly 30 seconds ago stays; at 31 it may go.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::time(nullptr) - st.st_mtime > StaleSeconds &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino &&
            now.st_dev == st.st_dev)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

void CopyExtendedAttributes(const std::string& from, int to)
{
    // Asks for the size first, then fetches. A failure at any step merely loses attributes, and
    // Flush goes on.
    const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    if (got <= 0)
        return;
    // The names lie back to back, each ended by a zero byte: for "user.a" and "user.b" the offset
    // goes 0, 7, 14 and the loop ends.
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        const char* name = names.data() + at;
        at += std::char_traits<char>::length(name) + 1;
        const ssize_t length = ::getxattr(from.c_str(), name, nullptr, 0);
        if (length < 0)
            continue;
        std::vector<char> value(static_cast<std::size_t>(length));
        const ssize_t read = ::getxattr(from.c_str(), name, value.data(), value.size());
        if (read >= 0)
            ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0); // as far as we may
    }
}

} // namespace

void TSaveFile::SetUnnamedAllowed(bool allowed)
{
    UnnamedAllowed = allowed;
}

void TSaveFile::SetStepHook(std::function<void()> hook)
{
    StepHook = std::move(hook);
}

std::unique_ptr<TSaveFile> TSaveFile::Create(const std::string& name)
{
    std::unique_ptr<TSaveFile> save(new TSaveFile);
    if (const int error = save->Open(name)) {
        // Destroying the object can close and unlink, which may overwrite errno, so errno is set
        // after it.
        save.reset();
        errno = error;
        return nullptr;
    }
    return save;
}

int TSaveFile::Open(const std::string& name)
{
    target = ResolveLinks(name);
    folder = DirectoryOf(target);
    lock = TFileLock::Take(target);
    if (!lock)
        return EWOULDBLOCK;
    // Only a regular file is replaced: the rename would put the new file in place of a device or a pipe.
    if (const TFileKind kind = KindOf(target); kind == TFileKind::Folder || kind == TFileKind::Other)
        return kind == TFileKind::Folder ? EISDIR : EINVAL;
    // In a sticky folder only the owner of a file (or of the folder) may put
    // another in its place: known now, before anything is written, rather
    // than at the rename, with second names made that we could not remove.
    struct stat place {}, old {};
    if (::geteuid() != 0 && ::stat(folder.c_str(), &place) == 0 && (place.st_mode & S_ISVTX) &&
        ::stat(target.c_str(), &old) == 0 && old.st_uid != ::geteuid() && place.st_uid != ::geteuid())
        return EPERM;
    RemoveStaleTemporaries(folder);

    int fd = -1;
    if (UnnamedAllowed) {
        fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
    // A named file is locked at once: a later save takes only unlocked ones for stale.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        errno = 0;
        const std::optional<std::string> candidate = MakeTempName(folder);
        if (!candidate)
            return errno ? errno : ENOSPC;
        fd = ::open(candidate->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue; // another program took the name first
            return errno;
        }
        struct stat st {}, now {};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || ::lstat(candidate->c_str(), &now) != 0 ||
            now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
            ::close(fd);
            fd = -1;
            continue;
        }
        temporary = *candidate;
    }
    if (fd < 0)
        return EEXIST;
    if (temporary.empty())
        ::flock(fd, LOCK_EX); // held on while the file gets a name at commit
    file = TRiffFile::Adopt(fd);
    return 0;
}

TSaveFile::~TSaveFile()
{
    // A committed file was flushed before it took its name, and one not
    // committed goes: a close that fails now loses nothing.
    if (file)
        (void)file->Close();
    if (!committed && !temporary.empty())
        ::unlink(temporary.c_str());
}

int TSaveFile::Flush()
{
    const int fd = file->Descriptor();
    struct stat old {};
    // Without an old regular file the new one keeps its creation mode, 0666 less the umask.
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode_t mode = old.st_mode & 07777;
        // Ownership goes before the mode because a chown can clear the set-id bits, which fchmod
        // then restores. A 04755 target whose owner can't be kept ends as 0755.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not the owner's to give: keep at least the group where we belong to it,
            // and never set-id bits for an owner the file no longer has.
            if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 || ::geteuid() != old.st_uid)
                mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        }
        if (::fchmod(fd, mode) != 0)
            return errno;
        CopyExtendedAttributes(target, fd);
    }
    errno = 0;
    if (!file->Sync())
        return errno ? errno : EIO;
    return 0;
}

int TSaveFile::GiveName()
{
    const std::string self = "/proc/self/fd/" + std::to_string(file->Descriptor());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::optional<std::string> candidate = MakeTempName(folder);
        if (!candidate)
            return errno ? errno : ENOSPC;
        // Following the /proc link reaches the open file itself. linkat never replaces an existing
        // name, so EEXIST just means trying another candidate.
        int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate->c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) // no /proc: the privileged form
            linked = ::linkat(file->Descriptor(), "", AT_FDCWD, candidate->c_str(), AT_EMPTY_PATH);
        if (linked == 0) {
            temporary = *candidate;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int TSaveFile::Commit(const std::string& backup, int& backupError)
{
    backupError = 0;
    if (temporary.empty()) {
        Step();
        if (const int failure = GiveName())
            return failure;
    }
    if (const int closed = file->Close())
        return closed;
    // How the old file came to stand under the backup's name.
    enum class TKept { No, Linked, Swapped, Moved } kept = TKept::No;
    struct stat there {};
    const bool older = !backup.empty() && ::lstat(backup.c_str(), &there) == 0;
    // Only a file makes way for the backup: a folder there would be moved aside.
    if (older && S_ISDIR(there.st_mode)) {
        backupError = EISDIR;
        return backupError;
    }
    std::string aside; // the older backup once swapped out, until it goes
    if (!backup.empty() && FileExists(target)) {
        std::optional<std::string> name;
        if (!older) {
            Step();
            if (LinkFile(target, backup) == 0)
                kept = TKept::Linked;
        } else if ((name = MakeTempName(folder))) {
            // A second name beside the old one, which then trades places with the older backup.
            Step();
            if (LinkFile(target, *name) == 0) {
                Step();
                if (ExchangeFiles(*name, backup) == 0) {
                    kept = TKept::Swapped;
                    aside = *name;
                } else if (const int refused = RenameFile(*name, backup)) {
                    backupError = refused;
                    ::unlink(name->c_str());
                } else {
                    kept = TKept::Linked; // no swapping here: the older backup has gone already
                }
            }
        }
        if (kept == TKept::No && !backupError) {
            // No second names on this file system: the old file steps over to the backup's name.
            Step();
            if (const int moved = RenameFile(target, backup))
                backupError = moved;
            else
                kept = TKept::Moved;
        }
        // A backup that was asked for and cannot be kept stops the save: the
        // old file would otherwise be lost with nothing said.
        if (backupError)
            return backupError;
    }
    Step();
    if (const int renamed = RenameFile(temporary, target)) {
        // Back as it was, as far as it can be: the rename's own error is
        // what the caller reports, one of putting back would add nothing.
        if (kept == TKept::Swapped) {
            (void)ExchangeFiles(aside, backup);
            ::unlink(aside.c_str());
        } else if (kept == TKept::Linked && !older) {
            ::unlink(backup.c_str());
        } else if (kept == TKept::Moved) {
            (void)RenameFile(backup, target);
        }
        return renamed;
    }
    committed = true;
    if (!aside.empty()) {
        Step();
        ::unlink(aside.c_str());
    }
    // The new file has its name already: a folder that cannot be flushed
    // now changes nothing the caller could act on.
    (void)SyncDirectory(folder);
    return 0;
}
