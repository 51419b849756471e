/*
 * Caps the number of malloc arenas through mallopt; a call that mallopt refuses returns 0 as well.
 */
#include "vexoCore/HeapArenas.h"

#include <cstdlib>
#include <malloc.h>

namespace VexoCore::HeapArenas
{
int bound(int maximum)
{
    const char* fromEnvironment = std::getenv("MALLOC_ARENA_MAX");
    if (fromEnvironment && *fromEnvironment)
        return 0;
    return ::mallopt(M_ARENA_MAX, maximum) == 1 ? maximum : 0;
}
} // namespace VexoCore::HeapArenas
