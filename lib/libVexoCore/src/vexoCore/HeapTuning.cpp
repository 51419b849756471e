/*
 * Fixes the size from which malloc maps blocks separately; an empty environment variable counts as
 * unset.
 */
#include "vexoCore/HeapTuning.h"

#include <cstdlib>
#include <malloc.h>

namespace VexoCore::HeapTuning
{
int apply(int mappedBlockBytes)
{
    const char* fromEnvironment = std::getenv("MALLOC_MMAP_THRESHOLD_");
    if (fromEnvironment && *fromEnvironment)
        return 0;
    return ::mallopt(M_MMAP_THRESHOLD, mappedBlockBytes) == 1 ? mappedBlockBytes : 0;
}
} // namespace VexoCore::HeapTuning
