#pragma once
// Row ids on SQLite that are never given twice. A plain INTEGER PRIMARY KEY
// hands the highest id again once its row is gone, so a removed user's or
// camera's id would name the next one made; AUTOINCREMENT never does. New
// tables are made with it (ModelTableCreator); a table an earlier version
// made without it is rebuilt here, inside the caller's transaction, keeping
// every row with its id, its indexes and its references, and the table's
// counter starts past its highest id.
// Thread: the thread that owns the connection (start-up's schema check).
// Owner: none (static functions).
#include <QString>

namespace VexoCore
{
class DBSimple;
}

namespace VexoModel
{
class SqliteRowIds
{
public:
    // The definition of a SQLite table with its "id INTEGER PRIMARY KEY"
    // column made AUTOINCREMENT; empty when the definition has no such
    // column or has AUTOINCREMENT already.
    static QString neverReusedDefinition(const QString& createSql);

    // Rebuilds the table when it exists without AUTOINCREMENT on its id;
    // true when it did. Foreign keys must be off on the connection (a
    // dropped table's rows would otherwise take their referencing rows with
    // them) and a transaction open. Throws std::runtime_error on a failure.
    static bool rebuildIfReused(VexoCore::DBSimple* db, const QString& table, const std::string& logName);
};
} // namespace VexoModel
