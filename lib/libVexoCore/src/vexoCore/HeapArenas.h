#pragma once
// Bounds the C library's heap arenas for a process whose many threads
// (several per camera) hand large pictures to one another: each thread that
// meets a busy arena would get one of its own, and the pictures freed there
// stay resident in it. A few shared arenas keep the resident memory near the
// live heap at no measurable cost in CPU.
// Thread: call at the start of main, before other threads run.
namespace VexoCore::HeapArenas
{
// The bound set when the environment sets none.
constexpr int DefaultMaximum = 2;

// Sets the bound to maximum unless MALLOC_ARENA_MAX is set in the
// environment (which the C library has read then); returns the bound in
// effect, or 0 when the environment's holds.
int bound(int maximum = DefaultMaximum);
} // namespace VexoCore::HeapArenas
