#include "vexoCore/db/SqliteTuning.h"

#include <sqlite3.h>

namespace VexoCore::SqliteTuning
{
bool apply()
{
    return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
}
} // namespace VexoCore::SqliteTuning
