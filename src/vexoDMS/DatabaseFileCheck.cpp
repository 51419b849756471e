#include "DatabaseFileCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <stdexcept>

namespace Corvane
{
namespace
{
// SQLite's primary result codes of a file that is not (or no longer) a database.
constexpr int SqliteCorrupt = 11;
constexpr int SqliteNotADatabase = 26;

[[noreturn]] void refuse(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

QString sqliteText(const QSqlError& error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

bool isDamage(const QSqlError& error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == SqliteCorrupt || code == SqliteNotADatabase;
}

// The reason the file cannot be used, empty when it can.
QString probe(const QString& path)
{
    const QString damaged =
        QString("The database file '%1' is damaged: SQLite says '%2'. The server leaves it as "
                "it is: restore the file from a backup (with the server stopped), or move it "
                "away and set \"server/isFirstRun\" to true to start anew with an empty "
                "database");
    const QString unusable =
        QString("The database file '%1' cannot be %2: SQLite says '%3'. Give the server's "
                "user write access to the file and its folder '%4', and check that the disk "
                "is mounted writable and has free space");
    const QString folder = QFileInfo(path).absolutePath();
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "startupCheck_" + QUuid::createUuid().toString());
    const QString name = db.connectionName();
    QString reason;
    {
        db.setDatabaseName(path);
        if (!db.open())
            reason = unusable.arg(path, "opened", sqliteText(db.lastError()), folder);
        else
        {
            QSqlQuery query(db);
            if (!query.exec("PRAGMA quick_check"))
                reason = isDamage(query.lastError())
                             ? damaged.arg(path, sqliteText(query.lastError()))
                             : unusable.arg(path, "read", sqliteText(query.lastError()), folder);
            else
            {
                QStringList findings;
                while (query.next() && findings.size() < 3)
                    findings << query.value(0).toString();
                if (findings != QStringList{"ok"})
                    reason =
                        damaged.arg(path, findings.join("; ").replace(QLatin1Char('\n'), QLatin1Char(' ')));
            }
            query.finish();
            // A write that is rolled back: refused on a file that cannot
            // be written (beginning a transaction alone is not).
            if (reason.isEmpty() && query.exec("BEGIN IMMEDIATE"))
            {
                if (!query.exec("CREATE TABLE startup_write_check (x INTEGER)"))
                    reason = unusable.arg(path, "written", sqliteText(query.lastError()), folder);
                query.exec("ROLLBACK");
            }
            else if (reason.isEmpty())
                reason = unusable.arg(path, "written", sqliteText(query.lastError()), folder);
        }
        db.close();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    return reason;
}
} // namespace

void DatabaseFileCheck::check(const QString& folder, bool firstRun, const QString& settingsPath)
{
    const QString path = QDir::cleanPath(folder + "/main.db");
    const QFileInfo file(path);
    if (!file.exists())
        return; // made new, as at the first run
    if (file.size() == 0)
    {
        if (firstRun)
            return;
        refuse(
            QString("The database file '%1' is empty, but this server has run before (\"server/isFirstRun\" "
                    "is false in '%2'): started on it, the server would lose its cameras, users and "
                    "recordings. Restore the file from a backup; to start anew with an empty database, set "
                    "\"server/isFirstRun\" to true")
                .arg(path, settingsPath));
    }
    const QString reason = probe(path);
    if (!reason.isEmpty())
        refuse(reason);
}
} // namespace Corvane
