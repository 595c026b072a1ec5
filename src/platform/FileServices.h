#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/TFileIdentity.h"

// File services that saving and the file dialog need, on POSIX calls.

struct TPathParts {
    std::string directory; // with its trailing "/", or empty for the current folder
    std::string name;      // without the extension
    std::string extension; // with its leading ".", or empty
};
TPathParts SplitPath(const std::string& path);
std::string DirectoryOf(const std::string& path); // "." for a bare name

// Bytes free to an ordinary user on the file system that holds the folder, or nullopt.
std::optional<std::uint64_t> FreeSpace(const std::string& directory);
// For tests: answers in place of the file system while set.
void SetFreeSpaceOverride(std::function<std::optional<std::uint64_t>(const std::string&)> override);

// 0 on success, else the errno value.
[[nodiscard]] int DeleteFile(const std::string& path);
[[nodiscard]] int RenameFile(const std::string& from, const std::string& to);
// For tests: asked before every RenameFile; an error number makes it fail with that error.
void SetRenameHook(std::function<int(const std::string& from, const std::string& to)> hook);
// A second name for an existing file.
[[nodiscard]] int LinkFile(const std::string& existing, const std::string& newName);
// For tests: asked before every LinkFile; an error number makes it fail with that error.
void SetLinkHook(std::function<int(const std::string& existing, const std::string& newName)> hook);
// Swaps the files of two names in one step; EINVAL where the file system cannot.
[[nodiscard]] int ExchangeFiles(const std::string& a, const std::string& b);

// The first "temp" + number + ".$$$" that does not exist yet in the folder, or nullopt.
std::optional<std::string> MakeTempName(const std::string& directory, const std::string& prefix = "temp");

// The file a name leads to once its symbolic links are followed (the
// name itself when it is no link; a link to nothing leads to the name it
// holds, where a save makes the file).
std::string ResolveLinks(const std::string& path);
// The backup name of a file: for a name ending in ".wav" (just so, in small
// letters) the name with ".bak" in its place; for any other, the whole name
// with ".bak" after it, so that names that differ only in their letters'
// case, or in their extension, never share a backup.
std::string BackupNameFor(const std::string& path);

// Flushes the folder's entries (a rename into it) to the disk.
[[nodiscard]] bool SyncDirectory(const std::string& directory);

bool FileExists(const std::string& path);
// Whether two names lead to the same place in the file system (the same
// folder and file name), whichever file is there now.
bool SamePath(const std::string& a, const std::string& b);
// The identity of the file a name leads to now (not known when there is none).
TFileIdentity IdentityOf(const std::string& path);
// The system's text for an error number, as a sentence: "No space left on device."
std::string ReasonText(int error);

// An entry of a folder listing.
struct TFolderEntry {
    std::string name;
    bool directory; // a folder, or a link to one
    bool regular;   // a plain file, or a link to one
};
// The folder's entries without "." and "..", in no particular order; nullopt when it cannot be read.
std::optional<std::vector<TFolderEntry>> ListFolder(const std::string& directory);

// Whether a name matches a pattern of "*" (any run) and "?" (any one
// character), letters in either case; a trailing ".*" also matches names
// without an extension. Every other character stands for itself.
bool MatchesPattern(const std::string& name, const std::string& pattern);
bool HasWildcards(const std::string& text);

// The size of a file that can be opened for reading, or nullopt.
std::optional<std::uint64_t> FileSize(const std::string& path);
bool IsDirectory(const std::string& path);
// The absolute path of an existing folder with links resolved, or nullopt.
std::optional<std::string> CanonicalFolder(const std::string& directory);
// The process's working folder, or "/" when it cannot be found.
std::string CurrentFolder();

// Renames without replacing: a target that exists already fails with EEXIST.
[[nodiscard]] int RenameFileNoReplace(const std::string& from, const std::string& to);

// The program's folder in the user's cache ($XDG_CACHE_HOME, else
// ~/.cache), made private to the user when missing; nullopt with errno set
// when it cannot be made. The folder meant is told either way.
std::optional<std::string> CacheFolder(std::string* meant = nullptr);

// What a name leads to once its links are followed, for a save that would
// put a file there: a save replaces only regular files.
enum class TFileKind { Missing, Regular, Folder, Other };
TFileKind KindOf(const std::string& path);
// Whether the regular file a name leads to may not be written by this
// process: a save asks, or is told, before it replaces such a file. For
// root, whom no mode bit stops, a file that no one may write.
bool IsWriteProtected(const std::string& path);
