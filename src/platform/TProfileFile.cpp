#include "platform/TProfileFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view Blanks = " \t\r\v\f";

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(Blanks);
    return text.substr(first, last - first + 1);
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    a = Trim(a);
    b = Trim(b);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

enum class TLineKind { Other, Section, Key };

struct TLine {
    TLineKind kind = TLineKind::Other;
    std::string_view name;
    std::string_view value;
};

// One line without its terminator.
TLine ParseLine(std::string_view body)
{
    const std::string_view text = Trim(body);
    if (text.empty() || text[0] == ';' || text[0] == '#')
        return {};
    if (text[0] == '[') {
        // A heading without its closing bracket still names a section, so
        // keys under a damaged heading never leak into the one before.
        const auto close = text.find(']');
        const std::string_view name = text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        return {TLineKind::Section, Trim(name), {}};
    }
    const auto equals = text.find('=');
    if (equals == std::string_view::npos)
        return {};
    const std::string_view name = Trim(text.substr(0, equals));
    if (name.empty())
        return {};
    return {TLineKind::Key, name, Trim(text.substr(equals + 1))};
}

// Lines of a file, each keeping its terminator so that a rewrite can put
// back untouched lines exactly as they were. Files written elsewhere end
// their lines with LF, CRLF or a lone CR, sometimes mixed: all three end one.
std::vector<std::string_view> SplitLines(std::string_view content)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const auto end = content.find_first_of("\r\n", start);
        std::size_t next = content.size();
        if (end != std::string_view::npos)
            next = content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n' ? end + 2 : end + 1;
        lines.push_back(content.substr(start, next - start));
        start = next;
    }
    return lines;
}

// The line's terminator: "\n", "\r\n", "\r" or nothing.
std::string_view Terminator(std::string_view line)
{
    if (line.ends_with("\r\n"))
        return line.substr(line.size() - 2);
    if (line.ends_with('\n') || line.ends_with('\r'))
        return line.substr(line.size() - 1);
    return {};
}

std::string_view Body(std::string_view line)
{
    line.remove_suffix(Terminator(line).size());
    return line;
}

// A UTF-8 byte-order mark that some editors put at the start of a file; it
// belongs to no line, and a rewrite keeps it.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

std::string_view WithoutMark(std::string_view content)
{
    if (content.starts_with(ByteOrderMark))
        content.remove_prefix(ByteOrderMark.size());
    return content;
}

struct TLocation {
    std::optional<std::size_t> section; // the heading's line
    std::size_t lastKey = 0;            // the section's last key line, or its heading
    std::optional<std::size_t> key;
};

TLocation Locate(const std::vector<std::string_view>& lines, const std::string& section, const std::string& key)
{
    TLocation location;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TLine line = ParseLine(Body(lines[i]));
        if (line.kind == TLineKind::Section) {
            if (location.section)
                break; // the first matching section wins
            if (SameName(line.name, section)) {
                location.section = i;
                location.lastKey = i;
            }
        } else if (line.kind == TLineKind::Key && location.section) {
            location.lastKey = i;
            if (!location.key && SameName(line.name, key))
                location.key = i;
        }
    }
    return location;
}

enum class TLoad { Ok, Absent, Failed };

TLoad Load(const std::string& path, std::string& content, mode_t* mode = nullptr)
{
    content.clear();
    // Non-blocking, so that a FIFO put in the profile's place cannot hang us.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? TLoad::Absent : TLoad::Failed;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return TLoad::Failed;
    }
    if (mode)
        *mode = info.st_mode & 07777;
    char buffer[8192];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            content.clear();
            return TLoad::Failed;
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return TLoad::Ok;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool MakeFolders(const std::string& folder)
{
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    for (std::size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t put = write(fd, data.data(), data.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Writes content beside path and renames it over path; on any failure the
// temporary file is removed and path is left as it was.
bool ReplaceFile(const std::string& path, const std::string& content, std::optional<mode_t> mode)
{
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, content) && (!mode || fchmod(fd, *mode) == 0) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable; the file is already complete either way.
    const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

bool StorableName(std::string_view name, std::string_view forbidden)
{
    const std::string_view trimmed = Trim(name);
    if (trimmed.empty() || trimmed != name)
        return false;
    return name.find_first_of(forbidden) == std::string_view::npos;
}

} // namespace

std::optional<std::string> TProfileFile::ReadString(const std::string& section, const std::string& key) const
{
    std::string content;
    if (Load(path, content) != TLoad::Ok)
        return std::nullopt;
    const std::vector<std::string_view> lines = SplitLines(WithoutMark(content));
    const TLocation location = Locate(lines, section, key);
    if (!location.key)
        return std::nullopt;
    return std::string(ParseLine(Body(lines[*location.key])).value);
}

std::optional<std::int64_t> TProfileFile::ReadInt(const std::string& section, const std::string& key) const
{
    const std::optional<std::string> text = ReadString(section, key);
    if (!text || text->empty())
        return std::nullopt;
    return ParseInt(*text);
}

std::int64_t TProfileFile::ParseInt(std::string_view text)
{
    constexpr std::int64_t Limit = std::int64_t{1} << 40; // far beyond any setting, far from overflow
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > Limit)
            value = Limit;
    }
    return negative ? -value : value;
}

bool TProfileFile::WriteString(const std::string& section, const std::string& key, const std::string& value) const
{
    using namespace std::string_view_literals;
    // Names and value must come back unchanged from one line of the file.
    if (!StorableName(section, "]\r\n\0"sv) || !StorableName(key, "=\r\n\0"sv) || key[0] == '[' || key[0] == ';' ||
        key[0] == '#' || value.find_first_of("\r\n\0"sv) != std::string::npos || Trim(value) != value)
        return false;

    // Write through a symbolic link rather than replacing the link itself.
    std::string target = path;
    if (char* real = realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }

    std::string content;
    mode_t mode = 0;
    const TLoad load = Load(target, content, &mode);
    if (load == TLoad::Failed)
        return false; // never replace a profile we could not read
    if (load == TLoad::Absent && !MakeFolders(FolderOf(target)))
        return false;

    const std::string_view text = WithoutMark(content);
    const std::vector<std::string_view> lines = SplitLines(text);
    const TLocation location = Locate(lines, section, key);
    // New lines follow the file's own line ends, as its first line ends.
    std::string newline = "\n";
    for (const std::string_view line : lines) {
        if (!Terminator(line).empty()) {
            newline = Terminator(line);
            break;
        }
    }

    std::string out(content.data(), text.data() - content.data()); // the mark, if any
    out.reserve(content.size() + section.size() + key.size() + value.size() + 8);
    if (location.key) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i != *location.key) {
                out += lines[i];
                continue;
            }
            // Keep the key as spelt and spaced in the file; replace what follows "=".
            const std::string_view body = Body(lines[i]);
            std::size_t start = body.find('=') + 1;
            while (start < body.size() && (body[start] == ' ' || body[start] == '\t'))
                ++start;
            out += body.substr(0, start);
            out += value;
            out += Terminator(lines[i]);
        }
    } else if (location.section) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            out += lines[i];
            if (i == location.lastKey) {
                if (Terminator(lines[i]).empty())
                    out += newline;
                out += key + "=" + value + newline;
            }
        }
    } else {
        out += text;
        if (!lines.empty()) {
            if (Terminator(lines.back()).empty())
                out += newline;
            if (!Trim(Body(lines.back())).empty())
                out += newline; // a blank line before the new section
        }
        out += "[" + section + "]" + newline + key + "=" + value + newline;
    }
    return ReplaceFile(target, out, load == TLoad::Ok ? std::optional<mode_t>(mode) : std::nullopt);
}

std::string ProfileFilePath(const std::string& fileName)
{
    std::string folder;
    if (const char* own = std::getenv("SONIVAL_PROFILE_DIR"); own && *own) {
        folder = own;
    } else if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        folder = config; // a relative value is invalid and ignored
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            if (const passwd* user = getpwuid(getuid()))
                home = user->pw_dir;
        }
        folder = std::string(home && *home ? home : ".") + "/.config";
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/" + fileName;
}
