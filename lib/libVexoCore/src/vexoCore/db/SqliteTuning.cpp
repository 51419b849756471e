#include "vexoCore/db/SqliteTuning.h"

#include <sqlite3.h>

namespace VexoCore::SqliteTuning
{
bool apply()
{
    const bool statistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    // The default size and the largest a pragma may ask for.
    const bool mapped =
        sqlite3_config(SQLITE_CONFIG_MMAP_SIZE, sqlite3_int64(0), sqlite3_int64(0)) == SQLITE_OK;
    return statistics && mapped;
}
} // namespace VexoCore::SqliteTuning
