#pragma once
// Settings of the SQLite library itself, which every connection of the
// process shares (Qt's driver uses the same library). Its memory statistics
// take one lock of the process for each block SQLite allocates or frees:
// with many connection threads each reading the schema as it opens its
// database, they queue on that lock. Nothing here reads the statistics.
// Memory-mapped reads of a database file are off for every connection, and
// no connection can turn them on: a mapped page that the disk fails to give
// or take ends the process with SIGBUS, where a read or write through the
// file is an error the server outlives.
// Thread: call at the start of main, before any database is opened.
namespace VexoCore::SqliteTuning
{
// Turns the memory statistics and memory-mapped reads off; false when the
// library had already started (a database was opened before).
bool apply();
} // namespace VexoCore::SqliteTuning
