/*
 * Keeps an opened wave file's readers and peak summary together and enters each source in a
 * process-wide table under a 32-bit handle. The constructor registers the source and the
 * destructor takes it out, so FromHandle does not return one that is gone. The second reader and
 * the peaks are made when first asked for.
 */
#include "wave/TAlias.h"

#include <unordered_map>

#include "foundation/TError.h"
#include "wave/TPeakSummary.h"
#include "wave/TRiffWave.h"

namespace {

std::unordered_map<std::uint32_t, TAlias*>& Registry()
{
    static std::unordered_map<std::uint32_t, TAlias*> registry;
    return registry;
}

std::uint32_t NextHandle = 1;

} // namespace

TAlias::TAlias(std::unique_ptr<TRiffWave> reader) : primary(std::move(reader))
{
    if (primary && primary->File()) {
        identity = primary->File()->Identity();
        openedSize = primary->File()->Size();
    }
    auto& registry = Registry();
    // 0 is never given out, and once the counter has wrapped, handles still in use are skipped.
    while (NextHandle == 0 || registry.count(NextHandle))
        ++NextHandle;
    handle = NextHandle++;
    registry[handle] = this;
}

TAlias::~TAlias()
{
    Registry().erase(handle);
}

TAlias* TAlias::FromHandle(std::uint32_t handle)
{
    const auto& registry = Registry();
    const auto found = registry.find(handle);
    return found == registry.end() ? nullptr : found->second;
}

TRiffWave* TAlias::Reader(bool wantSecondary)
{
    if (!wantSecondary || !primary)
        return primary.get();
    // A failed attempt leaves secondary empty, so the next call tries again.
    if (!secondary)
        secondary = primary->Twin(primary->GetOwner());
    // Without a second descriptor (none left) both share the one reader.
    return secondary ? secondary.get() : primary.get();
}

std::shared_ptr<TPeakSummary> TAlias::Peaks()
{
    if (!peaks && primary && primary->File()) {
        const int fd = primary->File()->DuplicateDescriptor();
        // peaks stays empty here, so a later call can ask for a descriptor again.
        if (fd < 0)
            return nullptr;
        peaks = std::make_shared<TPeakSummary>(fd, primary->DataOffset(), primary->NumberOfSamples(),
                                               primary->Format());
    }
    return peaks;
}

std::string TAlias::FileName() const
{
    return primary ? primary->FileName() : std::string();
}

void TAlias::LastReferenceGone()
{
    // No member may be touched after this.
    delete this;
}

void ReleaseAlias(TAlias* source)
{
    if (source)
        source->LastReferenceGone();
}

void TAliasDestructor(TCounted* source)
{
    if (!source)
        return;
    if (source->ReferenceCount != 0)
        InternalFailure(2, "TAliasDestructor() when ReferenceCount != 0");
    source->LastReferenceGone();
}
