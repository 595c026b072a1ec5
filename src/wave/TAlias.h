#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/TFileIdentity.h"
#include "wave/TCounted.h"

class TPeakSummary;
class TRiffWave;

// A data source: one opened wave file, shared by every block that names its
// frames. It owns its readers, so it lives on its own: while any block in a
// counting list, a document's own hold or the clipboard's table counts it,
// whatever happens to the document that opened it or to the file's name.
// Made with new, it ends by deleting itself when released.
class TAlias final : public TCounted {
public:
    // Takes over a reader that has just opened its file.
    explicit TAlias(std::unique_ptr<TRiffWave> reader = nullptr);
    ~TAlias() override;

    void LastReferenceGone() override;

    // Records name sources by handle, never by address: a handle that names
    // no living source (another process's, or a stale one) finds nothing.
    std::uint32_t Handle() const { return handle; }
    static TAlias* FromHandle(std::uint32_t handle);

    // The reader of primary documents (the player) and the one of secondary
    // views (display, edits): each keeps its own position in the file.
    TRiffWave* Reader(bool secondary);
    std::string FileName() const;
    // The file as it was opened: the same file whatever its name is now.
    const TFileIdentity& Identity() const { return identity; }
    // The bytes the file held when it was opened.
    std::int64_t OpenedSize() const { return openedSize; }

    // The exact extremes of the source's frames, built by the peak worker;
    // made on first use, with a descriptor of its own. None without a file.
    std::shared_ptr<TPeakSummary> Peaks();

    // Told once that its file has become shorter.
    bool shortened = false;

private:
    std::unique_ptr<TRiffWave> primary;
    std::unique_ptr<TRiffWave> secondary;
    TFileIdentity identity;
    std::int64_t openedSize = 0;
    std::shared_ptr<TPeakSummary> peaks;
    std::uint32_t handle;
};

// The release routine of documents' counting lists: a source whose count
// has reached 0 is destroyed, which closes its file.
void TAliasDestructor(TCounted* source);
// The same release without the check of the count, for the clipboard.
void ReleaseAlias(TAlias* source);
