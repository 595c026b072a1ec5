/*
 * Checks that one holder at a time counts as the first instance in a folder, and that a usable
 * private runtime folder is found when the session names none. The second test changes
 * XDG_RUNTIME_DIR and TMPDIR for the whole process, so it saves both first and puts them back at
 * the end. Qt is then asked for its runtime location, to show that it accepts the chosen folder
 * silently.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/TInstanceLock.h"
#include "support/WaveFiles.h"

namespace {

TEST(TInstanceLock, OnlyTheFirstHolderIsFirstUntilItEnds)
{
    TTempDir dir;
    // Held in an optional so that reset() can end it in the middle of the test.
    std::optional<TInstanceLock> first(std::in_place, dir.Path());
    EXPECT_TRUE(first->IsFirstInstance());
    {
        // Both holders live in this one process, so the lock must also clash there and not only
        // between processes.
        TInstanceLock second(dir.Path());
        EXPECT_FALSE(second.IsFirstInstance());
    }
    first.reset();
    TInstanceLock next(dir.Path());
    EXPECT_TRUE(next.IsFirstInstance());
    // An unusable folder never claims to be first.
    TInstanceLock nowhere(dir.File("missing"));
    EXPECT_FALSE(nowhere.IsFirstInstance());
}

// Global because Qt's message handler is a plain function pointer that can carry no state of its
// own.
QStringList messages;

void Keep(QtMsgType, const QMessageLogContext&, const QString& text)
{
    messages.push_back(text);
}

// A session without a runtime folder gets a private one of ours in the
// temporary folder, named in the environment, so the toolkit takes it
// without a word; one the session sets is left as it is.
TEST(TInstanceLock, WithoutARuntimeFolderOneOfOurOwnIsUsed)
{
    namespace fs = std::filesystem;
    const std::string own = "sonival-runtime-" + std::to_string(::getuid());
    // Each case plants something under our own name first. A folder of ours that is open to others
    // is kept and narrowed to 0700; a file or a link is passed over for a folder whose name only
    // starts the same.
    const struct {
        const char* name;
        std::function<void(const std::string& tmp)> before;
        bool sameName; // the folder of our own name is used
    } cases[] = {
        {"none yet", [](const std::string&) {}, true},
        {"ours, open to others", [&](const std::string& tmp) { fs::create_directory(tmp + "/" + own); ::chmod((tmp + "/" + own).c_str(), 0777); }, true},
        {"a file in its place", [&](const std::string& tmp) { WriteBytes(tmp + "/" + own, {1}); }, false},
        {"a link in its place", [&](const std::string& tmp) { fs::create_directory_symlink(tmp, tmp + "/" + own); }, false},
    };
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    // Copied because later setenv calls may invalidate getenv's pointer; afterwards the pointer
    // only tells whether the variable was set.
    const std::string keptRuntime = oldRuntime ? oldRuntime : "";
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string keptTmp = oldTmp ? oldTmp : "";
    TTempDir top;
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new temporary folder for each case, so nothing planted earlier is found again.
        const std::string tmp = top.File(std::to_string(++number));
        fs::create_directory(tmp);
        c.before(tmp);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", tmp.c_str(), 1);
        // This folder is never created, so no session folder can be picked and the choice falls to
        // TMPDIR.
        const std::string folder = TInstanceLock::UseRuntimeFolder(top.File("no-sessions"));
        EXPECT_EQ(folder == tmp + "/" + own, c.sameName) << folder;
        EXPECT_EQ(folder.rfind(tmp + "/" + own, 0), 0u) << folder;
        struct stat status {};
        // lstat does not follow links, so a link to a folder would fail the check below.
        ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        // The mask includes the set-id and sticky bits, so the mode must be exactly 0700.
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        ASSERT_NE(std::getenv("XDG_RUNTIME_DIR"), nullptr);
        EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), folder);
        messages.clear();
        // Installed around this one call only, so the list holds just what Qt says about the
        // runtime folder.
        const QtMessageHandler previous = qInstallMessageHandler(Keep);
        const QString asked = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        qInstallMessageHandler(previous);
        EXPECT_EQ(asked.toStdString(), folder);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        // Asked again, the same.
        EXPECT_EQ(TInstanceLock::UseRuntimeFolder(top.File("no-sessions")), folder);
        TInstanceLock lock;
        EXPECT_TRUE(lock.IsFirstInstance());
    }
    // The session's folder, where it is there as the session makes it.
    const std::string sessions = top.File("run-user"), session = sessions + "/" + std::to_string(::getuid());
    fs::create_directories(session);
    // With 0755 others can look in, so the session's folder is refused; with 0700 it is taken. The
    // variable is unset in each round because the call leaves it set, and a set variable wins.
    for (const mode_t mode : {0755, 0700}) {
        SCOPED_TRACE(mode);
        ::chmod(session.c_str(), mode);
        ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(TInstanceLock::UseRuntimeFolder(sessions) == session, mode == 0700);
        EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")) == session, mode == 0700);
    }
    ::setenv("XDG_RUNTIME_DIR", "/given", 1);
    // Returned as it stands, although nothing here creates such a folder.
    EXPECT_EQ(TInstanceLock::UseRuntimeFolder(), "/given");
    // A variable that was missing is removed again, since an empty one is not the same as none.
    if (oldRuntime)
        ::setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    if (oldTmp)
        ::setenv("TMPDIR", keptTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

} // namespace
