#include "vexoCore/db/DBSimple.h"

#include "vexoCore/BootstrapBase.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/SecretMask.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>

namespace VexoCore
{
namespace
{
const QString SqliteDriver = QStringLiteral("QSQLITE");
const QString PostgresDriver = QStringLiteral("QPSQL");

[[noreturn]] void throwText(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

QVariant setting(const QString& key)
{
    return SpSingleton<SettingsSimple>::instance()->value(key, QVariant());
}

// The outage every connection shares: when the database was found
// unreachable (ms since the epoch), 0 while it is reachable.
std::atomic<qint64> outageSince{0};
// How long the first statement of an outage waits for the server.
constexpr int ReconnectWaitMs = 5000;
constexpr int ReconnectPauseMs = 250;
} // namespace

struct DBSimple::SqliteWait
{
    sqlite3* handle = nullptr;
    // What the statement under way may wait in all.
    int allowedMs = LockWaitMs;
    // Since the statement's first wait, and since its present kind of wait.
    QElapsedTimer statement;
    QElapsedTimer turn;
    bool keepingReadersOut = false;
    // The last wait ended because the write gave the readers their turn.
    bool gaveWay = false;
};

int DBSimple::onBusy(void* context, int count)
{
    SqliteWait& wait = *static_cast<SqliteWait*>(context);
    // A write of its own, outside a transaction, waiting for the readers to
    // end: it holds the lock that keeps new readers out.
    const bool keepsReadersOut = sqlite3_get_autocommit(wait.handle) != 0 &&
                                 sqlite3_txn_state(wait.handle, nullptr) == SQLITE_TXN_WRITE;
    if (count == 0)
        wait.statement.start();
    if (count == 0 || keepsReadersOut != wait.keepingReadersOut)
    {
        wait.turn.start();
        wait.keepingReadersOut = keepsReadersOut;
    }
    if (wait.statement.elapsed() >= wait.allowedMs)
        return 0;
    if (keepsReadersOut && wait.turn.elapsed() >= WriterTurnMs)
    {
        wait.gaveWay = true;
        return 0;
    }
    // Short pauses: a lock is mostly held for a commit's few milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(count + 1, 5)));
    return 1;
}

DBSimple::LockWait::LockWait(DBSimple* db, int ms) : m_db(db)
{
    if (m_db == nullptr || !m_db->_wait)
        return;
    m_before = m_db->_wait->allowedMs;
    m_db->_wait->allowedMs = ms;
}

DBSimple::LockWait::~LockWait()
{
    if (m_db != nullptr && m_db->_wait)
        m_db->_wait->allowedMs = m_before;
}

DBSimple::DBSimple() = default;

DBSimple::DBSimple(const QString& drvName, const QString& connectionName)
    : _drvName(drvName), _connectionName(connectionName),
      _sqlDb(QSqlDatabase::addDatabase(drvName, connectionName))
{
}

DBSimple::~DBSimple()
{
    // A query that outlives the connection's last handle must find no
    // handler of this object's.
    if (_wait && _wait.use_count() == 1 && _sqlDb.isOpen())
        sqlite3_busy_handler(_wait->handle, nullptr, nullptr);
    if (_sqlDb.isOpen())
        _sqlDb.close();
    _sqlDb = QSqlDatabase();
    if (!_connectionName.isEmpty())
        QSqlDatabase::removeDatabase(_connectionName);
}

SharedPointerEx<DBSimple> DBSimple::initSpDB(const QString& connectionName, const QString& dataFolder,
                                             const bool& retry)
{
    const QString drvName = setting("db/drvname").toString();
    SharedPointerEx<DBSimple> spDB(new DBSimple(drvName, connectionName));
    QSqlDatabase& db = spDB->sqlDb();
    if (drvName == SqliteDriver)
    {
        db.setDatabaseName(dataFolder + "/main.db");
        db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
    }
    else if (drvName == PostgresDriver)
    {
        db.setHostName(setting("db/host").toString());
        db.setPort(setting("db/port").toInt());
        db.setDatabaseName(setting("db/dbname").toString());
        db.setUserName(setting("db/username").toString());
        db.setPassword(setting("db/userpwd").toString());
    }
    else
    {
        VEXO_THROW(QString("Undefined database driver. drvName: '%1'").arg(drvName));
    }

    QString error;
    while (!spDB->initialize(error))
    {
        Log::error("main", error);
        if (!retry)
            VEXO_THROW(QString("Failed to spDB->initialize. Error: '%1'").arg(error));
        QThread::sleep(3);
    }

    spDB->configure();
    return spDB;
}

void DBSimple::configure()
{
    if (_drvName != SqliteDriver)
        return;
    // A rollback journal beside the file (kept, emptied after each commit):
    // failed requests and table creation roll back, a crash mid-write cannot
    // corrupt the file, and SQLite maps no file into memory. A write-ahead
    // log would need its shared-memory index mapped from a file beside the
    // database, and a write to that mapping which the kernel cannot put on
    // the disk (the file made immutable, a disk gone bad) ends the process
    // with SIGBUS; through a rollback journal the same fault is an error of
    // the statement, which the server outlives. No memory-mapped reads of
    // the file either, for the same reason.
    static const QList<QPair<QString, QString>> pragmas = {
        {"PRAGMA encoding = \"UTF-8\"", "Failed to set UTF8"},
        {"PRAGMA foreign_keys=ON", "Failed to set 'PRAGMA foreign_keys=ON'"},
        {"PRAGMA mmap_size = 0", "Failed to set 'PRAGMA mmap_size = 0'"}};
    // Locks are waited for by the connection's own handler (onBusy), from
    // its first statement on.
    const QVariant handle = _sqlDb.driver()->handle();
    sqlite3* const connection =
        qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3* const*>(handle.data()) : nullptr;
    if (connection == nullptr)
        VEXO_THROW(QStringLiteral("Failed to reach the SQLite connection of the driver"));
    _wait = std::make_shared<SqliteWait>();
    _wait->handle = connection;
    sqlite3_busy_handler(connection, &DBSimple::onBusy, _wait.get());
    QSqlQuery query(_sqlDb);
    for (const auto& pragma : pragmas)
    {
        if (!query.exec(pragma.first))
            VEXO_THROW(QString("%1: '%2'").arg(pragma.second, query.lastError().text()));
    }
    // A file an earlier version left in write-ahead mode is turned back once,
    // which needs it closed in every other process.
    if (!query.exec(QString("PRAGMA journal_mode = %1").arg(SqliteJournalMode)))
        VEXO_THROW(QString("Failed to set 'PRAGMA journal_mode = %1': '%2'")
                       .arg(SqliteJournalMode, query.lastError().text()));
    const QString mode = query.next() ? query.value(0).toString().toUpper() : QString();
    query.finish();
    if (mode != SqliteJournalMode)
        VEXO_THROW(QString("Failed to set 'PRAGMA journal_mode = %1': the database stays in mode '%2'")
                       .arg(SqliteJournalMode, mode));
}

bool DBSimple::connectionLost() const
{
    if (!_sqlDb.isValid() || _drvName != PostgresDriver)
        return false;
    // Closed by a reconnection that found the server gone.
    if (!_sqlDb.isOpen())
        return true;
    const QVariant handle = _sqlDb.driver()->handle();
    if (qstrcmp(handle.typeName(), "PGconn*") != 0)
        return false;
    const PGconn* connection = *static_cast<PGconn* const*>(handle.data());
    return connection == nullptr || PQstatus(connection) == CONNECTION_BAD;
}

bool DBSimple::reconnect()
{
    _transactionIsOn = false;
    _sqlDb.close();
    // Within an outage already logged, each statement tries once: a request
    // fails at once instead of waiting again.
    const bool known = outageSince.load() != 0;
    QElapsedTimer waited;
    waited.start();
    for (;;)
    {
        if (_sqlDb.open())
        {
            configure();
            const qint64 since = outageSince.exchange(0);
            if (since != 0)
                Log::info("main", QString("The database can be reached again after %1 s; its connections are "
                                          "opened again as they are used")
                                      .arg((QDateTime::currentMSecsSinceEpoch() - since) / 1000));
            return true;
        }
        if (known || waited.elapsed() >= ReconnectWaitMs)
            break;
        QThread::msleep(ReconnectPauseMs);
    }
    qint64 none = 0;
    if (outageSince.compare_exchange_strong(none, QDateTime::currentMSecsSinceEpoch()))
        Log::error("main", QString("The database cannot be reached: '%1'. Requests and recording rows wait "
                                   "for it; each connection opens again at its next statement")
                               .arg(_sqlDb.lastError().text().trimmed()));
    return false;
}

bool DBSimple::runTakingTurns(const std::function<bool()>& attempt)
{
    SqliteWait& wait = *_wait;
    const int allowed = wait.allowedMs;
    QElapsedTimer waited;
    waited.start();
    bool done = false;
    for (;;)
    {
        wait.gaveWay = false;
        done = attempt();
        // The statement was rolled back whole and holds no lock: the pause
        // is the readers' turn.
        const qint64 left = allowed - waited.elapsed() - WriterPauseMs;
        if (done || !wait.gaveWay || left <= 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(WriterPauseMs));
        wait.allowedMs = int(left);
    }
    wait.allowedMs = allowed;
    return done;
}

bool DBSimple::runRetryingOnce(const std::function<bool()>& attempt)
{
    if (_wait)
        return runTakingTurns(attempt);
    // Closed by a reconnection that found the server gone: opened first
    // (a statement on a closed handle only warns that it is not open).
    if (_drvName == PostgresDriver && _sqlDb.isValid() && !_sqlDb.isOpen() && !reconnect())
        return false;
    if (attempt())
        return true;
    if (!connectionLost())
        return false;
    // A fresh connection holds nothing of an open transaction: the statement
    // fails, and the next one runs on the fresh connection.
    const bool inTransaction = _transactionIsOn;
    if (!reconnect() || inTransaction)
        return false;
    return attempt();
}

bool DBSimple::initialize(QString& error)
{
    if (_sqlDb.driverName() == PostgresDriver)
        nowMsecsSql = "EXTRACT(epoch FROM now())*1000";
    if (!_sqlDb.open())
    {
        error = QString("%1, DB failed to open. SQL last error '%2'")
                    .arg(VEXO_LOCATION, _sqlDb.lastError().text());
        return false;
    }
    return true;
}

QSqlDatabase& DBSimple::sqlDb()
{
    return _sqlDb;
}

QSqlQuery DBSimple::exec(const QString& sql)
{
    QSqlQuery query(_sqlDb);
    exec(&query, sql);
    return query;
}

bool DBSimple::exec(QSqlQuery* const query, const QString& sql)
{
    if (!runRetryingOnce([&] { return query->exec(sql); }))
        throwText(QString("%1, query exec error. lastQuery: '%2', lastError: '%3'")
                      .arg(VEXO_LOCATION, query->lastQuery(), errorText(*query, {})));
    return true;
}

void DBSimple::bindAll(QSqlQuery* query, const QMap<QString, QVariant>& params)
{
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        query->bindValue(it.key(), it.value(), QSql::In);
}

bool DBSimple::prepareAndExec(QSqlQuery* query, const QString& sql, const QMap<QString, QVariant>& params)
{
    bool prepared = false;
    runRetryingOnce(
        [&]
        {
            prepared = query->prepare(sql);
            if (!prepared)
                return false;
            bindAll(query, params);
            return query->exec();
        });
    return prepared;
}

QSqlQuery DBSimple::execSelect(const QString& sql, const QMap<QString, QVariant>& params)
{
    QSqlQuery query(_sqlDb);
    if (!prepareAndExec(&query, sql, params))
        throwText(QString("%1, query prepare error. lastQuery: '%2', lastError: '%3'")
                      .arg(VEXO_LOCATION, query.lastQuery(), errorText(query, params)));
    if (!query.isActive())
        throwText(
            QString("%1, query exec error. lastQuery: '%2', lastError: '%3'paramValuesString: (%4)")
                .arg(VEXO_LOCATION, query.lastQuery(), errorText(query, params), mapParamsToString(params)));
    return query;
}

bool DBSimple::execSelect(QSqlQuery* query, const QString& sql, const QMap<QString, QVariant>& params)
{
    if (!prepareAndExec(query, sql, params))
        throwText(QString("%1, query prepare error. lastQuery: '%2', lastError: '%3'")
                      .arg(VEXO_LOCATION, query->lastQuery(), errorText(*query, params)));
    if (!query->isActive())
        throwText(QString("%1, query exec error. lastQuery: '%2', lastError: '%3', paramValuesString: (%4)")
                      .arg(VEXO_LOCATION, query->lastQuery(), errorText(*query, params),
                           mapParamsToString(params)));
    return true;
}

QSqlQuery DBSimple::execUpdate(const QString& sql, const QMap<QString, QVariant>& params)
{
    QSqlQuery query(_sqlDb);
    if (!prepareAndExec(&query, sql, params))
        throwText(
            QString("%1, query prepare error. lastQuery: '%2', lastError: '%3', paramValuesString: (%4)")
                .arg(VEXO_LOCATION, query.lastQuery(), errorText(query, params), mapParamsToString(params)));
    if (!query.isActive())
        throwText(
            QString("%1, query exec error. lastQuery: '%2', lastError: '%3', paramValuesString: (%4)")
                .arg(VEXO_LOCATION, query.lastQuery(), errorText(query, params), mapParamsToString(params)));
    return query;
}

void DBSimple::execUpdate(QSqlQuery* const query, const QString& sql, const QMap<QString, QVariant>& params)
{
    if (!prepareAndExec(query, sql, params))
        throwText(QString("%1, query prepare error. lastQuery: '%2', lastError: '%3'paramValuesString: (%4)")
                      .arg(VEXO_LOCATION, query->lastQuery(), errorText(*query, params),
                           mapParamsToString(params)));
    if (!query->isActive())
        throwText(QString("%1, query exec error. lastQuery: '%2', lastError: '%3' paramValuesString: (%4)")
                      .arg(VEXO_LOCATION, query->lastQuery(), errorText(*query, params),
                           mapParamsToString(params)));
}

bool DBSimple::isSecretPlaceholder(const QString& name)
{
    return SecretMask::isSecretKey(name.startsWith(':') ? name.mid(1) : name);
}

QString DBSimple::maskQuotedValues(QString text, const QStringList& values)
{
    for (const QString& value : values)
    {
        if (value.isEmpty())
            continue;
        const QString mask = QString("'%1'").arg(SecretMask::Mask);
        text.replace("'" + value + "'", mask);
        text.replace("'" + QString(value).replace("'", "''") + "'", mask);
    }
    return text;
}

QString DBSimple::errorText(const QSqlQuery& query, const QMap<QString, QVariant>& params) const
{
    // Closed by a reconnection that found the server gone.
    if (_sqlDb.isValid() && !_sqlDb.isOpen())
        return QString("the database cannot be reached: %1").arg(_sqlDb.lastError().text().trimmed());
    QStringList secrets;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
    {
        if (isSecretPlaceholder(it.key()) && !it.value().isNull())
            secrets << it.value().toString();
    }
    return maskQuotedValues(query.lastError().text(), secrets);
}

QString DBSimple::mapParamsToString(const QMap<QString, QVariant>& params)
{
    QString text;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
    {
        const bool secret = isSecretPlaceholder(it.key()) && !it.value().isNull();
        const QString value = secret ? QString::fromLatin1(SecretMask::Mask) : it.value().toString();
        text += QString("%1: '%2', ").arg(it.key(), value);
    }
    return text;
}

void DBSimple::startTransaction()
{
    if (_transactionIsOn)
        return;
    // SQLite: the write lock is taken at the start, waiting for it as any
    // statement waits. A transaction begun without it keeps the snapshot of
    // its first read, and its first write then fails at once ("database is
    // locked") when another connection wrote in between.
    _transactionIsOn = runRetryingOnce(
        [this]
        {
            if (_drvName != SqliteDriver)
                return _sqlDb.transaction();
            QSqlQuery begin(_sqlDb);
            return begin.exec("BEGIN IMMEDIATE");
        });
    if (!_transactionIsOn)
        throwText(QString("%1 failed to DBSimple::startTransaction.").arg(VEXO_LOCATION));
}

bool DBSimple::commitTransaction()
{
    if (!_transactionIsOn)
        return true;
    _transactionIsOn = false;
    if (!_sqlDb.commit())
    {
        _sqlDb.rollback();
        return false;
    }
    return true;
}

void DBSimple::rollbackTransaction(const QString& callerText, const QString& description)
{
    if (!_transactionIsOn)
        return;
    _transactionIsOn = false;
    if (_sqlDb.rollback())
        return;
    if (callerText.isEmpty())
        throwText(QString("%1 failed to DBSimple::rollback.").arg(VEXO_LOCATION));
    throwText(QString("%1 (%2) failed to DBSimple::rollback,\nerror desc.: '%3'.")
                  .arg(callerText, VEXO_LOCATION, description));
}

void DBSimple::prepareUserVersionTable()
{
    exec("CREATE TABLE IF NOT EXISTS user_ver (user_version integer)");
    QSqlQuery query = exec("SELECT user_version FROM user_ver");
    if (!query.first())
        execUpdate("INSERT INTO user_ver (user_version) VALUES (0)", {});
}

quint64 DBSimple::userVersionDB()
{
    QSqlQuery query(_sqlDb);
    execSelect(&query, "SELECT user_version FROM user_ver", {});
    if (!query.first())
        throwText(QString("'%1', line: '%2' descriptions: '%3'.")
                      .arg(VEXO_LOCATION, QString::number(__LINE__), query.lastError().text()));
    return query.value("user_version").toULongLong();
}

void DBSimple::setUserVersionDB(const quint64& version)
{
    execUpdate("UPDATE user_ver SET user_version=:user_version", {{":user_version", version}});
}

QStringList DBSimple::catalogueList(const QString& sql, const QString& tableName, const QString& column)
{
    QStringList names;
    if (!_sqlDb.isOpen() || _sqlDb.driverName() != PostgresDriver)
        return names;
    QSqlQuery query(_sqlDb);
    if (!query.prepare(sql))
        return names;
    query.bindValue(":tblName", tableName, QSql::In);
    if (!query.exec())
        return names;
    while (query.next())
        names << query.value(column).toString();
    return names;
}

QStringList DBSimple::indexNames(const QString& tableName)
{
    static const QString sql = QStringLiteral(
        "SELECT TBL.relname AS tblname, IND.relname AS indname FROM(SELECT indexrelid, relname FROM pg_index "
        "INNER JOIN pg_catalog.pg_class ON pg_index.indrelid = pg_class.oid WHERE pg_class.relname LIKE "
        ":tblName) "
        "AS TBL INNER JOIN (SELECT indexrelid, relname FROM pg_index INNER JOIN pg_catalog.pg_class ON "
        "pg_index.indexrelid = pg_class.oid) AS IND ON TBL.indexrelid = IND.indexrelid");
    return catalogueList(sql, tableName, "indname");
}

QStringList DBSimple::constraintNames(const QString& tableName)
{
    static const QString sql = QStringLiteral("\n"
                                              "        SELECT conname\n"
                                              "        FROM pg_catalog.pg_constraint\n"
                                              "        INNER JOIN pg_catalog.pg_class\n"
                                              "        ON pg_constraint.conrelid = pg_class.oid\n"
                                              "        WHERE pg_class.relname LIKE :tblName\n"
                                              "        ");
    return catalogueList(sql, tableName.toLower(), "conname");
}

SharedPointerEx<DBSimple> openWorkerDB(const QString& dataFolder)
{
    return DBSimple::initSpDB(
        "ost_" + QUuid::createUuid().toString(),
        dataFolder.isEmpty() ? BootstrapBase::rootFolder() + "/var/lib/vexoDMS" : dataFolder, true);
}
} // namespace VexoCore
