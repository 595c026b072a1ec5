#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/TFileLock.h"
#include "platform/TRiffFile.h"

// The new file of a save. It is written beside its target with no name (or,
// where the file system has no unnamed files, under a locked temporary
// name), and takes the target's name in one step when committed; until
// then the old file is untouched, and an object that goes uncommitted
// leaves nothing behind. The target is the file the name's links lead to,
// and no other program saves over it while this object lives.
class TSaveFile {
public:
    // nullptr with errno telling why; EWOULDBLOCK: another program is saving the target.
    static std::unique_ptr<TSaveFile> Create(const std::string& name);
    ~TSaveFile();
    TSaveFile(const TSaveFile&) = delete;
    TSaveFile& operator=(const TSaveFile&) = delete;

    TRiffFile& File() { return *file; }
    const std::string& Target() const { return target; }

    // Gives the new file the permission bits, owner, group and extended
    // attributes of the file it replaces (as far as this process may), and
    // flushes it to the disk. 0, or the error number.
    [[nodiscard]] int Flush();
    // Puts the new file under the target's name. With a backup name the
    // replaced file takes that name beside its own first, and the new file
    // then takes the target's in one step: whenever the process may end,
    // the old file stands under its own name or the backup's. An older
    // backup goes only once the new file has its name (where the file
    // system can swap two names; else just before). 0, or the error number
    // with nothing changed; a backup that cannot be made (its name too long,
    // a folder in its place) fails it so, with backupError set to why.
    [[nodiscard]] int Commit(const std::string& backup, int& backupError);

    // For tests: false makes every save use a named temporary file, as on
    // file systems that have no unnamed ones.
    static void SetUnnamedAllowed(bool allowed);
    // For tests: called before each change that Commit makes in the folder.
    static void SetStepHook(std::function<void()> hook);

private:
    TSaveFile() = default;
    // Create's work: 0, or the error number.
    int Open(const std::string& name);
    int GiveName();

    std::string target, folder;
    std::unique_ptr<TFileLock> lock;
    std::unique_ptr<TRiffFile> file;
    std::string temporary; // the new file's name until committed; empty while it has none
    bool committed = false;
};
