#include "wave/TRiffWaveEdit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/Profile.h"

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
    if (countReferences)
        shared->blockList->SetReleaseHandler(TAliasDestructor);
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
    const bool counting = list->ReleaseHandler() != nullptr;
    if (!counting)
        TRiffWave::Close();
    if (isSecondary)
        return;
    if (list->NumberOfBlocks() > 0) {
        if (counting && source->ReferenceCount > 0) {
            // Dropping the last reference to our own source destroys this
            // document: nothing may touch it afterwards.
            list->Empty();
            return;
        }
        // Blocks of other sources only (pasted into a new document): no
        // release can reach this document, which must end here itself.
        list->Empty();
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

void TRiffWaveEdit::SetFileName(const std::string& name)
{
    fileName = std::make_unique<std::string>(name);
    if (source && source->secondaryReader && source->secondaryReader != this)
        source->secondaryReader->fileName = std::make_unique<std::string>(name);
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
    if (!found)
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
    if (!reader)
        return 0;
    const std::int64_t interval = reader->TimeToSample(reader->TRiffWave::FastForwardInterval());
    const std::int64_t width = reader->TimeToSample(reader->TRiffWave::FastForwardWidth());
    const unsigned char silence = format.wBitsPerSample == 8 ? 0x7F : 0x00;

    while (cur && total < maxBytes && total < n) {
        if (mode == FastForward)
            reader->TRiffWave::SetFastForward(FastForwardInterval(), FastForwardWidth());
        else
            reader->TRiffWave::NormalMode();

        if (readPosition < cur->LogicalStartSample) {
            const std::int32_t limitSample = reader->TimeToSample(editLimit);
            // Whole frames only, so silence never runs past the caller's buffer.
            while (total + frameSize <= maxBytes && total + frameSize <= n &&
                   readPosition < cur->LogicalStartSample && readPosition < limitSample) {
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
            if (total == maxBytes || total == n || reader->TimeToSample(editLimit) == readPosition ||
                total + frameSize > n || total + frameSize > maxBytes)
                return static_cast<std::int32_t>(total);
            reader->TRiffWave::Seek(reader->SampleToTime(cur->PhysicalStartSample));
        }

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

        cur = ++(*iterator);
        if (cur) {
            reader = ReaderOf(*cur);
            if (!reader)
                return static_cast<std::int32_t>(total);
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
