/*
 * Turns a SQLite table whose ids can be reused into one with AUTOINCREMENT. SQLite cannot add that
 * to an existing column, so the stored CREATE statement is edited, a second table is made from it
 * and filled, and it then takes the old one's name. Each step throws on failure, which keeps the
 * later steps from running and leaves the undoing to the caller's transaction.
 */
#include "vexoModel/model/SqliteRowIds.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/db/DBSimple.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <stdexcept>

namespace VexoModel
{
namespace
{
// Throws at the first failed statement, so the old table is not dropped after a copy that went
// wrong.
void run(VexoCore::DBSimple* db, const QString& table, const QString& sql)
{
    QSqlQuery query(db->sqlDb());
    if (!query.exec(sql))
        VEXO_THROW(QString("Failed to rebuild table '%1' with ids never given twice. Query: '%2', Error "
                           "description: '%3'")
                       .arg(table, sql, query.lastError().text()));
}

// Returns the first value of each row as text. No rows give an empty list and not an error, which
// is how the caller learns that a table does not exist.
QStringList column(VexoCore::DBSimple* db, const QString& table, const QString& sql)
{
    QSqlQuery query(db->sqlDb());
    query.prepare(sql);
    query.bindValue(":table", table);
    if (!query.exec())
        VEXO_THROW(
            QString("Failed to read the schema of table '%1': '%2'").arg(table, query.lastError().text()));
    QStringList values;
    while (query.next())
        values << query.value(0).toString();
    return values;
}
} // namespace

QString SqliteRowIds::neverReusedDefinition(const QString& createSql)
{
    // Also what makes a second run do nothing: the rebuilt table's stored statement has the word,
    // so the result is empty.
    if (createSql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive))
        return QString();
    // The name must directly follow "(" or ",", so "device_id INTEGER PRIMARY KEY" does not match.
    // The id may be bare or quoted in any of three ways. Another type, such as BIGINT, does not
    // match either; SQLite accepts AUTOINCREMENT on INTEGER PRIMARY KEY only.
    static const QRegularExpression idColumn(
        QStringLiteral(R"(([(,]\s*)("id"|`id`|\[id\]|\bid)(\s+INTEGER\s+PRIMARY\s+KEY)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = idColumn.match(createSql);
    if (!match.hasMatch())
        return QString();
    QString definition = createSql;
    // Group 3 ends right after KEY, where the word belongs: "(id INTEGER PRIMARY KEY, name TEXT)"
    // becomes "(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)".
    definition.insert(match.capturedEnd(3), QLatin1String(" AUTOINCREMENT"));
    return definition;
}

bool SqliteRowIds::rebuildIfReused(VexoCore::DBSimple* db, const QString& table, const std::string& logName)
{
    // NOCASE because SQLite treats table names alike whatever their case, while a plain comparison
    // of the text would not.
    const QStringList stored =
        column(db, table, "SELECT sql FROM sqlite_master WHERE type='table' AND name=:table COLLATE NOCASE");
    if (stored.isEmpty())
        return false;
    const QString definition = neverReusedDefinition(stored.first());
    // All from the first bracket on is reused behind the new name: "CREATE TABLE users(id ...)"
    // leads to "CREATE TABLE users_ids_rebuilt(id ...)".
    const int columns = definition.indexOf(QLatin1Char('('));
    if (definition.isEmpty() || columns < 0)
        return false;
    // Its indexes and triggers go with the dropped table: made again after.
    const QStringList dependents =
        column(db, table,
               "SELECT sql FROM sqlite_master WHERE type IN ('index','trigger') AND tbl_name=:table COLLATE "
               "NOCASE AND sql IS NOT NULL");
    const QString rebuilt = table + "_ids_rebuilt";
    // A table of this name left by an earlier attempt would make the CREATE below fail.
    run(db, table, "DROP TABLE IF EXISTS " + rebuilt);
    run(db, table, "CREATE TABLE " + rebuilt + definition.mid(columns));
    // The same columns in the same order: every row with its id. The
    // counter of ids starts past the highest one copied.
    run(db, table, "INSERT INTO " + rebuilt + " SELECT * FROM " + table);
    QSqlQuery count(db->sqlDb());
    // The count serves the log line only: a failed query gives -1 and does not stop the rebuild.
    const qlonglong rows =
        count.exec("SELECT COUNT(*) FROM " + rebuilt) && count.next() ? count.value(0).toLongLong() : -1;
    // Ends the open read; SQLite refuses to drop a table while a SELECT on the connection is still
    // active.
    count.finish();
    run(db, table, "DROP TABLE " + table);
    // Possible only after the drop has freed the name. SQLite carries the table's id counter over
    // to the new name.
    run(db, table, "ALTER TABLE " + rebuilt + " RENAME TO " + table);
    // Has to come last, as these statements name the table by its final name. Indexes that SQLite
    // makes itself for UNIQUE or PRIMARY KEY have no sql and are not in the list; CREATE TABLE has
    // made them already.
    for (const QString& sql : dependents)
        run(db, table, sql);
    VexoCore::Log::info(logName,
                        QString("Table '%1' rebuilt so that its row ids are never given twice; its %2 "
                                "rows kept with their ids")
                            .arg(table)
                            .arg(rows));
    return true;
}
} // namespace VexoModel
