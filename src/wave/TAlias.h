#pragma once

#include <cstdint>

class TRiffWaveEdit;

// A data source: the file one document was opened from, shared by every
// block that names its frames. It lives while any block in a counting list
// or on the clipboard uses it; the two document objects that read its file
// live as long.
class TAlias {
public:
    TAlias();
    ~TAlias();
    TAlias(const TAlias&) = delete;
    TAlias& operator=(const TAlias&) = delete;

    // Records name sources by handle, never by address: a handle that names
    // no living source (another process's, or a stale one) finds nothing.
    std::uint32_t Handle() const { return handle; }
    static TAlias* FromHandle(std::uint32_t handle);

    TRiffWaveEdit* primaryReader = nullptr;   // reads for primary documents (the player)
    TRiffWaveEdit* secondaryReader = nullptr; // reads for secondary views (display, edits)
    std::int32_t ReferenceCount = 0;

private:
    std::uint32_t handle;
};

// The release routine of counting lists: destroys the source's secondary
// view, then its primary document, which frees the source itself.
void TAliasDestructor(TAlias* source);
// The same release without the check of the count, for the clipboard.
void ReleaseAlias(TAlias* source);
