#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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
int DeleteFile(const std::string& path);
int RenameFile(const std::string& from, const std::string& to);
// A second name for an existing file.
int LinkFile(const std::string& existing, const std::string& newName);

// The first "temp" + number + ".$$$" that does not exist yet in the folder, or nullopt.
std::optional<std::string> MakeTempName(const std::string& directory, const std::string& prefix = "temp");

// Flushes the folder's entries (a rename into it) to the disk.
bool SyncDirectory(const std::string& directory);

// Whether both names lead to the same existing file.
bool SameFile(const std::string& a, const std::string& b);
bool FileExists(const std::string& path);
