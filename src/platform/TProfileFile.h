#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A profile file of "[section]" headings and "key=value" lines, read afresh
// at every call. Section and key names compare case-insensitively, names and
// values are trimmed of surrounding whitespace, and the first matching section
// and the first matching key in it win. Lines starting with ';' or '#' are
// comments. Lines end with LF, CRLF or a lone CR, even mixed; a UTF-8
// byte-order mark at the start belongs to no line. A missing, unreadable or
// non-regular file reads as empty.
class TProfileFile {
public:
    explicit TProfileFile(std::string path) : path(std::move(path)) {}
    const std::string& Path() const { return path; }

    // The key's trimmed value; nothing when the file, the section or the key is absent.
    std::optional<std::string> ReadString(const std::string& section, const std::string& key) const;

    // The decimal number the key's value starts with; nothing when the key is
    // absent or its value blank.
    std::optional<std::int64_t> ReadInt(const std::string& section, const std::string& key) const;

    // Sets key=value, creating the folder, the file and the section when
    // needed and keeping every other line byte for byte, the byte-order mark
    // included; new lines end as the file's first line does. The new file is
    // written beside the old one, flushed and renamed over it, so the old
    // profile stays whole until the new one is complete. False, with the
    // old file untouched and no temporary file left, when that fails or a
    // name or the value cannot be stored on one line.
    [[nodiscard]] bool WriteString(const std::string& section, const std::string& key, const std::string& value) const;

    // The decimal number a text starts with: an optional sign, then digits;
    // 0 when there are none. Huge numbers saturate instead of overflowing.
    static std::int64_t ParseInt(std::string_view text);

private:
    std::string path;
};

// Where profile files are kept: the folder named by SONIVAL_PROFILE_DIR when
// set, else $XDG_CONFIG_HOME, else ~/.config; the result is that folder + "/" + fileName.
std::string ProfileFilePath(const std::string& fileName);
