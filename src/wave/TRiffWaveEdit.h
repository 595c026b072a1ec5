#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "wave/TAlias.h"
#include "wave/TBlockMarks.h"
#include "wave/TBlockList.h"
#include "wave/TSampleConverter.h"
#include "wave/TBlockListIterator.h"
#include "wave/TEditHistory.h"
#include "wave/TGainEnvelope.h"
#include "wave/TMarker.h"
#include "wave/TRiffWave.h"

// Told of a format change with the new and the old format.
using TFormatChangedHandler = std::function<void(const TWaveFormat& newFormat, const TWaveFormat& oldFormat)>;
// Told of the document's new file name.
using TNameChangedHandler = std::function<void(const std::string& fileName)>;

// The editable wave document: the logical stream of a block list whose
// blocks name runs of frames in shared data sources. A document window keeps
// two of them for one document: the primary (read by the player, owner of
// the shared state) and a secondary view built from it (read by the display,
// changed by the edit commands), each with its own file handle and position.
//
// Whoever makes a document owns it (the window owns both objects, the view
// goes first). Close gives up the blocks and the document's hold on its
// source; it never ends the document itself. Samples live on in their
// sources while other documents or the clipboard use them.
class TRiffWaveEdit : public TRiffWave {
public:
    // A primary document; with countReferences its blocks keep their sources alive.
    TRiffWaveEdit(const char* fileName, TWindowBase* owner, bool countReferences);
    // The secondary view of a primary document.
    explicit TRiffWaveEdit(TRiffWaveEdit& primary);
    ~TRiffWaveEdit() override;

    void Close() override;
    std::int32_t CurrentSample() const override { return readPosition; }
    void Open(const char* fileName) override;
    std::int32_t Read(void* buffer, std::int32_t count) override;
    void Seek(const TTime& time) override;
    void SetLimit(const TTime& time) override { editLimit = time; }
    TTime Limit() const override { return editLimit; }
    std::uint32_t NumberOfSamples() const override;
    const char* ClassName() const override { return "TRiffWaveEdit"; }

    virtual bool SelectionCoversAll() const;
    // One handler of each for the document, whichever object sets it.
    virtual TRiffWaveEdit& SetFormatChangedHandler(TFormatChangedHandler handler);
    virtual TRiffWaveEdit& SetNameChangedHandler(TNameChangedHandler handler);
    virtual TRiffWaveEdit& Silence();
    virtual TRiffWaveEdit& CopyToClipboard();
    virtual TRiffWaveEdit& Cut();
    virtual TRiffWaveEdit& DeleteSelection();
    virtual TRiffWaveEdit& ReleaseClipboard();
    virtual bool IsModified() const { return shared->modified; }
    virtual TRiffWaveEdit& New(const char* name = nullptr);
    // 1 when something was pasted.
    [[nodiscard]] virtual bool Paste(bool replaceSelection);
    // Whether a paste of more than two channels into fewer asks first
    // whether to mix them all or keep the first ones (message 133); without
    // asking, the first ones are kept.
    void SetAskBeforeMixing(bool ask) { shared->askBeforeMixing = ask; }
    // Writes the logical stream as a new wave file; true when written and
    // the document updated. closing: the window is closing, so the
    // document is not rebuilt.
    [[nodiscard]] virtual bool Save(const std::string& fileName, bool closing);
    // Told, while a save writes, how many bytes of samples are written of
    // how many; answering false stops the save, which then fails without a
    // message (the one who stopped it knows why).
    using TSaveProgress = std::function<bool(std::int64_t done, std::int64_t total)>;
    void SetSaveProgress(TSaveProgress progress) { saveProgress = std::move(progress); }
    virtual TRiffWaveEdit& SetSelection(const TTime& start, const TTime& end);
    virtual TRiffWaveEdit& SelectAll();
    virtual TRiffWaveEdit& SetFormat(const TWaveFormat& format);

    // Undo and redo: each edit is a step of the document's history. Undo and
    // Redo answer the step they took back or did again (for the display to
    // follow), or none; the selection becomes the step's own.
    const TEditStep* Undo();
    const TEditStep* Redo();
    // The step's name ("Cut", "Paste", ...), or "" when there is none.
    std::string UndoName() const;
    std::string RedoName() const;
    // Markers and regions as they stand, ordered by start, then id.
    std::vector<TMarker> Markers() const;
    // Each change of the markers is one undoable step ("Add Marker",
    // "Add Region", "Rename Marker", "Move Marker", "Remove Marker"). The
    // adding calls answer the new marker's id, 0 when the place lies outside
    // the document; the others false for an unknown id or a place outside.
    std::uint32_t AddMarker(const std::string& name, std::int32_t at);
    std::uint32_t AddRegion(const std::string& name, std::int32_t first, std::int32_t last);
    [[nodiscard]] bool RenameMarker(std::uint32_t id, const std::string& name);
    // A region moves its start and keeps its length where the document has room.
    [[nodiscard]] bool MoveMarker(std::uint32_t id, std::int32_t to);
    [[nodiscard]] bool RemoveMarker(std::uint32_t id);
    // Writes frames first..last, with the markers inside them, as a new wave
    // file through the same safe save; the document itself is unchanged.
    [[nodiscard]] bool SaveRange(const std::string& fileName, std::int32_t first, std::int32_t last);
    // Shaping, each one undoable step ("Fade In", "Fade Out", "Gain",
    // "Normalize", "Crossfade") that puts envelopes on the blocks and reads
    // no sample. Fades and Crossfade take the selection; Gain and Normalize
    // the selection, or the whole document when nothing is selected. False
    // when nothing changed.
    [[nodiscard]] bool FadeIn(TFadeCurve curve);
    [[nodiscard]] bool FadeOut(TFadeCurve curve);
    [[nodiscard]] bool Gain(double dB);
    // To a peak of dBFS, the peak found from the samples (PeakOf).
    [[nodiscard]] bool Normalize(double dBFS);
    // A splice fade (10 ms while the setting is off) about each edge of the
    // selection that lies inside the document.
    [[nodiscard]] bool Crossfade();
    // The same over frames first … last.
    [[nodiscard]] bool FadeRange(bool in, TFadeCurve curve, std::int32_t first, std::int32_t last);
    [[nodiscard]] bool GainRange(double dB, std::int32_t first, std::int32_t last);
    [[nodiscard]] bool NormalizeRange(double dBFS, std::int32_t first, std::int32_t last);
    // With the peak of those frames known (PeakOf): false, changing
    // nothing, when no gain brings it to dBFS (silence, or no peak).
    bool NormalizeFrom(double peak, double dBFS, std::int32_t first, std::int32_t last);
    // The peak of frames first … last, 1 = full scale: every sample in its
    // own type times its frame's gain, before rounding or holding; -1 when
    // a source cannot be read. A source's finished summary serves where it
    // is exact; its peak worker must not be running on it. Where samples
    // are read, progress hears after each piece how many of the frames
    // have been looked at; its false stops the reading, with PeakStopped.
    using TPeakProgress = std::function<bool(std::int64_t done, std::int64_t total)>;
    static constexpr double PeakStopped = -2;
    double PeakOf(std::int32_t first, std::int32_t last, const TPeakProgress& progress = {});
    // The frame nearest `at` within 10 ms where every channel crosses the
    // centre; failing that, where one does with the least total level;
    // failing that, at itself.
    std::int32_t SnapToZero(std::int32_t at);
    // Settings ("SnapToZero", "SpliceFade" in the profile): edges of the
    // selection snapped before an edit; an equal-power fade of that many
    // milliseconds on each side of every join a cut, delete or paste makes.
    void SetSnapToZero(bool on) { snapToZero = on; }
    bool SnapsToZero() const { return snapToZero; }
    void SetSpliceFade(int milliseconds) { spliceFadeMs = std::clamp(milliseconds, 0, 1000); }
    int SpliceFade() const { return spliceFadeMs; }
    TEditHistory* History() const { return shared ? &shared->history : nullptr; }
    // Takes over the history of a document this one replaces (a window's
    // emptied document); with stepName, emptying the other is one more step.
    void TakeHistoryOf(TRiffWaveEdit& other, const char* stepName);

    // The source of the file the document was last opened from or saved over, if any.
    TAlias* Source() const { return shared ? shared->source : nullptr; }
    // The file whose layout (format chunk, container, kept chunks) a save
    // writes: the document's own, or that of the document it took the place of.
    TAlias* LayoutSource() const
    {
        return !shared ? nullptr : shared->layoutHold ? static_cast<TAlias*>(shared->layoutHold.Get()) : shared->source;
    }
    // Saves in the layout of other's file from now on, until a file is opened
    // (a window's emptied document, a range saved on its own).
    void KeepLayoutOf(const TRiffWaveEdit& other)
    {
        shared->layoutHold = TCountedRef(other.LayoutSource(), TAliasDestructor);
    }
    // Marks the document changed by something other than its own edits
    // (a window that replaced an emptied document).
    void SetModified() { shared->modified = true; }
    // The file the document's name stands for, as opened or last saved.
    const TFileIdentity& FileIdentity() const { return shared->fileIdentity; }
    void SetFileIdentity(const TFileIdentity& identity) { shared->fileIdentity = identity; }
    // The files the document has been opened from or saved over, oldest
    // first: samples of any of them are the document's own.
    const std::vector<TFileIdentity>& OwnFiles() const { return shared->ownFiles; }
    void SetOwnFiles(const std::vector<TFileIdentity>& files) { shared->ownFiles = files; }
    TBlockList* BlockList() const { return shared ? shared->blockList : nullptr; }
    std::int16_t Priority() const { return priority; }
    bool DeleteOldFile() const { return shared->deleteOldFile; }
    // The document's one selection, first and last frame (both included):
    // the same for both objects, shown by the display, taken by the edits.
    std::int32_t SelectionStart() const { return shared ? shared->selectionStart : 0; }
    std::int32_t SelectionEnd() const { return shared ? shared->selectionEnd : 0; }

protected:
    // The state a primary and its view share: one copy, owned by the primary.
    struct TShared {
        std::unique_ptr<TBlockList> blockListOwner;
        TBlockList* blockList = nullptr;
        TAlias* source = nullptr;
        TCountedRef sourceHold; // the document's own reference on its source, until Close
        TCountedRef layoutHold; // another document's file whose layout saves keep, until a file is opened
        TFileIdentity fileIdentity;
        std::vector<TFileIdentity> ownFiles;
        TRiffWaveEdit* primary = nullptr;
        TRiffWaveEdit* view = nullptr;
        bool modified = false;
        bool deleteOldFile = false;
        std::int32_t selectionStart = 0;
        std::int32_t selectionEnd = 0;
        TFormatChangedHandler formatChanged;
        TNameChangedHandler nameChanged;
        TEditHistory history;
        std::uint32_t nextMarkerId = 1;
        // Markers() as of the list's change count markersAt.
        std::vector<TMarker> markers;
        std::uint64_t markersAt = ~std::uint64_t{0};
        // The markers as read from the file markersFile, and what of its
        // marker chunks a save needs to write them anew.
        std::vector<TMarker> markersAsRead;
        TFileIdentity markersFile;
        std::vector<std::uint32_t> loopIds;
        std::vector<unsigned char> smplHeader;
        bool askBeforeMixing = false;
    };

    // The reader of this block's source for this object: the source's
    // secondary reader for a view, its primary for a primary.
    TRiffWave* ReaderOf(const TBlock& block) const;
    // Where later messages of a source's readers go: the main window, which
    // outlives every document window.
    TWindowBase* ReaderOwner() const;
    // Gives up the document's hold on its source, and on a layout it keeps.
    void ReleaseSource();
    // Puts the read position at this frame of the logical stream.
    void SeekSample(std::int32_t sample);
    // Silence for a source whose file has lost frames since it was opened.
    void ReportShortened(TAlias& source);
    // One marker step over the blocks of positions first..last and of each
    // place in reach (a gap there gets a silence block to carry its marks):
    // edit changes a block's marks (in its physical frames), answering
    // whether it changed them.
    using TMarksEdit = std::function<bool(const TBlockListNode& node, std::vector<TMark>& marks)>;
    struct TReach {
        std::int32_t at;
        bool towardEnd; // a gap is filled from at onwards, or up to at
    };
    bool MarkStep(const char* name, const std::vector<TReach>& reach, const TMarksEdit& edit);
    // The positions a marked place needs blocks for: its block, or the part of its gap.
    std::pair<std::int64_t, std::int64_t> ReachOf(const TReach& reach) const;
    void FillGap(const TReach& reach);
    std::uint32_t NewMarkId() { return shared->nextMarkerId++; }
    // Puts the markers of a newly opened file on its block.
    void ReadFileMarks(TAlias& source, std::int64_t frames);
    // Whether the markers stand as read from this source's file.
    bool MarkersAsRead(const TAlias& source) const;
    // Markers changed since they were read: their chunks, written anew.
    void AddMarkerChunks(std::vector<TChunkPlace>& chunks) const;
    // A kept "bext" moves its time reference on by the frames cut from the head.
    void KeepTimeReference(TChunkPlace& chunk, const TRiffWave& file, const TAlias& source) const;
    // Puts a silence block carrying marks over positions at..at+count-1, a gap now.
    void InsertMarkedSilence(std::int32_t at, std::int64_t count, std::vector<TMark> marks);
    // Shaping: the factor each block of the frames gets.
    using TShape = std::function<TGainFactor(const TBlock& block)>;
    // Gives the blocks of frames first … last the shape, as one step.
    bool ShapeStep(const char* name, std::int32_t first, std::int32_t last, const TShape& shape);
    bool GainStep(const char* name, double dB, std::int32_t first, std::int32_t last);
    // The same within a step under way. The search for first starts at from
    // when given (no block before it reaches first); the block after the
    // range is returned, to start the next search from.
    TBlockListNode* ShapeBlocks(std::int32_t first, std::int32_t last, const TShape& shape,
                                TBlockListNode* from = nullptr);
    // The selection, or the whole document when none.
    std::pair<std::int32_t, std::int32_t> ShapedRange() const;
    std::int64_t SpliceFrames() const;
    // Splice fades about the join before frame join, of the setting's or n frames.
    void SpliceFadeAt(std::int64_t join);
    void SpliceFadeAt(std::int64_t join, std::int64_t n);
    // The frames before at and after at + removed that splice fades reach.
    std::pair<std::int64_t, std::int64_t> SpliceMargins(std::int64_t at, std::int64_t removed) const;
    void SnapSelection();
    void ReadEditSettings();
    // The steps of Read: false when the buffer is full or the reading stops.
    struct TReadPass;
    bool WriteSilence(TReadPass& pass, std::int64_t quietEnd);
    bool ReadBlock(TReadPass& pass, TBlockListNode& cur, TRiffWave* reader);
    bool ReadSamples(TReadPass& pass, TBlockListNode& cur, TRiffWave& reader);
    // Up to count frames from frame from on into out, as the blocks hold
    // them (withGains: shaped as a save writes them), whatever play mode or
    // limit this object is in; its place and mode are kept. Frames read.
    std::int64_t ReadFramesAt(std::int64_t from, std::int64_t count, unsigned char* out, bool withGains);
    // Renames this object and, with both set, the document's other object.
    void SetFileName(const std::string& name, bool both = true);
    // Removes the selected positions, closing up with shift or leaving a gap.
    void DeleteSelected(bool shift, const char* stepName);
    // Copies the blocks of positions first … last into out, clipped to the
    // range; a gap at either end becomes a silence entry. False when no
    // block reaches the range.
    bool CopyRange(std::int32_t first, std::int32_t last, TBlockList& out) const;
    // The steps of Paste: whether the record's frames fit in 32-bit
    // positions; its frames converted to the document's format (false, with
    // the error told, when they cannot be); the gap entries taken out again.
    bool PasteFits(const std::vector<TBlock>& entries, bool replaceSelection) const;
    bool ConvertPasted(std::vector<TBlock>& entries, TCountedRef& converted, TChannelFold fold);
    // How a record of more channels than the document gives them up; false
    // when the user cancels the paste.
    bool ChooseFold(const std::vector<TBlock>& entries, TChannelFold& fold);
    static void DropGapEntries(TBlockList& list);
    // A step about to replace removed positions at `at`: the blocks before.
    std::unique_ptr<TEditStep> BeginStep(const char* name, std::int32_t at, std::int64_t removed);
    // The blocks after, and the step goes into the history.
    void EndStep(std::unique_ptr<TEditStep> step);
    // One edit's undo step: opened (when asked) with the blocks the edit
    // replaces, and closed with the blocks after by Close or, at the
    // latest, when the guard goes, so a step is never left open.
    class TStepGuard {
    public:
        TStepGuard(TRiffWaveEdit& document, bool open, const char* name, std::int32_t at, std::int64_t removed)
            : document(document), step(open ? document.BeginStep(name, at, removed) : nullptr)
        {
        }
        TStepGuard(const TStepGuard&) = delete;
        TStepGuard& operator=(const TStepGuard&) = delete;
        ~TStepGuard() { Close(); }
        void Close()
        {
            if (step)
                document.EndStep(std::move(step));
        }
        // The step being made; none when not opened or closed.
        TEditStep* Step() const { return step.get(); }

    private:
        TRiffWaveEdit& document;
        std::unique_ptr<TEditStep> step;
    };
    // Puts content (a list as CopyRange makes it) in place of removed
    // positions at `at`, then brings the document to length.
    void ReplaceRange(std::int32_t at, std::int64_t removed, const TBlockList& content, std::int64_t length);
    // Takes a step back (undo) or forth (redo) in the document.
    const TEditStep* TakeStep(const TEditStep* step, bool back);
    // The selected positions inside the document: the first one and how many.
    std::pair<std::int32_t, std::int64_t> SelectedInside(std::int64_t length) const;
    // Brings the document to at least this length with silence at its end.
    void EnsureLength(std::int64_t length);
    // The length once the selected positions are taken out.
    std::int64_t LengthAfterRemoving(std::int64_t length) const;
    // The chunks of the document's own file that a save writes again
    // (markers only while no frame has moved), and that file's reader; none
    // when a sample comes from another file.
    std::vector<TChunkPlace> ChunksToKeep(const TRiffWave*& from) const;
    // The "fmt " chunk a save writes: the file's own while it still fits the samples.
    std::vector<unsigned char> FormatChunkFor(const TRiffWave* file) const;
    // The checks and questions before a save writes anything.
    bool MaySave(const std::string& name);
    // The whole wave file; 0, or the error number. form: FourCC_RIFF, or
    // FourCC_RF64 or FourCC_BW64 with the sizes in a "ds64" chunk right after "WAVE".
    int WriteWaveFile(TRiffFile& out, const std::vector<unsigned char>& formatChunk,
                      const std::vector<TChunkPlace>& chunks, const TRiffWave* chunkSource, FOURCC form);
    static bool WriteDs64(TRiffFile& out, TChunkInfo& chunk, const TDs64& sizes);
    void ReportSaveFailure(const std::string& name, int failure);
    // Whether the file at target is the file of a source this document reads.
    bool ReadsFrom(const std::string& target) const;
    void TellNameChanged();
    // Writes the logical stream into out: block runs copied file to file,
    // gaps as silence. False when this document cannot be copied that way
    // (fast forward, sources of another frame size, a file cut short), with
    // nothing written; on a failure, failure holds the error number.
    enum class TCopyResult { NotPossible, Written, Failed };
    TCopyResult CopyStreamTo(TRiffFile& out, int& failure);
    // The same through Read, for what cannot be copied file to file.
    TCopyResult ReadStreamTo(TRiffFile& out, int& failure);

    std::unique_ptr<TBlockListIterator> iterator;
    bool isSecondary = false;
    std::uint64_t seenChanges = 0; // the list's changes when this object last sought
    std::int32_t readPosition = 0;
    bool readsGains = true; // false: Read leaves the blocks' gains out
    TTime editLimit = TTime::Unbounded;
    std::int16_t priority = 0;
    bool snapToZero = false;
    int spliceFadeMs = 0;
    TShared* shared = nullptr;
    std::unique_ptr<TShared> sharedOwner; // the primary's
    TSaveProgress saveProgress;
    std::string shortSource; // a file found cut short while a save read it
};
