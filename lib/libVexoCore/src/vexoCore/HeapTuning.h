#pragma once
// Keeps the C library's heap from holding on to freed pictures. A process
// whose many threads (several per camera) hand large buffers to one another
// would otherwise see them served from per-thread arenas after the first is
// freed (the library raises its threshold for mapping blocks of their own
// with each such free) and stay resident there long after. With a fixed
// threshold every block of at least MappedBlockBytes gets pages of its own,
// given back to the system when freed; the few that come and go per picture
// cost no measurable CPU, while bounding the arenas to fewer than the
// library's own number made their locks a cost. Smaller blocks stay in the
// arenas; HeapTrimmer gives their free pages back.
// Thread: call at the start of main, before other threads run.
namespace VexoCore::HeapTuning
{
constexpr int MappedBlockBytes = 512 * 1024;

// Sets the threshold unless MALLOC_MMAP_THRESHOLD_ is set in the environment
// (which the C library has read then); returns the threshold in effect, or
// 0 when the environment's holds.
int apply(int mappedBlockBytes = MappedBlockBytes);
} // namespace VexoCore::HeapTuning
