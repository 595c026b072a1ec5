#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "wave/TBlockList.h"
#include "wave/TRiffWaveEdit.h"

// A document edited by frame ranges, as a script edits it: no selection,
// no history, every range [first, end) checked by the caller. Edits only
// rearrange blocks; saving is the editor's own.
class TBatchDocument final : public TRiffWaveEdit {
public:
    TBatchDocument(const std::string& fileName, TWindowBase* owner);

    std::int64_t Length() const { return NumberOfSamples(); }
    // The frames of the file as opened: more than Length() when the file
    // holds more than a document can.
    std::int64_t FileFrames() const;
    // How many frames a clip covers.
    static std::int64_t Span(const TBlockList& clip);
    // The blocks of frames first … end − 1, for Put.
    std::unique_ptr<TBlockList> Clip(std::int64_t first, std::int64_t end) const;
    // Removing and putting fade about their joins when SetSpliceFade says so.
    void Remove(std::int64_t first, std::int64_t end);
    // Silence over frames first … end − 1, keeping their markers.
    void Silence(std::int64_t first, std::int64_t end);
    using TRiffWaveEdit::Silence; // the selection's, beside it
    // Puts a clip (of this or another document) before frame at; its
    // markers come in as new ones.
    void Put(const TBlockList& clip, std::int64_t at);
    // Saving over the file keeps the old one as a backup, whatever the settings say.
    void KeepBackup() { shared->deleteOldFile = false; }
};
