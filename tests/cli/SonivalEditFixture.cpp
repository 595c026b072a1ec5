/*
 * Runs the editor as a child process in the test's own folder, with the environment pointing it at
 * temporary folders. The one-line form splits its text at blanks and ends in the vector form,
 * which puts the program's path first. Running as another user is a path of its own, without a
 * cache folder or a size limit.
 */
#include "SonivalEditFixture.h"

#include <sstream>

#include <unistd.h>

TChildResult TSonivalEditFixture::Run(std::vector<std::string> arguments, std::int64_t fileSizeLimit)
{
    arguments.insert(arguments.begin(), SONIVAL_EDIT);
    TChildOptions options;
    options.directory = dir.Path();
    options.environment = {{"SONIVAL_PROFILE_DIR", profile.Path()}, {"XDG_CACHE_HOME", cache.Path()}};
    options.fileSizeLimit = fileSizeLimit;
    return RunChild(arguments, options);
}

TChildResult TSonivalEditFixture::RunAs(int user, const std::string& line)
{
    std::vector<std::string> words = {SONIVAL_EDIT};
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    // A chown that fails ends the call with a default result, before any child has been started.
    for (const TTempDir* folder : {&dir, &profile})
        if (::chown(folder->Path().c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)) != 0)
            return {};
    TChildOptions options;
    options.directory = dir.Path();
    options.environment = {{"SONIVAL_PROFILE_DIR", profile.Path()}};
    options.user = user;
    return RunChild(words, options);
}

TChildResult TSonivalEditFixture::Run(const std::string& line, std::int64_t fileSizeLimit)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    return Run(words, fileSizeLimit);
}
