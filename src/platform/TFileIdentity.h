#pragma once

#include <cstdint>

// Which file a name led to: the same identity means the very same file,
// whatever it is called now.
struct TFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known = false;
    bool operator==(const TFileIdentity& other) const
    {
        return known && other.known && device == other.device && inode == other.inode;
    }
    bool operator!=(const TFileIdentity& other) const { return !(*this == other); }
};
