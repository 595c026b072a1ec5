#include "wave/TRiffWaveEdit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/Profile.h"
#include "foundation/PumpMessages.h"
#include "platform/FileServices.h"
#include "wave/TClipboardBase.h"

namespace {

// Names of new documents: noname00.wav, noname01.wav, ...
std::uint16_t NewDocumentCounter = 0;

TTime Earlier(const TTime& a, const TTime& b)
{
    return b < a ? b : a;
}

} // namespace

TRiffWaveEdit::TRiffWaveEdit(const char* name, TWindowBase* owner, bool countReferences)
    : TRiffWave(nullptr, owner), source(new TAlias), sharedOwner(std::make_unique<TShared>())
{
    shared = sharedOwner.get();
    shared->blockListOwner = std::make_unique<TBlockList>();
    shared->blockList = shared->blockListOwner.get();
    if (GetErrorNumber() != 0)
        return;
    if (countReferences) {
        shared->blockList->SetReleaseHandler(TAliasDestructor);
        // An open document holds its own source, so no edit that drops its
        // last block of it can end the document while its window is open.
        source->ReferenceCount = 1;
        holdsSource = true;
    }
    source->primaryReader = this;
    source->secondaryReader = nullptr;
    if (name && *name)
        Open(name);
    iterator = std::make_unique<TBlockListIterator>(*shared->blockList);
    priority = owner ? ReadProfileInt(ClassName(), "Priority", 0, 0, 32767) : 0;
    shared->deleteOldFile = ReadProfileInt(ClassName(), "DeleteOldFile", 0, 0, 1);
}

TRiffWaveEdit::TRiffWaveEdit(TRiffWaveEdit& primary)
    : TRiffWave(nullptr, primary.GetOwner()), isSecondary(true), source(primary.source), shared(primary.shared)
{
    if (GetErrorNumber() != 0)
        return;
    source->secondaryReader = this;
    const std::string name = primary.FileName();
    if (!name.empty())
        TRiffWave::Open(name.c_str());
    iterator = std::make_unique<TBlockListIterator>(*shared->blockList);
}

TRiffWaveEdit::~TRiffWaveEdit()
{
    iterator.reset();
    if (!isSecondary) {
        // A view that outlives its primary must not reach the freed state.
        if (TRiffWaveEdit* view = source ? source->secondaryReader : nullptr) {
            view->source = nullptr;
            view->shared = nullptr;
        }
        delete source;
        source = nullptr;
        // A list destroyed from inside its own release lets the running
        // operation finish with the nodes it holds.
        sharedOwner.reset();
    } else if (source && source->secondaryReader == this) {
        source->secondaryReader = nullptr;
    }
}

void TRiffWaveEdit::Close()
{
    TBlockList* list = BlockList();
    if (!list)
        return;
    if (!list->ReleaseHandler())
        TRiffWave::Close();
    if (isSecondary)
        return;
    // Our own hold keeps this document alive while its blocks go.
    list->Empty();
    if (holdsSource) {
        holdsSource = false;
        if (--source->ReferenceCount > 0)
            return; // orphaned: the last release of its samples ends it
    }
    if (source->ReferenceCount == 0) {
        TRiffWaveEdit* secondary = source->secondaryReader;
        delete secondary;
        delete this;
    }
}

TRiffWaveEdit& TRiffWaveEdit::New(const char* name)
{
    const bool viewNamed = source && source->secondaryReader && !source->secondaryReader->FileName().empty();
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

void TRiffWaveEdit::SetFileName(const std::string& name, bool view)
{
    fileName = std::make_unique<std::string>(name);
    if (view && source && source->secondaryReader && source->secondaryReader != this)
        source->secondaryReader->fileName = std::make_unique<std::string>(name);
}

void TRiffWaveEdit::TellNameChanged()
{
    if (shared && shared->nameChanged)
        shared->nameChanged(shared->nameChangedOwner, FileName());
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
    TRiffWave::Open(name);
    if (isSecondary) {
        for (TBlockListNode* node = list->First(); node; node = node->Next) {
            if (node->Data)
                node->Data->secondaryReader = this;
        }
        if (iterator)
            iterator->First();
        return;
    }
    list->Empty();
    const std::uint32_t frames = OpenSucceeded() ? TRiffWave::NumberOfSamples() : 0;
    if (frames > 0) {
        // Positions are signed 32-bit: a longer stream keeps what they can name.
        const std::uint32_t usable = std::min<std::uint32_t>(frames, 0x7FFFFFFF);
        const TBlockList one(
            TBlock(source, 0, static_cast<std::int32_t>(usable - 1), 0, &source->ReferenceCount));
        list->Insert(one, 0, true, 1);
    }
    if (iterator)
        iterator->First();
}

std::uint32_t TRiffWaveEdit::NumberOfSamples() const
{
    const TBlockList* list = BlockList();
    if (!list || !list->Last())
        return 0;
    return static_cast<std::uint32_t>(list->Last()->LogicalEndSample) + 1;
}

TRiffWaveEdit* TRiffWaveEdit::ReaderOf(const TBlock& block) const
{
    if (!block.Data)
        return nullptr;
    TRiffWaveEdit* reader = isSecondary ? block.Data->secondaryReader : block.Data->primaryReader;
    // A source whose document never had a view is read through its primary.
    return reader ? reader : block.Data->primaryReader;
}

void TRiffWaveEdit::Seek(const TTime& time)
{
    const std::int32_t s = TimeToSample(time);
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
    readPosition = s;
    if (!found || !found->Data)
        return;
    TRiffWaveEdit* reader = ReaderOf(*found);
    if (!reader) {
        readPosition = 0;
        return;
    }
    // A position in the gap before the block waits at the block's start:
    // the frames before it in the source are not part of this document.
    const std::int64_t physical =
        std::int64_t{found->PhysicalStartSample} + std::max<std::int64_t>(0, std::int64_t{s} - found->LogicalStartSample);
    reader->TRiffWave::Seek(reader->SampleToTime(SamplePosition::Wrap(physical)));
}

std::int32_t TRiffWaveEdit::Read(void* buffer, std::int32_t n)
{
    if (!iterator || !iterator->Current() || n <= 0)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    const std::int64_t frameSize = format.FrameSize();
    if (frameSize == 0)
        return 0;
    const std::int64_t maxBytes = std::int64_t{NumberOfSamples()} * frameSize;
    const std::int16_t mode = PlayMode();
    std::int64_t total = 0;
    TBlockListNode* cur = iterator->Current();
    TRiffWaveEdit* reader = ReaderOf(*cur);
    // A silence block has no reader: this document's own clock stands in.
    const TRiffWave* clock = reader ? static_cast<const TRiffWave*>(reader) : this;
    const std::int64_t interval = clock->TimeToSample(clock->TRiffWave::FastForwardInterval());
    const std::int64_t width = clock->TimeToSample(clock->TRiffWave::FastForwardWidth());
    const unsigned char silence = format.wBitsPerSample == 8 ? 0x7F : 0x00;

    while (cur && total < maxBytes && total < n) {
        const bool silent = !cur->Data;
        clock = reader ? static_cast<const TRiffWave*>(reader) : this;
        if (reader) {
            if (mode == FastForward)
                reader->TRiffWave::SetFastForward(FastForwardInterval(), FastForwardWidth());
            else
                reader->TRiffWave::NormalMode();
        }

        // Silence up to the block's start, or through a silence block.
        const std::int64_t quietEnd = silent ? std::int64_t{cur->LogicalEndSample} + 1 : cur->LogicalStartSample;
        if (readPosition < quietEnd) {
            const std::int32_t limitSample = clock->TimeToSample(editLimit);
            // Whole frames only, so silence never runs past the caller's buffer.
            while (total + frameSize <= maxBytes && total + frameSize <= n && readPosition < quietEnd &&
                   readPosition < limitSample) {
                std::memset(out + total, silence, static_cast<std::size_t>(frameSize));
                total += frameSize;
                readPosition = SamplePosition::Add(readPosition, 1);
                if (mode == FastForward) {
                    ++bytesIntoWidth;
                    if (bytesIntoWidth >= width) {
                        readPosition = SamplePosition::Add(readPosition, interval - width);
                        bytesIntoWidth = 0;
                    }
                }
            }
            if (total == maxBytes || total == n || limitSample == readPosition || total + frameSize > n ||
                total + frameSize > maxBytes)
                return static_cast<std::int32_t>(total);
            if (silent && readPosition < quietEnd)
                return static_cast<std::int32_t>(total);
            if (!silent)
                reader->TRiffWave::Seek(reader->SampleToTime(cur->PhysicalStartSample));
        }

        if (!silent) {
            if (editLimit < reader->SampleToTime(cur->LogicalStartSample))
                return static_cast<std::int32_t>(total);

            const TTime blockEnd = reader->SampleToTime(SamplePosition::Add(cur->PhysicalEndSample, 1));
            const TTime movedLimit = editLimit - reader->SampleToTime(cur->LogicalStartSample) +
                                     reader->SampleToTime(cur->PhysicalStartSample);
            reader->TRiffWave::SetLimit(Earlier(blockEnd, movedLimit));

            const std::int32_t before = reader->TRiffWave::CurrentSample();
            std::int32_t got = reader->TRiffWave::Read(out + total, static_cast<std::int32_t>(n - total));
            if (got < 0) {
                Warning(2, "TRiffWaveEdit::Read nRead < 0");
                got = 0;
            }
            total += got;
            readPosition = SamplePosition::Add(readPosition,
                                               std::int64_t{reader->TRiffWave::CurrentSample()} - before);
            if (total > n)
                Warning(2, "TRiffWaveEdit::Read() nRead > bufferLength.");
            if (total > maxBytes)
                Warning(2, "TRiffWaveEdit::Read() nRead > nBytes.");
            if (total >= maxBytes || total >= n)
                return static_cast<std::int32_t>(total);
        }

        cur = ++(*iterator);
        if (cur) {
            reader = ReaderOf(*cur);
            if (reader)
                reader->TRiffWave::Seek(reader->SampleToTime(cur->PhysicalStartSample));
        }
    }
    return static_cast<std::int32_t>(total);
}

TRiffWaveEdit& TRiffWaveEdit::SetFormatChangedHandler(TFormatChangedHandler handler, void* owner)
{
    shared->formatChanged = handler;
    shared->formatChangedOwner = owner;
    return *this;
}

TRiffWaveEdit& TRiffWaveEdit::SetNameChangedHandler(TNameChangedHandler handler, void* owner)
{
    shared->nameChanged = handler;
    shared->nameChangedOwner = owner;
    return *this;
}

TRiffWaveEdit& TRiffWaveEdit::SetFormat(const TWaveFormat& newFormat)
{
    if (NumberOfSamples() > 0) {
        Error(1, "SetFormat on non-empty file");
        return *this;
    }
    const TWaveFormat old = format;
    if (source->primaryReader)
        source->primaryReader->format = newFormat;
    if (source->secondaryReader)
        source->secondaryReader->format = newFormat;
    format = newFormat;
    if (shared->formatChanged)
        shared->formatChanged(shared->formatChangedOwner, newFormat, old);
    return *this;
}

// ---- Selection and editing ----

TRiffWaveEdit& TRiffWaveEdit::SetSelection(const TTime& start, const TTime& end)
{
    selectionStart = TimeToSample(start);
    selectionEnd = TimeToSample(end);
    return *this;
}

TRiffWaveEdit& TRiffWaveEdit::SelectAll()
{
    const TBlockList* list = BlockList();
    if (list && list->First()) {
        selectionStart = list->First()->LogicalStartSample;
        selectionEnd = list->Last()->LogicalEndSample;
    }
    return *this;
}

bool TRiffWaveEdit::SelectionCoversAll() const
{
    // Whether silencing or deleting the selection would leave nothing: every
    // position counts, silence included, since a document keeps its silence.
    const std::uint32_t length = NumberOfSamples();
    return length > 0 && static_cast<std::uint32_t>(selectionStart) == 0 &&
           static_cast<std::uint32_t>(selectionEnd) >= length - 1;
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
    if (last && !last->Data) {
        last->PhysicalEndSample = SamplePosition::Wrap(last->PhysicalEndSample + (length - current));
        last->LogicalEndSample = SamplePosition::Wrap(length - 1);
        return;
    }
    const auto from = static_cast<std::int32_t>(current);
    list->Append(TBlock(nullptr, from, static_cast<std::int32_t>(length - 1), from));
}

std::int64_t TRiffWaveEdit::LengthAfterRemoving(std::int64_t length) const
{
    // The selected positions that lie inside the document.
    const std::int64_t first = std::max<std::int64_t>(selectionStart, 0);
    const std::int64_t last = std::min<std::int64_t>(selectionEnd, length - 1);
    return length - std::max<std::int64_t>(0, last - first + 1);
}

void TRiffWaveEdit::DeleteSelected(bool shift)
{
    const std::int64_t length = NumberOfSamples();
    if (length == 0) {
        Warning(113, FileName());
        return;
    }
    BlockList()->Delete(selectionStart, selectionEnd, shift);
    EnsureLength(shift ? LengthAfterRemoving(length) : length);
    shared->modified = 1;
}

TRiffWaveEdit& TRiffWaveEdit::Silence()
{
    DeleteSelected(false);
    return *this;
}

TRiffWaveEdit& TRiffWaveEdit::DeleteSelection()
{
    DeleteSelected(true);
    return *this;
}

TRiffWaveEdit& TRiffWaveEdit::Cut()
{
    CopyToClipboard();
    const std::int64_t length = NumberOfSamples();
    BlockList()->Delete(selectionStart, selectionEnd, true);
    EnsureLength(LengthAfterRemoving(length));
    shared->modified = 1;
    return *this;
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
    if (selectionStart == selectionEnd)
        return *this;
    const auto start = static_cast<std::uint32_t>(selectionStart);
    const auto end = static_cast<std::uint32_t>(selectionEnd);
    TBlockList* list = BlockList();
    TBlockListNode* node = list->First();
    while (node && static_cast<std::uint32_t>(node->LogicalEndSample) < start)
        node = node->Next;
    if (!node) {
        Warning(115, FileName());
        return *this;
    }
    ReleaseClipboard();

    // The copied blocks take references of their own while they are on the way.
    TBlockList copy;
    if (list->ReleaseHandler())
        copy.SetReleaseHandler(TAliasDestructor);
    if (static_cast<std::uint32_t>(node->LogicalStartSample) > start)
        copy.Append(TBlock(nullptr, selectionStart, SamplePosition::Subtract(node->LogicalStartSample, 1),
                           selectionStart));
    TBlockListNode* lastCopied = nullptr;
    for (; node && static_cast<std::uint32_t>(node->LogicalStartSample) <= end; node = node->Next) {
        const TBlockList one(*node);
        copy.Insert(one, node->LogicalStartSample, true, 1);
        lastCopied = node;
    }
    if (copy.First() && lastCopied && static_cast<std::uint32_t>(lastCopied->LogicalEndSample) < end) {
        const std::int32_t after = SamplePosition::Add(lastCopied->LogicalEndSample, 1);
        copy.Append(TBlock(nullptr, after, selectionEnd, after));
    }
    if (copy.First()) {
        if (SamplePosition::Add(selectionEnd, 1) <= copy.Last()->LogicalEndSample)
            copy.Delete(SamplePosition::Add(selectionEnd, 1), copy.Last()->LogicalEndSample, true);
        if (selectionStart != 0 && copy.First()->LogicalStartSample <= SamplePosition::Subtract(selectionStart, 1))
            copy.Delete(copy.First()->LogicalStartSample, SamplePosition::Subtract(selectionStart, 1), true);
    }

    TClipboardBase* clipboard = DocumentClipboard();
    const auto entries = static_cast<std::uint32_t>(copy.NumberOfBlocks());
    TClipboardRecord* record = clipboard && entries > 0 ? clipboard->Open(entries) : nullptr;
    if (record) {
        record->SetInstanceId(clipboard->InstanceId());
        record->SetFormat(format);
        std::uint32_t written = 0;
        for (TBlockListNode* n = copy.First(); n; n = n->Next)
            record->SetEntry(written++, *n);
        record->SetEntryCount(written);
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

bool TRiffWaveEdit::Paste(bool replaceSelection)
{
    TClipboardBase* clipboard = DocumentClipboard();
    TClipboardRecord* record = clipboard ? clipboard->Open(0) : nullptr;
    if (!record) {
        Error(45);
        return false;
    }
    // Every entry must name a living source of ours before anything changes.
    std::vector<TBlock> entries;
    const std::uint32_t count = record->EntryCount();
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        TBlock block;
        if (!record->Entry(i, block)) {
            clipboard->Close();
            Error(45);
            return false;
        }
        entries.push_back(block);
    }
    const TWaveFormat recordFormat = record->Format();
    if (NumberOfSamples() == 0)
        SetFormat(recordFormat);
    if (Channels() != recordFormat.nChannels || BitsPerSample() != recordFormat.wBitsPerSample) {
        if (Warning(112, {}, MB::OkCancel) == ID::Cancel) {
            clipboard->Close();
            return false;
        }
    }
    TBlockList pasted;
    for (const TBlock& block : entries) {
        const TBlockList one(block);
        pasted.Insert(one, block.LogicalStartSample, true, 1);
    }
    TBlockList* list = BlockList();
    std::int64_t length = NumberOfSamples();
    if (replaceSelection && selectionEnd > selectionStart) {
        list->Delete(selectionStart, selectionEnd, true);
        length = LengthAfterRemoving(length);
    }
    list->Insert(pasted, selectionStart, true, 1);
    // Silence entries stand for gaps at the ends of the copied range: they go
    // from the list and leave their range as a gap; at the document's end the
    // length they give is kept.
    for (TBlockListNode* node = list->First(); node;) {
        TBlockListNode* next = node->Next;
        if (!node->Data) {
            const TBlockList one(*node);
            list->Delete(one, false);
        }
        node = next;
    }
    if (!entries.empty()) {
        const std::int64_t span = std::int64_t{entries.back().LogicalEndSample} - entries.front().LogicalStartSample + 1;
        EnsureLength(std::max<std::int64_t>(length, selectionStart) + span);
    }
    shared->modified = 1;
    selectionEnd = selectionStart;
    clipboard->Close();
    return true;
}

// ---- Saving ----

bool TRiffWaveEdit::ReadsFrom(const std::string& target) const
{
    const TBlockList* list = BlockList();
    if (!list)
        return false;
    for (const TBlockListNode* node = list->First(); node; node = node->Next) {
        const TRiffWaveEdit* reader = node->Data ? node->Data->primaryReader : nullptr;
        if (reader && !reader->FileName().empty() && SameFile(reader->FileName(), target))
            return true;
    }
    return false;
}

TRiffWaveEdit::TCopyResult TRiffWaveEdit::CopyStreamTo(TRiffFile& out)
{
    if (PlayMode() != Normal)
        return TCopyResult::NotPossible;
    struct TRun {
        const TRiffWaveEdit* reader; // none: silence
        std::int64_t offset, bytes;
    };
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
        const TRiffWaveEdit* reader = ReaderOf(*node);
        if (!reader || !reader->file || reader->format.FrameSize() != format.FrameSize())
            return TCopyResult::NotPossible;
        if (node->LogicalStartSample > position)
            runs.push_back({nullptr, 0, (node->LogicalStartSample - position) * frameSize});
        runs.push_back({reader, reader->dataOffset + std::int64_t{node->PhysicalStartSample} * frameSize,
                        node->Length() * frameSize});
        position = std::int64_t{node->LogicalEndSample} + 1;
    }
    // The sources stay open while messages are handled, whatever is edited meanwhile.
    std::vector<TAlias*> held;
    for (const TBlockListNode* node = BlockList()->First(); node; node = node->Next) {
        if (node->Data && node->Data != source && std::find(held.begin(), held.end(), node->Data) == held.end()) {
            ++node->Data->ReferenceCount;
            held.push_back(node->Data);
        }
    }
    const std::vector<unsigned char> silence(static_cast<std::size_t>(std::max<std::int64_t>(frameSize, 1) * 8192),
                                             format.wBitsPerSample == 8 ? 0x7F : 0x00);
    constexpr std::int64_t Step = std::int64_t{8} << 20;
    TCopyResult result = TCopyResult::Written;
    for (const TRun& run : runs) {
        for (std::int64_t done = 0; done < run.bytes && result == TCopyResult::Written;) {
            PumpMessages(priority);
            std::int64_t piece, moved;
            if (run.reader) {
                piece = std::min(run.bytes - done, Step);
                moved = out.CopyFrom(*run.reader->file, run.offset + done, piece);
            } else {
                piece = std::min(run.bytes - done, static_cast<std::int64_t>(silence.size()));
                moved = out.Write(silence.data(), piece);
            }
            if (moved != piece)
                result = TCopyResult::Failed;
            done += piece;
        }
    }
    for (TAlias* alias : held) {
        if (--alias->ReferenceCount == 0)
            TAliasDestructor(alias);
    }
    return result;
}

bool TRiffWaveEdit::Save(const std::string& name, bool closing)
{
    if (PlayMode() == FastForward && Question(202, name, MB::YesNo) == ID::No)
        return false;

    // Free space is that of the file system the file goes to.
    const std::uint64_t required =
        std::uint64_t{NumberOfSamples()} * (BitsPerSample() / 8u) * std::uint64_t{Channels()};
    const std::string directory = DirectoryOf(name);
    const std::optional<std::uint64_t> free = FreeSpace(directory);
    if (free && *free < required) {
        Error(21, name, MB::Ok, std::to_string(required / 1024));
        return false;
    }
    // Only references held elsewhere (other documents, the clipboard) are
    // worth the warning; a document's own split blocks are not copies.
    std::int32_t ownBlocks = 0;
    for (const TBlockListNode* node = BlockList()->First(); node; node = node->Next)
        ownBlocks += node->Data == source ? 1 : 0;
    if (source->ReferenceCount - ownBlocks - (holdsSource ? 1 : 0) > 0 && Question(101, name, MB::YesNo) == ID::No)
        return false;

    // The new file is always written beside its target and takes the name
    // only once it is complete and on the disk. Replacing a file the
    // document reads from (its own, or one its pasted samples come from)
    // rebuilds the document over the new file.
    const bool rebuild = (!FileName().empty() && SameFile(name, FileName())) || ReadsFrom(name);
    const std::optional<std::string> temporary = MakeTempName(SplitPath(name).directory);
    if (!temporary) {
        Warning(20, name);
        return false;
    }
    std::unique_ptr<TRiffFile> out = TRiffFile::Open(*temporary, TRiffFile::TMode::CreateNew);

    auto giveUp = [&](bool closeFile) {
        if (closeFile && out && out->Close() != 0)
            Error(16, name);
        if (FileExists(*temporary))
            Warning(104, *temporary);
        return false;
    };
    if (!out) {
        Warning(20, name);
        return giveUp(false);
    }
    TChunkInfo riff;
    riff.fccType = FourCC_WAVE;
    TChunkInfo fmt;
    fmt.ckid = FourCC_fmt;
    TChunkInfo data;
    data.ckid = FourCC_data;
    if (!out->CreateChunk(riff, TRiffFile::TChunkKind::Riff) || !out->CreateChunk(fmt, TRiffFile::TChunkKind::Plain)) {
        Warning(20, name);
        return giveUp(true);
    }
    unsigned char formatBytes[16];
    format.ToBytes(formatBytes);
    if (out->Write(formatBytes, sizeof formatBytes) != static_cast<std::int64_t>(sizeof formatBytes)) {
        Warning(21, name, MB::Ok, std::to_string(required / 1024));
        return giveUp(true);
    }
    if (!out->Ascend(fmt) || !out->CreateChunk(data, TRiffFile::TChunkKind::Plain)) {
        Warning(20, name);
        return giveUp(true);
    }

    TCopyResult copied = CopyStreamTo(*out);
    if (copied == TCopyResult::NotPossible) {
        std::vector<unsigned char> buffer(32768);
        Seek(TTime());
        copied = TCopyResult::Written;
        for (;;) {
            PumpMessages(priority);
            const std::int32_t got = Read(buffer.data(), static_cast<std::int32_t>(buffer.size()));
            if (got <= 0)
                break;
            // A short write is a failed write: the file would be cut short.
            if (out->Write(buffer.data(), got) != got) {
                copied = TCopyResult::Failed;
                break;
            }
        }
    }
    if (copied == TCopyResult::Failed) {
        Warning(103, FileName());
        return giveUp(true);
    }
    if (!out->Ascend(data) || !out->Ascend(riff)) {
        Warning(20, name);
        return giveUp(true);
    }
    if (!out->Sync() || out->Close() != 0) {
        Error(16, name);
        return giveUp(false);
    }
    out.reset();
    shared->modified = 0;

    const std::string target = name;
    if (rebuild) {
        // Every block goes; the document's own hold keeps it alive.
        BlockList()->Empty();
        // The old file keeps its name until the new one takes it in one
        // step: the backup is a second name for it, and with
        // "DeleteOldFile" the replacing rename is all that removes it.
        if (!shared->deleteOldFile) {
            const TPathParts parts = SplitPath(target);
            const std::string backup = parts.directory + parts.name + ".bak";
            if (DeleteFile(backup) == EACCES)
                Warning(106, backup);
            if (LinkFile(target, backup) != 0 && RenameFile(target, backup) == EACCES)
                Warning(105, target);
        }
    }
    if (RenameFile(*temporary, target) != 0) {
        Warning(105, target);
        Warning(104, *temporary);
        if (!rebuild)
            return false;
    }
    SyncDirectory(directory);

    if (rebuild) {
        if (!closing) {
            Open(target.c_str());
            if (source->secondaryReader)
                source->secondaryReader->Open(target.c_str());
        } else {
            SetFileName(target, false);
        }
        TellNameChanged();
        return true;
    }
    if (closing) {
        // May end this document: nothing touches it afterwards.
        Close();
        return true;
    }
    SetFileName(target, false);
    TellNameChanged();
    return true;
}
