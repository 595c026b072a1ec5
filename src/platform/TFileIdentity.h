#pragma once

#include <cstdint>

#include <sys/stat.h>

// Which file a name led to: the same identity means the very same file,
// whatever it is called now.
struct TFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known = false;
    // What the file held when looked at: another program that writes into
    // the very same file changes these.
    std::int64_t size = 0;
    std::int64_t modified = 0; // nanoseconds since 1970
    bool operator==(const TFileIdentity& other) const
    {
        return known && other.known && device == other.device && inode == other.inode;
    }
    bool operator!=(const TFileIdentity& other) const { return !(*this == other); }
    // The same file, holding what it held.
    bool Unchanged(const TFileIdentity& other) const
    {
        return *this == other && size == other.size && modified == other.modified;
    }
};

inline TFileIdentity IdentityOfStat(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true,
            static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
