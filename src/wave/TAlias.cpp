#include "wave/TAlias.h"

#include <unordered_map>

#include "foundation/TError.h"
#include "wave/TRiffWaveEdit.h"

namespace {

std::unordered_map<std::uint32_t, TAlias*>& Registry()
{
    static std::unordered_map<std::uint32_t, TAlias*> registry;
    return registry;
}

std::uint32_t NextHandle = 1;

} // namespace

TAlias::TAlias()
{
    auto& registry = Registry();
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

void ReleaseAlias(TAlias* source)
{
    if (!source)
        return;
    // The primary frees the source: take what is needed first.
    TRiffWaveEdit* secondary = source->secondaryReader;
    TRiffWaveEdit* primary = source->primaryReader;
    delete secondary;
    delete primary;
}

void TAliasDestructor(TAlias* source)
{
    if (!source)
        return;
    if (source->ReferenceCount != 0)
        InternalFailure(2, "TAliasDestructor() when ReferenceCount != 0");
    ReleaseAlias(source);
}
