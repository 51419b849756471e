#include "DatabaseFileCheck.h"

#include "vexoCore/db/DBSimple.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QUuid>
#include <QVariant>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvane
{
namespace
{
// SQLite's primary result codes of a file that is not (or no longer) a database.
constexpr int SqliteCorrupt = 11;
constexpr int SqliteNotADatabase = 26;
// ... and of a file another connection holds locked.
constexpr int SqliteBusy = 5;
constexpr int SqliteLocked = 6;
// How long the check waits for a lock another process holds: the busy time
// of the server's own connections.
constexpr int BusyTimeoutMs = VexoCore::DBSimple::LockWaitMs;
// How often the journal mode is asked for again meanwhile.
constexpr int ModeRetryPauseMs = 100;

[[noreturn]] void refuse(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

QString sqliteText(const QSqlError& error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

bool isLock(const QSqlError& error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == SqliteBusy || code == SqliteLocked;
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
    const QString locked =
        QString("The database file '%1' is locked by another process: SQLite still says '%2' after "
                "waiting %3 s. Stop the other program that has it open (another media server on the same "
                "folder, a database tool), then start the server again");
    // The reason for a failed step: a lock held elsewhere, or the file's fault.
    const auto failed = [&](const QSqlError& error, const QString& step)
    {
        if (isLock(error))
            return locked.arg(path, sqliteText(error)).arg(BusyTimeoutMs / 1000);
        return unusable.arg(path, step, sqliteText(error), QFileInfo(path).absolutePath());
    };
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "startupCheck_" + QUuid::createUuid().toString());
    const QString name = db.connectionName();
    QString reason;
    {
        db.setDatabaseName(path);
        // A lock another process holds is waited for as the server's own
        // connections wait for one, before the start is refused.
        db.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
        if (!db.open())
            reason = failed(db.lastError(), "opened");
        else
        {
            QSqlQuery query(db);
            // The server's journal mode, taken first: a file an earlier
            // version left in write-ahead mode is turned back here, while
            // no other connection of the server has it open. That needs the
            // file to itself, and SQLite refuses it at once while another
            // process has the file open: it is asked again until the busy
            // time has passed.
            QElapsedTimer waited;
            waited.start();
            bool modeTaken = false;
            for (;;)
            {
                modeTaken = query.exec(QString("PRAGMA journal_mode = %1").arg(VexoCore::SqliteJournalMode));
                if (modeTaken || !isLock(query.lastError()) || waited.elapsed() >= BusyTimeoutMs)
                    break;
                query.finish();
                QThread::msleep(ModeRetryPauseMs);
            }
            if (!modeTaken)
                reason = isDamage(query.lastError()) ? damaged.arg(path, sqliteText(query.lastError()))
                                                     : failed(query.lastError(), "written");
            query.finish();
            if (modeTaken && !query.exec("PRAGMA quick_check"))
                reason = isDamage(query.lastError()) ? damaged.arg(path, sqliteText(query.lastError()))
                                                     : failed(query.lastError(), "read");
            else if (modeTaken)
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
                    reason = failed(query.lastError(), "written");
                query.exec("ROLLBACK");
            }
            else if (reason.isEmpty())
                reason = failed(query.lastError(), "written");
        }
        db.close();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    return reason;
}
} // namespace

QString DatabaseFileCheck::folderProblem(const QString& path)
{
    const QString folder = QDir::cleanPath(path);
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return QString("The database folder '%1' cannot be made: a file of that name is in its place")
            .arg(folder);
    if (!info.exists())
    {
        // The nearest folder that exists is the one that refused it.
        QString parent = QFileInfo(folder).absolutePath();
        while (!QFileInfo(parent).exists() && parent != QFileInfo(parent).absolutePath())
            parent = QFileInfo(parent).absolutePath();
        const QByteArray native = QFile::encodeName(parent);
        const QString why = ::access(native.constData(), W_OK | X_OK) == 0
                                ? QString("it could not be made")
                                : QString::fromLocal8Bit(std::strerror(errno));
        return QString(
                   "Failed to make the database folder '%1': its folder '%2' cannot be written (%3). Give "
                   "the server's user write access to '%2', and check that the disk is mounted writable")
            .arg(folder, parent, why);
    }
    const QByteArray native = QFile::encodeName(folder);
    if (::access(native.constData(), W_OK | X_OK) != 0)
        return QString("The database folder '%1' cannot be written (%2): the server keeps its database "
                       "there. Give the server's user write access to it, and check that the disk is mounted "
                       "writable")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    // Writable, but its access could not be narrowed to the owner.
    const QString why = ::chmod(native.constData(), S_IRWXU) == 0
                            ? QString("unknown reason")
                            : QString::fromLocal8Bit(std::strerror(errno));
    return QString("The database folder '%1' cannot be made owner-only (%2): it holds the users' password "
                   "hashes. Make the server's user its owner")
        .arg(folder, why);
}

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
