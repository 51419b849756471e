#pragma once
// Settings of the SQLite library itself, which every connection of the
// process shares (Qt's driver uses the same library). Its memory statistics
// take one lock of the process for each block SQLite allocates or frees:
// with many connection threads each reading the schema as it opens its
// database, they queue on that lock. Nothing here reads the statistics.
// Thread: call at the start of main, before any database is opened.
namespace VexoCore::SqliteTuning
{
// Turns the memory statistics off; false when the library had already
// started (a database was opened before).
bool apply();
} // namespace VexoCore::SqliteTuning
