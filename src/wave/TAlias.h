#pragma once

#include <cstdint>

class TRiffWaveEdit;

// A data source: the file one document was opened from, shared by every
// block that names its frames. It lives while any block in a counting list
// or on the clipboard uses it; the two document objects that read its file
// live as long.
class TAlias {
public:
    TRiffWaveEdit* primaryReader = nullptr;   // reads for primary documents (the player)
    TRiffWaveEdit* secondaryReader = nullptr; // reads for secondary views (display, edits)
    std::int32_t ReferenceCount = 0;
};

// The release routine of counting lists: destroys the source's secondary
// view, then its primary document, which frees the source itself.
void TAliasDestructor(TAlias* source);
