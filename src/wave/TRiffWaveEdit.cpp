#include "wave/TRiffWaveEdit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "foundation/Profile.h"
#include "foundation/PumpMessages.h"
#include "platform/FileServices.h"
#include "platform/TSaveFile.h"
#include "wave/TClipboardBase.h"
#include "wave/TGainApply.h"
#include "wave/TSampleConverter.h"

namespace {

// Names of new documents: noname00.wav, noname01.wav, ...
std::uint16_t NewDocumentCounter = 0;
// Frame positions are signed 32-bit.
constexpr std::int64_t MaxDocumentFrames = 0x7FFFFFFF;


} // namespace

TRiffWaveEdit::TRiffWaveEdit(const char* name, TWindowBase* owner, bool countReferences)
    : TRiffWave(nullptr, owner), sharedOwner(std::make_unique<TShared>())
{
    shared = sharedOwner.get();
    shared->primary = this;
    shared->blockListOwner = std::make_unique<TBlockList>();
    shared->blockList = shared->blockListOwner.get();
    if (countReferences)
        shared->blockList->SetReleaseHandler(TAliasDestructor);
    iterator = std::make_unique<TBlockListIterator>(*shared->blockList);
    if (name && *name)
        Open(name);
    priority = owner ? ReadProfileInt(ClassName(), "Priority", 0, 0, 32767) : 0;
    shared->deleteOldFile = ReadProfileInt(ClassName(), "DeleteOldFile", 0, 0, 1) != 0;
    ReadEditSettings();
}

TRiffWaveEdit::TRiffWaveEdit(TRiffWaveEdit& primary)
    : TRiffWave(nullptr, primary.GetOwner()), isSecondary(true), shared(primary.shared)
{
    format = primary.format;
    shared->view = this;
    const std::string name = primary.FileName();
    if (!name.empty())
        fileName = std::make_unique<std::string>(name);
    iterator = std::make_unique<TBlockListIterator>(*shared->blockList);
    ReadEditSettings();
}

void TRiffWaveEdit::ReadEditSettings()
{
    snapToZero = ReadProfileInt(ClassName(), "SnapToZero", 0, 0, 1) != 0;
    spliceFadeMs = ReadProfileInt(ClassName(), "SpliceFade", 0, 0, 1000);
}

TRiffWaveEdit::~TRiffWaveEdit()
{
    iterator.reset();
    if (!isSecondary) {
        Close();
        // A view that outlives its primary must not reach the freed state.
        if (shared && shared->view)
            shared->view->shared = nullptr;
        sharedOwner.reset();
    } else if (shared && shared->view == this) {
        shared->view = nullptr;
    }
}

TWindowBase* TRiffWaveEdit::ReaderOwner() const
{
    TWindowBase* owner = GetOwner();
    TApplicationBase* application = owner ? owner->Application() : nullptr;
    TWindowBase* main = application ? application->MainWindow() : nullptr;
    return main ? main : owner;
}

void TRiffWaveEdit::ReleaseSource()
{
    // Taken out first: the source may end as the hold goes.
    const TCountedRef hold = std::move(shared->sourceHold);
    const TCountedRef layout = std::move(shared->layoutHold);
    shared->source = nullptr;
}

void TRiffWaveEdit::Close()
{
    TBlockList* list = BlockList();
    if (!list || isSecondary)
        return;
    // What only the history kept alive goes with it.
    shared->history.Clear();
    list->Empty();
    ReleaseSource();
}

TRiffWaveEdit& TRiffWaveEdit::New(const char* name)
{
    const bool viewNamed = shared && shared->view && !shared->view->FileName().empty();
    if (!FileName().empty() || viewNamed) {
        Error(2, "TRiffWaveEdit::New()");
        return *this;
    }
    std::string newName;
    if (name && *name) {
        newName = name;
    } else {
        char generated[32];
        std::snprintf(generated, sizeof generated, "noname%02u.wav", static_cast<unsigned>(NewDocumentCounter));
        ++NewDocumentCounter;
        newName = generated;
    }
    SetFileName(newName);
    return *this;
}

void TRiffWaveEdit::SetFileName(const std::string& name, bool both)
{
    fileName = std::make_unique<std::string>(name);
    if (!both || !shared)
        return;
    // One document, one name: the other object takes it too.
    for (TRiffWaveEdit* other : {shared->primary, shared->view}) {
        if (other && other != this)
            other->fileName = std::make_unique<std::string>(name);
    }
}

void TRiffWaveEdit::TellNameChanged()
{
    // A copy: the handler may set another in its place.
    if (const TNameChangedHandler handler = shared ? shared->nameChanged : nullptr)
        handler(FileName());
}

void TRiffWaveEdit::Open(const char* name)
{
    if (!name || !*name) {
        Error(10, name ? name : "");
        return;
    }
    TBlockList* list = BlockList();
    if (!list) {
        Error(2, "TRiffWaveEdit::Open() !Blocklist");
        return;
    }
    if (isSecondary) {
        fileName = std::make_unique<std::string>(name);
        if (iterator)
            iterator->First();
        return;
    }
    list->Empty();
    ReleaseSource();
    TRiffWave::Open(name);
    // Positions are signed 32-bit: a longer file is refused, not cut short unasked.
    if (OpenSucceeded() && FileFrames() > MaxDocumentFrames)
        Error(131, name, MB::Ok, PrintGrouped64(static_cast<std::uint64_t>(FileFrames())),
              PrintGrouped64(MaxDocumentFrames));
    if (!OpenSucceeded() || FileFrames() > MaxDocumentFrames) {
        file.reset();
        return;
    }
    // The file belongs to its source from now on, which outlives this
    // document while anything else uses its samples.
    auto reader = std::make_unique<TRiffWave>(nullptr, ReaderOwner());
    reader->TakeFileOf(*this);
    const std::uint32_t frames = reader->NumberOfSamples();
    auto* opened = new TAlias(std::move(reader));
    shared->source = opened;
    shared->fileIdentity = opened->Identity();
    if (std::find(shared->ownFiles.begin(), shared->ownFiles.end(), shared->fileIdentity) == shared->ownFiles.end())
        shared->ownFiles.push_back(shared->fileIdentity);
    // An open document holds its own source, so no edit that drops its
    // last block of it can end the source while the document is open.
    shared->sourceHold = TCountedRef(opened, TAliasDestructor);
    if (TRiffWaveEdit* view = shared->view)
        view->format = format;
    if (frames > 0) {
        const TBlockList one(TBlock(opened, 0, static_cast<std::int32_t>(frames - 1), 0, &opened->ReferenceCount));
        list->Insert(one, 0, true, TInsertMode::StartsAt);
    }
    ReadFileMarks(*opened, frames);
    if (iterator)
        iterator->First();
    readPosition = 0;
    seenChanges = list->Changes();
}

std::uint32_t TRiffWaveEdit::NumberOfSamples() const
{
    const TBlockList* list = BlockList();
    if (!list || !list->Last())
        return 0;
    return static_cast<std::uint32_t>(list->Last()->LogicalEndSample) + 1;
}

TRiffWave* TRiffWaveEdit::ReaderOf(const TBlock& block) const
{
    TAlias* source = block.Source();
    return source ? source->Reader(isSecondary) : nullptr;
}

void TRiffWaveEdit::Seek(const TTime& time)
{
    SeekSample(TimeToSample(time));
}

void TRiffWaveEdit::SeekSample(std::int32_t s)
{
    readPosition = s;
    if (const TBlockList* list = BlockList())
        seenChanges = list->Changes();
    if (!iterator || !iterator->First())
        return;
    TBlockListNode* found = iterator->Current();
    if (found->LogicalStartSample <= s) {
        while (found) {
            if (found->LogicalStartSample <= s && s <= found->LogicalEndSample)
                break;
            TBlockListNode* next = (*iterator)++ ? iterator->Current() : nullptr;
            if (next && next->LogicalStartSample > s) {
                found = next;
                break;
            }
            found = next;
        }
    }
    if (!found || !found->Data)
        return;
    TRiffWave* reader = ReaderOf(*found);
    if (!reader) {
        readPosition = 0;
        return;
    }
    // A position in the gap before the block waits at the block's start:
    // the frames before it in the source are not part of this document.
    reader->SeekFrame(std::int64_t{found->PhysicalStartSample} +
                      std::max<std::int64_t>(0, std::int64_t{s} - found->LogicalStartSample));
}

void TRiffWaveEdit::ReportShortened(TAlias& source)
{
    if (source.shortened)
        return;
    source.shortened = true;
    Warning(120, source.FileName());
}

// What one Read keeps fixed, and the bytes it has put in the buffer so far.
struct TRiffWaveEdit::TReadPass {
    unsigned char* out;
    std::int64_t n;
    std::int64_t frameSize;
    std::int64_t maxBytes;
    // The limit in frames of the logical stream, so that moving it into a
    // source's frames is exact.
    std::int64_t limitSample;
    std::int16_t mode;
    std::int64_t interval;
    std::int64_t width;
    unsigned char silence;
    std::int64_t total = 0;

    // Whether not one more frame fits or may be read.
    bool Full(std::int64_t readPosition) const
    {
        return total + frameSize > maxBytes || total + frameSize > n || readPosition >= limitSample;
    }
};

std::int32_t TRiffWaveEdit::Read(void* buffer, std::int32_t n)
{
    const TBlockList* list = BlockList();
    if (!list || n <= 0)
        return 0;
    // The blocks changed since this object found its place (an edit or a
    // save through the other object): find it again in the list as it is.
    if (seenChanges != list->Changes())
        SeekSample(readPosition);
    if (!iterator || !iterator->Current())
        return 0;
    const std::int64_t frameSize = format.FrameSize();
    if (frameSize == 0)
        return 0;
    const std::int64_t length = NumberOfSamples();
    TReadPass pass{static_cast<unsigned char*>(buffer),
                   n,
                   frameSize,
                   std::max<std::int64_t>(0, length - readPosition) * frameSize,
                   TimeToSample(editLimit),
                   PlayMode(),
                   TimeToSample(TRiffWave::FastForwardInterval()),
                   TimeToSample(TRiffWave::FastForwardWidth()),
                   format.SilenceByte()};
    TBlockListNode* cur = iterator->Current();
    TRiffWave* reader = ReaderOf(*cur);
    while (cur && pass.total < pass.maxBytes && pass.total < n) {
        if (!ReadBlock(pass, *cur, reader))
            break;
        cur = ++(*iterator);
        if (cur) {
            reader = ReaderOf(*cur);
            if (reader)
                reader->SeekFrame(cur->PhysicalStartSample);
        }
    }
    return static_cast<std::int32_t>(pass.total);
}

std::int64_t TRiffWaveEdit::ReadFramesAt(std::int64_t from, std::int64_t count, unsigned char* out, bool withGains)
{
    const std::int64_t frameSize = format.FrameSize();
    if (frameSize == 0 || count <= 0 || from < 0 || from >= NumberOfSamples())
        return 0;
    // The display's scan leaves this object in fast forward: the frames
    // wanted here are every one of them.
    const std::int32_t resumeAt = readPosition;
    const TTime limit = editLimit;
    const std::int16_t mode = playMode;
    const std::uint32_t into = bytesIntoWidth;
    editLimit = TTime::Unbounded;
    playMode = Normal;
    readsGains = withGains;
    SeekSample(static_cast<std::int32_t>(from));
    std::int64_t done = 0;
    // Read counts bytes in 32 bits: whole frames at a time, well below that.
    const std::int64_t most = std::max<std::int64_t>(1, (std::int64_t{1} << 24) / frameSize);
    while (done < count) {
        const std::int64_t ask = std::min(count - done, most);
        const std::int32_t got = Read(out + done * frameSize, static_cast<std::int32_t>(ask * frameSize));
        if (got <= 0)
            break;
        done += got / frameSize;
        if (got < ask * frameSize)
            break;
    }
    readsGains = true;
    playMode = mode;
    bytesIntoWidth = into;
    editLimit = limit;
    SeekSample(resumeAt);
    return done;
}

bool TRiffWaveEdit::WriteSilence(TReadPass& pass, std::int64_t quietEnd)
{
    // Frames of silence at the read position, as far as quietEnd, the
    // limit, the buffer and the document allow.
    while (pass.total + pass.frameSize <= pass.maxBytes && pass.total + pass.frameSize <= pass.n &&
           readPosition < quietEnd && readPosition < pass.limitSample) {
        std::memset(pass.out + pass.total, pass.silence, static_cast<std::size_t>(pass.frameSize));
        pass.total += pass.frameSize;
        readPosition = SamplePosition::Add(readPosition, 1);
        if (pass.mode == FastForward) {
            ++bytesIntoWidth;
            if (bytesIntoWidth >= pass.width) {
                readPosition = SamplePosition::Add(readPosition, pass.interval - pass.width);
                bytesIntoWidth = 0;
            }
        }
    }
    return readPosition >= quietEnd;
}

bool TRiffWaveEdit::ReadBlock(TReadPass& pass, TBlockListNode& cur, TRiffWave* reader)
{
    const bool silent = !cur.Data;
    if (reader) {
        if (pass.mode == FastForward)
            reader->TRiffWave::SetFastForward(FastForwardInterval(), FastForwardWidth());
        else
            reader->TRiffWave::NormalMode();
    }
    // Silence up to the block's start, or through a silence block.
    const std::int64_t quietEnd = silent ? std::int64_t{cur.LogicalEndSample} + 1 : cur.LogicalStartSample;
    if (readPosition < quietEnd) {
        const bool through = WriteSilence(pass, quietEnd);
        if (!through || pass.Full(readPosition))
            return false;
        if (!silent)
            reader->SeekFrame(cur.PhysicalStartSample);
    }
    return silent || ReadSamples(pass, cur, *reader);
}

bool TRiffWaveEdit::ReadSamples(TReadPass& pass, TBlockListNode& cur, TRiffWave& reader)
{
    if (pass.limitSample <= cur.LogicalStartSample)
        return false;
    const std::int64_t blockEnd = std::int64_t{cur.PhysicalEndSample} + 1;
    const std::int64_t movedLimit = pass.limitSample - cur.LogicalStartSample + cur.PhysicalStartSample;
    reader.SetFrameLimit(std::min(blockEnd, movedLimit));

    const std::int32_t before = reader.TRiffWave::CurrentSample();
    // A gain applies to whole frames: a block that has one is read so.
    const std::int64_t room = pass.n - pass.total;
    const std::int64_t ask = cur.Gain() ? room - room % pass.frameSize : room;
    std::int32_t got = reader.TRiffWave::Read(pass.out + pass.total, static_cast<std::int32_t>(ask));
    if (got < 0) {
        Warning(2, "TRiffWaveEdit::Read nRead < 0");
        got = 0;
    }
    if (cur.Gain() && got > 0 && readsGains)
        ApplyGain(pass.out + pass.total, got / pass.frameSize, before, reader.Format(), *cur.Gain());
    pass.total += got;
    const std::int32_t after = reader.TRiffWave::CurrentSample();
    readPosition = SamplePosition::Add(readPosition, std::int64_t{after} - before);
    if (pass.total > pass.n)
        Warning(2, "TRiffWaveEdit::Read() nRead > bufferLength.");
    if (pass.total > pass.maxBytes)
        Warning(2, "TRiffWaveEdit::Read() nRead > nBytes.");
    if (pass.total >= pass.maxBytes || pass.total >= pass.n)
        return false;
    // The source gave less than its block holds while there was room and
    // no limit: its file has been cut short since it was opened.
    const std::int64_t stop = std::min(blockEnd, movedLimit);
    if (pass.mode != FastForward && after < stop) {
        pass.total -= got % pass.frameSize; // a frame cut in two is no frame
        ReportShortened(*cur.Source());     // it gave the reader
        const std::int64_t blockLogicalEnd = std::int64_t{cur.LogicalEndSample} + 1;
        if (!WriteSilence(pass, std::min(blockLogicalEnd, pass.limitSample)) || pass.Full(readPosition))
            return false;
    }
    return true;
}

TRiffWaveEdit& TRiffWaveEdit::SetFormatChangedHandler(TFormatChangedHandler handler)
{
    shared->formatChanged = std::move(handler);
    return *this;
}

TRiffWaveEdit& TRiffWaveEdit::SetNameChangedHandler(TNameChangedHandler handler)
{
    shared->nameChanged = std::move(handler);
    return *this;
}

TRiffWaveEdit& TRiffWaveEdit::SetFormat(const TWaveFormat& newFormat)
{
    if (NumberOfSamples() > 0) {
        Error(1, "SetFormat on non-empty file");
        return *this;
    }
    const TWaveFormat old = format;
    // One document, one format: both objects take it.
    format = newFormat;
    if (shared->view)
        shared->view->format = newFormat;
    if (shared->primary)
        shared->primary->format = newFormat;
    // A copy: the handler may set another in its place.
    if (const TFormatChangedHandler handler = shared->formatChanged)
        handler(newFormat, old);
    return *this;
}

// ---- Selection and editing ----

TRiffWaveEdit& TRiffWaveEdit::SetSelection(const TTime& start, const TTime& end)
{
    if (!shared)
        return *this;
    shared->selectionStart = TimeToSample(start);
    shared->selectionEnd = TimeToSample(end);
    return *this;
}

TRiffWaveEdit& TRiffWaveEdit::SelectAll()
{
    const TBlockList* list = BlockList();
    if (list && list->First()) {
        shared->selectionStart = list->First()->LogicalStartSample;
        shared->selectionEnd = list->Last()->LogicalEndSample;
    }
    return *this;
}

bool TRiffWaveEdit::SelectionCoversAll() const
{
    // Whether silencing or deleting the selection would leave nothing: every
    // position counts, silence included, since a document keeps its silence.
    const std::uint32_t length = NumberOfSamples();
    return length > 0 && static_cast<std::uint32_t>(shared->selectionStart) == 0 &&
           static_cast<std::uint32_t>(shared->selectionEnd) >= length - 1;
}

void TRiffWaveEdit::EnsureLength(std::int64_t length)
{
    TBlockList* list = BlockList();
    const std::int64_t current = NumberOfSamples();
    if (length <= current || length > 0x7FFFFFFF)
        return;
    // A document that ends in silence keeps that silence as a block of its
    // own: a gap after the last block would not count.
    TBlockListNode* last = list->Last();
    // (A block with marks is never stretched: marks it hides past its end would show again.)
    if (last && !last->Data && !last->Marks()) {
        last->PhysicalEndSample = SamplePosition::Wrap(last->PhysicalEndSample + (length - current));
        last->LogicalEndSample = SamplePosition::Wrap(length - 1);
        list->MarkChanged();
        return;
    }
    const auto from = static_cast<std::int32_t>(current);
    list->Append(TBlock(nullptr, from, static_cast<std::int32_t>(length - 1), from));
}

std::int64_t TRiffWaveEdit::LengthAfterRemoving(std::int64_t length) const
{
    // The selected positions that lie inside the document.
    const std::int64_t first = std::max<std::int64_t>(shared->selectionStart, 0);
    const std::int64_t last = std::min<std::int64_t>(shared->selectionEnd, length - 1);
    return length - std::max<std::int64_t>(0, last - first + 1);
}

std::pair<std::int32_t, std::int64_t> TRiffWaveEdit::SelectedInside(std::int64_t length) const
{
    const std::int64_t first = std::max<std::int64_t>(shared->selectionStart, 0);
    const std::int64_t last = std::min<std::int64_t>(shared->selectionEnd, length - 1);
    return {static_cast<std::int32_t>(std::min(first, length)), std::max<std::int64_t>(0, last - first + 1)};
}

void TRiffWaveEdit::DeleteSelected(bool shift, const char* stepName)
{
    const std::int64_t length = NumberOfSamples();
    if (length == 0) {
        Warning(113, FileName());
        return;
    }
    if (shift)
        SnapSelection();
    const auto [at, count] = SelectedInside(length);
    // A splice fade reaches into the frames about the join: the step holds them too.
    const auto [lead, trail] = shift && count > 0 ? SpliceMargins(at, count) : std::pair<std::int64_t, std::int64_t>();
    TStepGuard step(*this, count > 0, stepName, static_cast<std::int32_t>(at - lead), count + lead + trail);
    // Silence keeps the markers of the frames it replaces.
    std::vector<TMark> kept = shift || count == 0 ? std::vector<TMark>() : MarksOfRange(*BlockList(), at, at + count - 1, at);
    BlockList()->Delete(shared->selectionStart, shared->selectionEnd, shift);
    InsertMarkedSilence(at, count, std::move(kept));
    EnsureLength(shift ? LengthAfterRemoving(length) : length);
    if (lead > 0 && trail > 0)
        SpliceFadeAt(at);
    step.Close();
    shared->modified = true;
}

TRiffWaveEdit& TRiffWaveEdit::Silence()
{
    DeleteSelected(false, "Silence");
    return *this;
}

TRiffWaveEdit& TRiffWaveEdit::DeleteSelection()
{
    DeleteSelected(true, "Delete");
    return *this;
}

TRiffWaveEdit& TRiffWaveEdit::Cut()
{
    SnapSelection();
    CopyToClipboard();
    const std::int64_t length = NumberOfSamples();
    const auto [at, count] = SelectedInside(length);
    const auto [lead, trail] = count > 0 ? SpliceMargins(at, count) : std::pair<std::int64_t, std::int64_t>();
    TStepGuard step(*this, count > 0, "Cut", static_cast<std::int32_t>(at - lead), count + lead + trail);
    BlockList()->Delete(shared->selectionStart, shared->selectionEnd, true);
    EnsureLength(LengthAfterRemoving(length));
    if (lead > 0 && trail > 0)
        SpliceFadeAt(at);
    step.Close();
    shared->modified = true;
    return *this;
}

// ---- Undo and redo ----

bool TRiffWaveEdit::CopyRange(std::int32_t first, std::int32_t last, TBlockList& out) const
{
    const auto start = static_cast<std::uint32_t>(first);
    const auto end = static_cast<std::uint32_t>(last);
    TBlockListNode* node = BlockList()->First();
    while (node && static_cast<std::uint32_t>(node->LogicalEndSample) < start)
        node = node->Next;
    if (!node)
        return false;
    if (static_cast<std::uint32_t>(node->LogicalStartSample) > start)
        out.Append(TBlock(nullptr, first, SamplePosition::Subtract(node->LogicalStartSample, 1), first));
    TBlockListNode* lastCopied = nullptr;
    for (; node && static_cast<std::uint32_t>(node->LogicalStartSample) <= end; node = node->Next) {
        // Each block lies past the last one copied: it goes at the end, in
        // its place, without a walk through what is copied already.
        const TBlockList one(*node);
        out.InsertBlocks(one, node->LogicalStartSample, out.Last(), false, TInsertMode::StartsAt, true);
        lastCopied = node;
    }
    if (out.First() && lastCopied && static_cast<std::uint32_t>(lastCopied->LogicalEndSample) < end) {
        const std::int32_t after = SamplePosition::Add(lastCopied->LogicalEndSample, 1);
        out.Append(TBlock(nullptr, after, last, after));
    }
    if (out.First()) {
        if (SamplePosition::Add(last, 1) <= out.Last()->LogicalEndSample)
            out.Delete(SamplePosition::Add(last, 1), out.Last()->LogicalEndSample, true);
        if (first != 0 && out.First()->LogicalStartSample <= SamplePosition::Subtract(first, 1))
            out.Delete(out.First()->LogicalStartSample, SamplePosition::Subtract(first, 1), true);
    }
    return true;
}

std::unique_ptr<TEditStep> TRiffWaveEdit::BeginStep(const char* name, std::int32_t at, std::int64_t removed)
{
    auto step = std::make_unique<TEditStep>();
    step->name = name;
    step->at = at;
    step->removed = removed;
    step->lengthBefore = NumberOfSamples();
    step->selectionBefore[0] = shared->selectionStart;
    step->selectionBefore[1] = shared->selectionEnd;
    // The steps keep their sources as blocks do.
    if (BlockList()->ReleaseHandler()) {
        step->before.SetReleaseHandler(TAliasDestructor);
        step->after.SetReleaseHandler(TAliasDestructor);
    }
    if (removed > 0)
        CopyRange(at, static_cast<std::int32_t>(at + removed - 1), step->before);
    return step;
}

void TRiffWaveEdit::EndStep(std::unique_ptr<TEditStep> step)
{
    step->lengthAfter = NumberOfSamples();
    step->inserted = step->removed + (step->lengthAfter - step->lengthBefore);
    if (step->inserted > 0)
        CopyRange(step->at, static_cast<std::int32_t>(step->at + step->inserted - 1), step->after);
    step->selectionAfter[0] = shared->selectionStart;
    step->selectionAfter[1] = shared->selectionEnd;
    shared->history.Push(std::move(step));
}

void TRiffWaveEdit::ReplaceRange(std::int32_t at, std::int64_t removed, const TBlockList& content, std::int64_t length)
{
    TBlockList* list = BlockList();
    if (removed > 0)
        list->Delete(at, static_cast<std::int32_t>(at + removed - 1), true);
    if (const TBlockListNode* first = content.First()) {
        const std::int64_t span = std::int64_t{content.Last()->LogicalEndSample} - first->LogicalStartSample + 1;
        list->Insert(content, at, true, TInsertMode::StartsAt);
        bool silent = false;
        for (const TBlockListNode* node = first; node && !silent; node = node->Next)
            silent = !node->Data;
        // Silence entries go back to being gaps; a document ending in
        // silence gets its last block again below. Only then is the list walked.
        const std::int64_t end = silent ? at + span : 0;
        for (TBlockListNode* node = silent ? list->First() : nullptr; node && node->LogicalStartSample < end;) {
            TBlockListNode* next = node->Next;
            if (!node->Data && !node->Marks() && node->LogicalStartSample >= at) {
                const TBlockList one(*node);
                list->Delete(one, false);
            }
            node = next;
        }
    }
    EnsureLength(length);
    list->MarkChanged();
}

const TEditStep* TRiffWaveEdit::Undo()
{
    return TakeStep(shared ? shared->history.StepBack() : nullptr, true);
}

const TEditStep* TRiffWaveEdit::Redo()
{
    return TakeStep(shared ? shared->history.StepForth() : nullptr, false);
}

const TEditStep* TRiffWaveEdit::TakeStep(const TEditStep* step, bool back)
{
    if (!step)
        return nullptr;
    if (back)
        ReplaceRange(step->at, step->inserted, step->before, step->lengthBefore);
    else
        ReplaceRange(step->at, step->removed, step->after, step->lengthAfter);
    const std::int32_t* selection = back ? step->selectionBefore : step->selectionAfter;
    shared->selectionStart = selection[0];
    shared->selectionEnd = selection[1];
    shared->modified = !shared->history.AtSavedState();
    return step;
}

void TRiffWaveEdit::TakeHistoryOf(TRiffWaveEdit& other, const char* stepName)
{
    if (!shared || !other.shared || shared == other.shared)
        return;
    std::unique_ptr<TEditStep> step;
    if (stepName && other.NumberOfSamples() > 0) {
        other.shared->selectionStart = 0;
        other.shared->selectionEnd = static_cast<std::int32_t>(other.NumberOfSamples() - 1);
        step = other.BeginStep(stepName, 0, other.NumberOfSamples());
        step->lengthAfter = 0;
        step->inserted = 0;
    }
    std::swap(shared->history, other.shared->history);
    other.shared->history.Clear();
    if (step)
        shared->history.Push(std::move(step));
}

std::string TRiffWaveEdit::UndoName() const
{
    const TEditStep* step = shared ? shared->history.NextUndo() : nullptr;
    return step ? step->name : std::string();
}

std::string TRiffWaveEdit::RedoName() const
{
    const TEditStep* step = shared ? shared->history.NextRedo() : nullptr;
    return step ? step->name : std::string();
}

TRiffWaveEdit& TRiffWaveEdit::ReleaseClipboard()
{
    if (TClipboardBase* clipboard = DocumentClipboard())
        clipboard->Empty();
    return *this;
}

TRiffWaveEdit& TRiffWaveEdit::CopyToClipboard()
{
    if (NumberOfSamples() == 0) {
        Warning(113, FileName());
        return *this;
    }
    if (shared->selectionStart == shared->selectionEnd)
        return *this;
    SnapSelection();
    TBlockList* list = BlockList();
    {
        TBlockListNode* node = list->First();
        const auto start = static_cast<std::uint32_t>(shared->selectionStart);
        while (node && static_cast<std::uint32_t>(node->LogicalEndSample) < start)
            node = node->Next;
        if (!node) {
            Warning(115, FileName());
            return *this;
        }
    }
    ReleaseClipboard();

    // The copied blocks take references of their own while they are on the way.
    TBlockList copy;
    if (list->ReleaseHandler())
        copy.SetReleaseHandler(TAliasDestructor);
    CopyRange(shared->selectionStart, shared->selectionEnd, copy);

    TClipboardBase* clipboard = DocumentClipboard();
    const auto entries = static_cast<std::uint32_t>(copy.NumberOfBlocks());
    TClipboardRecord* record = clipboard && entries > 0 ? clipboard->Open(entries) : nullptr;
    if (record) {
        record->SetInstanceId(clipboard->InstanceId());
        record->SetFormat(format);
        std::uint32_t written = 0;
        std::vector<TRecordMark> marks;
        std::vector<TRecordGain> gains;
        for (TBlockListNode* n = copy.First(); n; n = n->Next) {
            AppendRecordMarks(*n, written, marks);
            AppendRecordGains(*n, written, gains);
            record->SetEntry(written++, *n);
        }
        record->SetEntryCount(written);
        record->SetMarks(marks);
        record->SetGains(gains);
        clipboard->Close();
        // The references now belong to the record, which gives them up when emptied.
        copy.SetReleaseHandler(nullptr);
    } else {
        Error(45);
        if (clipboard)
            clipboard->Close();
        // Nothing holds the copy: its references go back (the list releases them).
        copy.Empty();
    }
    return *this;
}

bool TRiffWaveEdit::PasteFits(const std::vector<TBlock>& entries, bool replaceSelection) const
{
    // Positions are signed 32-bit: a paste that would push the document past
    // the last one is refused before anything changes.
    if (entries.empty())
        return true;
    const std::int64_t span = std::int64_t{entries.back().LogicalEndSample} - entries.front().LogicalStartSample + 1;
    const std::int64_t now = NumberOfSamples();
    const bool removing = replaceSelection && shared->selectionEnd > shared->selectionStart;
    const std::int64_t kept = removing ? LengthAfterRemoving(now) : now;
    return span > 0 && std::max<std::int64_t>(kept, shared->selectionStart) + span <= 0x7FFFFFFF;
}

bool TRiffWaveEdit::ChooseFold(const std::vector<TBlock>& entries, TChannelFold& fold)
{
    fold = TChannelFold::Plain;
    // Stereo into mono has always been the mean of the two, unasked.
    const unsigned most = MostSourceChannels(entries);
    if (!shared->askBeforeMixing || most <= 2 || most <= format.nChannels)
        return true;
    switch (Question(133, std::to_string(most), MB::MixFirstCancel, FileName(),
                     std::to_string(format.nChannels))) {
    case ID::Yes:
        fold = TChannelFold::Mix;
        return true;
    case ID::No:
        return true;
    default:
        return false;
    }
}

bool TRiffWaveEdit::ConvertPasted(std::vector<TBlock>& entries, TCountedRef& converted, TChannelFold fold)
{
    TConvertedBlocks conversion = ConvertIntoCache(entries, format, ReaderOwner(), fold);
    if (conversion.error) {
        ErrorBecause(122, FileName(), ReasonText(conversion.error), MB::Ok, conversion.folder);
        return false;
    }
    // The converted frames keep their gains, moved to where they now lie.
    for (std::size_t i = 0; i < entries.size() && i < conversion.blocks.size(); ++i) {
        TBlock& block = conversion.blocks[i];
        if (entries[i].Gain() && block.Data)
            block.SetGain(entries[i].Gain()->Shifted(std::int64_t{block.PhysicalStartSample} - entries[i].PhysicalStartSample));
    }
    entries = std::move(conversion.blocks);
    converted = TCountedRef(conversion.source, TAliasDestructor);
    return true;
}

void TRiffWaveEdit::DropGapEntries(TBlockList& list)
{
    // Silence entries stand for gaps at the ends of the copied range: they go
    // from the list and leave their range as a gap; at the document's end the
    // length they give is kept. Silence that carries markers stays.
    for (TBlockListNode* node = list.First(); node;) {
        TBlockListNode* next = node->Next;
        if (!node->Data && !node->Marks()) {
            const TBlockList one(*node);
            list.Delete(one, false);
        }
        node = next;
    }
}

bool TRiffWaveEdit::Paste(bool replaceSelection)
{
    if (replaceSelection)
        SnapSelection();
    TClipboardBase* clipboard = DocumentClipboard();
    TClipboardRecord* record = clipboard ? clipboard->Open(0) : nullptr;
    if (!record) {
        Error(45);
        return false;
    }
    // The whole record is checked before anything changes: our instance id
    // on it proves nothing. Its format, when taken, is one the engine plays.
    std::vector<TBlock> entries;
    std::vector<TRecordMark> marks;
    if (const TRecordFault fault = record->Validate(entries, marks); fault != TRecordFault::None) {
        clipboard->Close();
        Error(123, TClipboardRecord::Describe(fault));
        return false;
    }
    std::vector<TRecordGain> gains;
    record->Gains(entries, gains); // checked by Validate
    AttachRecordGains(entries, gains);
    const TWaveFormat recordFormat = record->Format();
    if (NumberOfSamples() == 0)
        SetFormat(recordFormat);
    // Samples of another rate go in as they are, and so play at another
    // speed than in the document they were copied from.
    const bool otherRate = !entries.empty() && recordFormat.nSamplesPerSec != format.nSamplesPerSec;
    if (!PasteFits(entries, replaceSelection)) {
        clipboard->Close();
        Error(119, FileName(), MB::Ok, PrintGrouped(0x7FFFFFFF));
        return false;
    }
    // Samples of another depth or channel count would be noise here: they
    // are converted into a source of their own, the only samples an edit
    // writes. Each source is read in its own format, whatever the record
    // says. A different rate is taken as it is, and told once it is in.
    TCountedRef converted; // until the list counts its blocks
    if (NeedsConversion(entries, format)) {
        TChannelFold fold = TChannelFold::Plain;
        if (!ChooseFold(entries, fold) || !ConvertPasted(entries, converted, fold)) {
            clipboard->Close();
            return false;
        }
    }
    // Pasted markers are new ones, even pasted into the document they came from.
    AttachRecordMarks(entries, marks, [this] { return NewMarkId(); });
    TBlockList pasted;
    for (const TBlock& block : entries) {
        const TBlockList one(block);
        pasted.Insert(one, block.LogicalStartSample, true, TInsertMode::StartsAt);
    }
    TBlockList* list = BlockList();
    std::int64_t length = NumberOfSamples();
    const bool replacing = replaceSelection && shared->selectionEnd > shared->selectionStart;
    const std::int32_t stepAt =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::max(shared->selectionStart, 0), length));
    const std::int64_t replaced = replacing && shared->selectionStart < length ? SelectedInside(length).second : 0;
    // Splice fades reach into the frames about both joins: the step holds them too.
    const auto [lead, trail] = shared->selectionStart >= 0 && shared->selectionStart <= length
                                   ? SpliceMargins(stepAt, replaced)
                                   : std::pair<std::int64_t, std::int64_t>();
    TStepGuard step(*this, true, "Paste", static_cast<std::int32_t>(stepAt - lead), replaced + lead + trail);
    if (replaceSelection && shared->selectionEnd > shared->selectionStart) {
        list->Delete(shared->selectionStart, shared->selectionEnd, true);
        length = LengthAfterRemoving(length);
    }
    list->Insert(pasted, shared->selectionStart, true, TInsertMode::StartsAt);
    DropGapEntries(*list);
    if (!entries.empty()) {
        const std::int64_t span = std::int64_t{entries.back().LogicalEndSample} - entries.front().LogicalStartSample + 1;
        EnsureLength(std::max<std::int64_t>(length, shared->selectionStart) + span);
        if (trail > 0)
            SpliceFadeAt(stepAt + span);
        if (lead > 0)
            SpliceFadeAt(stepAt);
    }
    shared->selectionEnd = shared->selectionStart;
    step.Close();
    converted.Reset();
    shared->modified = true;
    clipboard->Close();
    if (otherRate)
        Warning(126, FileName(), MB::Ok, PrintGrouped64(recordFormat.nSamplesPerSec),
                PrintGrouped64(format.nSamplesPerSec));
    return true;
}

// ---- Saving ----

bool TRiffWaveEdit::ReadsFrom(const std::string& target) const
{
    const TBlockList* list = BlockList();
    const TFileIdentity there = IdentityOf(target);
    if (!list || !there.known)
        return false;
    for (const TBlockListNode* node = list->First(); node; node = node->Next) {
        TAlias* source = node->Source();
        if (source && source->Identity() == there)
            return true;
    }
    return false;
}

namespace {

// A run of a save's file-to-file copy: a block's bytes in its source's
// file, or silence.
struct TCopyRun {
    const TRiffWave* reader; // none: silence
    std::int64_t offset, bytes;
    TGainEnvelopePtr gain = nullptr; // the block's, applied on the way
    std::int64_t physicalFirst = 0;
};

// Copies bytes done … done + piece − 1 of a run to out: inside the kernel,
// or for a block with a gain through buffer, shaped (done is then on a
// frame). The bytes written.
std::int64_t CopyRunPiece(TRiffFile& out, const TCopyRun& run, std::int64_t done, std::int64_t piece,
                          std::vector<unsigned char>& buffer)
{
    const TWaveFormat format = run.reader->Format();
    if (!run.gain)
        return out.CopyFrom(*run.reader->File(), run.offset + done, piece);
    // A part small enough to be read, shaped and written while it is still in the cache.
    constexpr std::int64_t ShapedPart = std::int64_t{256} << 10;
    const std::int64_t frameSize = format.FrameSize();
    const std::int64_t part = std::max(frameSize, ShapedPart - ShapedPart % frameSize);
    buffer.resize(static_cast<std::size_t>(std::min(piece, part)));
    const std::int64_t start = out.Position();
    std::int64_t written = 0;
    while (written < piece) {
        const std::int64_t want = std::min(part, piece - written);
        std::int64_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(run.reader->File()->Descriptor(), buffer.data() + got,
                                      static_cast<std::size_t>(want - got), run.offset + done + written + got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        ApplyGain(buffer.data(), got / frameSize, run.physicalFirst + (done + written) / frameSize, format,
                  *run.gain);
        const std::int64_t put = got > 0 ? out.Write(buffer.data(), got) : 0;
        written += put;
        if (got < want || put != got)
            break;
    }
    // As a plain copy does: the disk works on this piece while the next is shaped.
    out.StartWriting(start, written);
    return written;
}

} // namespace

TRiffWaveEdit::TCopyResult TRiffWaveEdit::CopyStreamTo(TRiffFile& out, int& failure)
{
    if (PlayMode() != Normal)
        return TCopyResult::NotPossible;
    using TRun = TCopyRun;
    // Taken whole first: messages handled between runs may edit the list.
    std::vector<TRun> runs;
    const std::int64_t frameSize = format.FrameSize();
    std::int64_t position = 0;
    for (const TBlockListNode* node = BlockList()->First(); node; node = node->Next) {
        if (!node->Data) {
            runs.push_back({nullptr, 0, (std::int64_t{node->LogicalEndSample} + 1 - position) * frameSize});
            position = std::int64_t{node->LogicalEndSample} + 1;
            continue;
        }
        const TRiffWave* reader = ReaderOf(*node);
        if (!reader || !reader->File() || reader->Format().FrameSize() != format.FrameSize())
            return TCopyResult::NotPossible;
        const std::int64_t offset = reader->DataOffset() + std::int64_t{node->PhysicalStartSample} * frameSize;
        // A file cut short since it was opened: reading fills in its silence.
        if (reader->File()->Size() < offset + node->Length() * frameSize)
            return TCopyResult::NotPossible;
        if (node->LogicalStartSample > position)
            runs.push_back({nullptr, 0, (node->LogicalStartSample - position) * frameSize});
        runs.push_back({reader, offset, node->Length() * frameSize, node->Gain(), node->PhysicalStartSample});
        position = std::int64_t{node->LogicalEndSample} + 1;
    }
    // The sources stay open while messages are handled, whatever is edited meanwhile.
    std::vector<TCountedRef> held;
    for (const TBlockListNode* node = BlockList()->First(); node; node = node->Next) {
        TAlias* source = node->Source();
        if (source && std::none_of(held.begin(), held.end(), [&](const TCountedRef& h) { return h.Get() == source; }))
            held.emplace_back(source, TAliasDestructor);
    }
    const std::vector<unsigned char> silence(static_cast<std::size_t>(std::max<std::int64_t>(frameSize, 1) * 8192),
                                             format.SilenceByte());
    constexpr std::int64_t Step = std::int64_t{8} << 20;
    std::vector<unsigned char> shaped; // a piece of a block with a gain, read and shaped here
    TCopyResult result = TCopyResult::Written;
    std::int64_t total = 0, written = 0;
    for (const TRun& run : runs)
        total += run.bytes;
    for (const TRun& run : runs) {
        for (std::int64_t done = 0; done < run.bytes && result == TCopyResult::Written;) {
            PumpMessages(priority);
            std::int64_t piece, moved;
            errno = 0;
            if (run.reader) {
                // A shaped piece ends on a frame, so that the next starts on one.
                piece = std::min(run.bytes - done, run.gain && frameSize > 0 ? Step - Step % frameSize : Step);
                moved = CopyRunPiece(out, run, done, piece, shaped);
            } else {
                piece = std::min(run.bytes - done, static_cast<std::int64_t>(silence.size()));
                moved = out.Write(silence.data(), piece);
            }
            if (moved != piece) {
                result = TCopyResult::Failed;
                failure = errno ? errno : EIO;
                // Another program cut the file short while it was read.
                if (run.reader && run.reader->File()->Size() < run.offset + run.bytes)
                    shortSource = run.reader->FileName();
            }
            done += piece;
            written += piece;
            if (result == TCopyResult::Written && saveProgress && !saveProgress(written, total)) {
                result = TCopyResult::Failed;
                failure = ECANCELED;
            }
        }
    }
    held.clear();
    return result;
}

namespace {

// A RIFF file counts its bytes in 32 bits, from the form type on.
constexpr std::uint64_t MaxRiffBytes = 0xFFFFFFFFull;
constexpr std::uint16_t TagExtensible = 0xFFFE;

bool Positional(const TChunkPlace& chunk)
{
    return chunk.id == MakeFourCC('c', 'u', 'e', ' ') || chunk.id == MakeFourCC('s', 'm', 'p', 'l') ||
           (chunk.id == FourCC_LIST && chunk.type == MakeFourCC('a', 'd', 't', 'l'));
}

} // namespace

std::vector<TChunkPlace> TRiffWaveEdit::ChunksToKeep(const TRiffWave*& from) const
{
    // A document keeps the layout of its own file (as opened or last saved)
    // whatever its blocks hold now: pasted or put-in samples, silence, or
    // nothing at all. Its samples may come from an earlier version of that
    // file (an undo after a save): the newest one's chunks are kept.
    from = nullptr;
    const auto age = [this](const TAlias* source) -> std::ptrdiff_t {
        const auto& own = shared->ownFiles;
        for (std::size_t i = own.size(); source && i-- > 0;)
            if (own[i] == source->Identity())
                return static_cast<std::ptrdiff_t>(i);
        return -1;
    };
    const TAlias* newest = age(LayoutSource()) >= 0 ? LayoutSource() : nullptr;
    for (const TBlockListNode* node = BlockList()->First(); node; node = node->Next) {
        const TAlias* source = node->Data ? node->Source() : nullptr;
        if (age(source) >= 0 && (!newest || age(source) > age(newest)))
            newest = source;
    }
    if (!newest)
        return {};
    const TRiffWave* reader = const_cast<TAlias*>(newest)->Reader(false);
    if (!reader || !reader->File())
        return {};
    // The file's marker chunks hold while its markers stand as they were read;
    // otherwise the save writes them anew.
    const bool markersAsRead = MarkersAsRead(*newest);
    const std::int64_t size = reader->File()->Size();
    std::vector<TChunkPlace> kept;
    for (const TChunkPlace& chunk : reader->OtherChunks()) {
        if ((Positional(chunk) && !markersAsRead) || chunk.offset + chunk.length > size)
            continue;
        kept.push_back(chunk);
        KeepTimeReference(kept.back(), *reader, *newest);
    }
    from = reader;
    return kept;
}

std::vector<unsigned char> TRiffWaveEdit::FormatChunkFor(const TRiffWave* file) const
{
    // A file keeps its own header (an extensible one with its channel mask
    // and valid bits) while the samples are in the format it describes.
    if (file) {
        const std::vector<unsigned char>& own = file->FormatChunk();
        const TWaveFormat f = file->Format();
        if (own.size() == 40 && (own[0] | own[1] << 8) == TagExtensible && f.wFormatTag == format.wFormatTag &&
            f.nChannels == format.nChannels && f.nSamplesPerSec == format.nSamplesPerSec &&
            f.wBitsPerSample == format.wBitsPerSample)
            return own;
    }
    // Float files say so in an 18-byte chunk, as readers of formats other than integer PCM expect.
    std::vector<unsigned char> bytes(18);
    format.ToBytes(bytes.data());
    bytes.resize(format.IsFloat() ? 18 : 16);
    return bytes;
}

bool TRiffWaveEdit::MaySave(const std::string& name)
{
    // A device or a pipe would be replaced for everyone by the new file.
    if (const TFileKind kind = KindOf(name); kind == TFileKind::Folder || kind == TFileKind::Other) {
        Error(kind == TFileKind::Folder ? 125 : 145, name);
        return false;
    }
    if (PlayMode() == FastForward && Question(202, name, MB::YesNo) == ID::No)
        return false;
    const std::uint64_t required = std::uint64_t{NumberOfSamples()} * format.FrameSize();
    if (NumberOfSamples() > MaxDocumentFrames) {
        Error(118, name, MB::Ok, PrintGrouped64(NumberOfSamples()), PrintGrouped64(MaxDocumentFrames));
        return false;
    }
    // Free space is that of the file system the file goes to.
    const std::optional<std::uint64_t> free = FreeSpace(DirectoryOf(ResolveLinks(name)));
    if (free && *free < required) {
        Error(21, name, MB::Ok, std::to_string(required / 1024));
        return false;
    }
    // The name stands for a file that another program has put there, or
    // written into, since the document last opened or saved it: never
    // replace that unasked.
    const bool ownName = !FileName().empty() && SamePath(name, FileName());
    // Samples other documents or the clipboard use stay readable while they
    // are used, whatever happens to the file's name; they are lost to the
    // disk only when a save over the file deletes it (no backup kept). Only
    // then, and only for references held elsewhere (a document's own split
    // blocks are not copies), is the question worth asking.
    if (TAlias* own = Source(); own && ownName && shared->deleteOldFile) {
        std::int32_t ownBlocks = 0;
        for (const TBlockListNode* node = BlockList()->First(); node; node = node->Next)
            ownBlocks += node->Data == own ? 1 : 0;
        if (own->ReferenceCount - ownBlocks - (shared->sourceHold ? 1 : 0) - shared->history.References(own) > 0 &&
            Question(101, name, MB::YesNo) == ID::No)
            return false;
    }
    if (ownName && shared->fileIdentity.known) {
        const TFileIdentity now = IdentityOf(name);
        if (now.known && !now.Unchanged(shared->fileIdentity) && Question(121, name, MB::YesNo) == ID::No)
            return false;
    }
    return true;
}

int TRiffWaveEdit::WriteWaveFile(TRiffFile& out, const std::vector<unsigned char>& formatChunk,
                                 const std::vector<TChunkPlace>& chunks, const TRiffWave* chunkSource, FOURCC form)
{
    const bool wide = form != FourCC_RIFF;
    TChunkInfo riff;
    riff.fccType = FourCC_WAVE;
    riff.wide = wide;
    TChunkInfo fmt;
    fmt.ckid = FourCC_fmt;
    TChunkInfo data;
    data.ckid = FourCC_data;
    data.wide = wide;
    TChunkInfo sizes;
    sizes.ckid = FourCC_ds64;
    errno = 0;
    const TRiffFile::TChunkKind kind = form == FourCC_BW64   ? TRiffFile::TChunkKind::Bw64
                                       : form == FourCC_RF64 ? TRiffFile::TChunkKind::Rf64
                                                             : TRiffFile::TChunkKind::Riff;
    if (!out.CreateChunk(riff, kind) ||
        (wide && !WriteDs64(out, sizes, {})) || !out.CreateChunk(fmt, TRiffFile::TChunkKind::Plain))
        return errno ? errno : EIO;
    const auto formatLength = static_cast<std::int64_t>(formatChunk.size());
    if (out.Write(formatChunk.data(), formatLength) != formatLength || !out.Ascend(fmt))
        return errno ? errno : EIO;
    if (format.IsFloat()) {
        TChunkInfo fact;
        fact.ckid = MakeFourCC('f', 'a', 'c', 't');
        const std::uint32_t frames = NumberOfSamples();
        const unsigned char count[4] = {static_cast<unsigned char>(frames), static_cast<unsigned char>(frames >> 8),
                                        static_cast<unsigned char>(frames >> 16), static_cast<unsigned char>(frames >> 24)};
        if (!out.CreateChunk(fact, TRiffFile::TChunkKind::Plain) || out.Write(count, 4) != 4 || !out.Ascend(fact))
            return errno ? errno : EIO;
    }
    // The file's other chunks go where they were: before the data or after it.
    auto copyChunks = [&](bool afterData) {
        for (const TChunkPlace& chunk : chunks) {
            errno = 0;
            if (chunk.afterData != afterData)
                continue;
            if (!chunk.bytes.empty() ? out.Write(chunk.bytes.data(), chunk.length) != chunk.length
                                     : out.CopyFrom(*chunkSource->File(), chunk.offset, chunk.length) != chunk.length) {
                // Another program cut the file short while it was read.
                if (chunk.bytes.empty() && chunkSource->File()->Size() < chunk.offset + chunk.length)
                    shortSource = chunkSource->FileName();
                return false;
            }
        }
        return true;
    };
    if (!copyChunks(false) || !out.CreateChunk(data, TRiffFile::TChunkKind::Plain))
        return errno ? errno : EIO;
    int failure = 0;
    TCopyResult copied = CopyStreamTo(out, failure);
    if (copied == TCopyResult::NotPossible)
        copied = ReadStreamTo(out, failure);
    if (copied == TCopyResult::Failed)
        return failure;
    errno = 0;
    if (!out.Ascend(data) || !copyChunks(true) || !out.Ascend(riff))
        return errno ? errno : EIO;
    // The real sizes, now that they are known, in the chunk kept for them.
    if (wide) {
        const std::int64_t end = out.Position();
        TDs64 real;
        real.riffSize = riff.cksize;
        real.dataSize = data.cksize;
        real.sampleCount = NumberOfSamples();
        if (out.Seek(sizes.dataOffset - 8, SEEK_SET) < 0 || !WriteDs64(out, sizes, real) || out.Seek(end, SEEK_SET) < 0)
            return errno ? errno : EIO;
    }
    return 0;
}

bool TRiffWaveEdit::WriteDs64(TRiffFile& out, TChunkInfo& chunk, const TDs64& sizes)
{
    const std::vector<unsigned char> body = sizes.Bytes();
    const auto length = static_cast<std::int64_t>(body.size());
    return out.CreateChunk(chunk, TRiffFile::TChunkKind::Plain) && out.Write(body.data(), length) == length &&
           out.Ascend(chunk);
}

TRiffWaveEdit::TCopyResult TRiffWaveEdit::ReadStreamTo(TRiffFile& out, int& failure)
{
    // Through Read: the whole document, wherever playing had left it.
    const std::int64_t total = std::int64_t{NumberOfSamples()} * format.FrameSize();
    const std::int32_t resumeAt = readPosition;
    const TTime limit = editLimit;
    editLimit = TTime::Unbounded;
    std::vector<unsigned char> buffer(32768);
    SeekSample(0);
    TCopyResult result = TCopyResult::Written;
    std::int64_t written = 0;
    for (;;) {
        PumpMessages(priority);
        const std::int32_t got = Read(buffer.data(), static_cast<std::int32_t>(buffer.size()));
        if (got <= 0)
            break;
        // A short write is a failed write: the file would be cut short.
        errno = 0;
        if (out.Write(buffer.data(), got) != got) {
            result = TCopyResult::Failed;
            failure = errno ? errno : EIO;
            break;
        }
        written += got;
        if (saveProgress && !saveProgress(written, total)) {
            result = TCopyResult::Failed;
            failure = ECANCELED;
            break;
        }
    }
    editLimit = limit;
    SeekSample(resumeAt);
    return result;
}

void TRiffWaveEdit::ReportSaveFailure(const std::string& name, int failure)
{
    // Stopped by whoever watched its progress, who knows why: nothing to tell.
    if (failure == ECANCELED) {
        shortSource.clear();
        return;
    }
    if (!shortSource.empty())
        Warning(128, name, MB::Ok, shortSource);
    else if (failure == EWOULDBLOCK)
        Warning(127, name);
    else
        WarningBecause(103, name, ReasonText(failure ? failure : EIO));
    shortSource.clear();
}

bool TRiffWaveEdit::Save(const std::string& name, bool closing)
{
    const TRiffWave* chunkSource = nullptr;
    std::vector<TChunkPlace> chunks = ChunksToKeep(chunkSource);
    AddMarkerChunks(chunks);
    const std::vector<unsigned char> formatChunk = FormatChunkFor(chunkSource);
    // "WAVE", the chunks' headers and the format, the fact chunk and the kept chunks.
    std::uint64_t headerBytes = 4 + 8 + formatChunk.size() + 8 + (format.IsFloat() ? 12 : 0);
    for (const TChunkPlace& chunk : chunks)
        headerBytes += static_cast<std::uint64_t>(chunk.length);
    if (!MaySave(name))
        return false;
    // A file keeps its container; past what 32-bit sizes count (the data's
    // pad byte too) a plain one becomes RF64.
    const std::uint64_t sampleBytes = std::uint64_t{NumberOfSamples()} * format.FrameSize();
    const bool wide = headerBytes + sampleBytes + (sampleBytes & 1) > MaxRiffBytes;
    const FOURCC own = chunkSource ? chunkSource->Container() : FourCC_RIFF;
    const FOURCC form = own != FourCC_RIFF ? own : wide ? FourCC_RF64 : FourCC_RIFF;

    // The new file takes the name only once it is complete and on the
    // disk. Replacing a file the document reads from (its own, or one its
    // pasted samples come from) rebuilds the document over the new file;
    // the sources go on reading the files they opened.
    const bool rebuild = (!FileName().empty() && SamePath(name, FileName())) || ReadsFrom(name);
    errno = 0;
    std::unique_ptr<TSaveFile> save = TSaveFile::Create(name);
    int failure = save ? WriteWaveFile(save->File(), formatChunk, chunks, chunkSource, form) : (errno ? errno : EIO);
    if (!failure)
        failure = save->Flush();
    // The last moment to stop: the old file is still all there is.
    const std::int64_t total = std::int64_t{NumberOfSamples()} * format.FrameSize();
    if (!failure && saveProgress && !saveProgress(total, total))
        failure = ECANCELED;
    if (failure) {
        save.reset(); // removes what it wrote
        ReportSaveFailure(name, failure);
        return false;
    }
    const std::string backup = rebuild && !shared->deleteOldFile ? BackupNameFor(save->Target()) : std::string();
    int backupFailure = 0;
    if (const int renamed = save->Commit(backup, backupFailure)) {
        if (backupFailure)
            WarningBecause(148, backup, ReasonText(backupFailure));
        else
            WarningBecause(105, name, ReasonText(renamed));
        return false;
    }
    save.reset();
    shared->modified = false;
    shared->history.MarkSaved();

    if (rebuild && !closing) {
        // One block over the new file, read on from where the player was.
        const std::int32_t resumeAt = readPosition;
        Open(name.c_str());
        if (shared->view)
            shared->view->Open(name.c_str());
        SeekSample(resumeAt);
    } else {
        // The document keeps reading its sources; only its name changes.
        // A closing window ends the document itself afterwards.
        SetFileName(name);
    }
    shared->fileIdentity = IdentityOf(name);
    TellNameChanged();
    return true;
}

