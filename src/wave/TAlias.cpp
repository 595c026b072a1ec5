#include "wave/TAlias.h"

#include "foundation/TError.h"
#include "wave/TRiffWaveEdit.h"

void TAliasDestructor(TAlias* source)
{
    if (!source)
        return;
    if (source->ReferenceCount != 0)
        InternalFailure(2, "TAliasDestructor() when ReferenceCount != 0");
    // The primary frees the source: take what is needed first.
    TRiffWaveEdit* secondary = source->secondaryReader;
    TRiffWaveEdit* primary = source->primaryReader;
    delete secondary;
    delete primary;
}
