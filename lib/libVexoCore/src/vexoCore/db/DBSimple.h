#pragma once
// One named SQL connection (QSQLITE or QPSQL) of the Qt SQL layer.
// Thread: the thread that created it through initSpDB; a connection is never
// shared between threads. Owner: the SharedPointerEx returned by initSpDB;
// models, DAOs and controllers only borrow a plain DBSimple*. Destroying the
// last handle closes the connection and unregisters its name.
// A statement that fails because the database server has dropped the
// connection (a restart) is run once more on a fresh connection, opened
// within a bounded wait; outside a transaction only, since a fresh connection
// holds none of the statements before it. The loss of the database and its
// return are logged once per outage, for all connections together.
// On SQLite a write outside a transaction never keeps the server's readers
// out for longer than a short turn while it waits for a long reader of the
// file (see WriterTurnMs).
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace VexoCore
{
// The journal mode of every SQLite connection of the server, as the pragma
// names it: a rollback journal, kept beside the database and emptied after
// each commit ("main.db-journal").
inline const QString SqliteJournalMode = QStringLiteral("TRUNCATE");

class DBSimple
{
public:
    // SQLite: how long a statement waits in all for a lock another
    // connection holds (another connection's write, another program's read).
    static constexpr int LockWaitMs = 10000;
    // A write outside a transaction that waits for the file's readers to end
    // keeps new readers out while it waits (SQLite's pending lock), so a long
    // read of another program (a backup, a shell) would hold every reader of
    // the server back with it. Such a write waits at most WriterTurnMs at a
    // time, then lets go of the file for WriterPauseMs, in which waiting
    // readers go ahead, and tries again, within LockWaitMs in all. A
    // transaction's commit (its write lock taken at its start) waits in one go.
    static constexpr int WriterTurnMs = 100;
    static constexpr int WriterPauseMs = 50;

    // While it lives, the statements of the connection wait at most ms in
    // all for a lock (SQLite; nothing changes on PostgreSQL): for a write the
    // caller would rather put off than wait for. Same thread as the connection.
    class LockWait
    {
    public:
        LockWait(DBSimple* db, int ms);
        ~LockWait();
        LockWait(const LockWait&) = delete;
        LockWait& operator=(const LockWait&) = delete;

    private:
        DBSimple* m_db;
        int m_before = LockWaitMs;
    };

    DBSimple();
    DBSimple(const QString& drvName, const QString& connectionName);
    DBSimple(const DBSimple& other) = default;
    DBSimple& operator=(const DBSimple& other) = default;
    virtual ~DBSimple();

    // Opens the database named by the settings "db/drvname" (and "db/host",
    // "db/port", "db/dbname", "db/username", "db/userpwd" for QPSQL; the file
    // <dataFolder>/main.db for QSQLITE). With retry, waits 3 s between
    // attempts until the database opens.
    static SharedPointerEx<DBSimple> initSpDB(const QString& connectionName, const QString& dataFolder,
                                              const bool& retry);

    bool initialize(QString& error);
    QSqlDatabase& sqlDb();
    const QString& drvName() const { return _drvName; }
    const QString& connectionName() const { return _connectionName; }

    QSqlQuery exec(const QString& sql);
    bool exec(QSqlQuery* const query, const QString& sql);
    QSqlQuery execSelect(const QString& sql, const QMap<QString, QVariant>& params);
    bool execSelect(QSqlQuery* query, const QString& sql, const QMap<QString, QVariant>& params);
    QSqlQuery execUpdate(const QString& sql, const QMap<QString, QVariant>& params);
    void execUpdate(QSqlQuery* const query, const QString& sql, const QMap<QString, QVariant>& params);

    // "key: 'value', " per entry in key order; values of secret placeholders
    // (":pwd", ":password", tokens, keys) are shown masked.
    static QString mapParamsToString(const QMap<QString, QVariant>& params);
    // The text with every quoted occurrence ('value', also with doubled
    // quotes inside) of the given values replaced by '***'; the driver's
    // error texts can quote the bound values.
    static QString maskQuotedValues(QString text, const QStringList& values);

    void startTransaction();
    bool commitTransaction();
    void rollbackTransaction(const QString& callerText, const QString& description);
    bool transactionIsOn() const { return _transactionIsOn; }

    void prepareUserVersionTable();
    quint64 userVersionDB();
    void setUserVersionDB(const quint64& version);

    // PostgreSQL catalogue lookups; empty on SQLite, on a closed handle or on failure.
    QStringList indexNames(const QString& tableName);
    QStringList constraintNames(const QString& tableName);

    // SQL expression of the current time in ms since the epoch (QPSQL only).
    QString nowMsecsSql;

private:
    // Runs one attempt; when it fails on a dropped connection outside a
    // transaction, reconnects and runs it once more. The result of the last attempt.
    bool runRetryingOnce(const std::function<bool()>& attempt);
    // SQLite: runs the attempt again after a pause while it failed only
    // because its write gave the file's readers their turn, within the
    // connection's lock wait in all. The result of the last attempt.
    bool runTakingTurns(const std::function<bool()>& attempt);
    // True when the database server has closed this connection.
    bool connectionLost() const;
    // Closes the dropped connection and opens it again, waiting at most
    // 5 s (once per outage); true when it is open again.
    bool reconnect();
    // The per-connection settings of SQLite; throws the first that fails.
    // No file of the database is mapped into memory: a rollback journal
    // (SqliteJournalMode), no memory-mapped reads. Locks are waited for by
    // the connection's own busy handler (LockWaitMs, WriterTurnMs).
    void configure();
    static void bindAll(QSqlQuery* query, const QMap<QString, QVariant>& params);
    // The error text of a query with the values of secret placeholders masked.
    QString errorText(const QSqlQuery& query, const QMap<QString, QVariant>& params) const;
    // Prepares, binds and executes, retrying once on a dropped connection.
    // False only when preparing failed; an executed query that failed is
    // not active.
    bool prepareAndExec(QSqlQuery* query, const QString& sql, const QMap<QString, QVariant>& params);
    static bool isSecretPlaceholder(const QString& name);
    QStringList catalogueList(const QString& sql, const QString& tableName, const QString& column);

    // SQLite's lock waits of this connection (shared by its copies).
    struct SqliteWait;
    static int onBusy(void* wait, int count);
    std::shared_ptr<SqliteWait> _wait;

    bool _transactionIsOn = false;
    QString _drvName;
    QString _connectionName;
    QSqlDatabase _sqlDb;
};

// A fresh connection "ost_<uuid>" on the media server's data folder
// (<installation root>/var/lib/vexoDMS, or the folder given), opened with retry; for
// work that needs a connection of its own in whatever thread runs it.
SharedPointerEx<DBSimple> openWorkerDB(const QString& dataFolder = QString());
} // namespace VexoCore
