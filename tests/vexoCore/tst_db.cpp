/*
 * Runs the database handle against real databases, once per driver row, since QtTest repeats the
 * test functions for every row of global data. A test that needs a database fetches the driver,
 * makes an app folder, has the shared backend set up a fresh database for it, and then opens
 * handles with initSpDB, so that order has to stay. Failures arrive as exceptions, which errorOf
 * turns into text to be compared. Tests about locks or the journal skip PostgreSQL, and the one
 * about lost connections skips SQLite.
 */
#include "TestDbBackend.h"
#include "vexoCore/db/DBSimple.h"

#include "TestErrors.h"
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <atomic>
#include <memory>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <thread>

using VexoCore::DBSimple;

namespace
{

// The handle throws when a statement fails, so -1 means only that the result had no row and cannot
// be mistaken for an empty table's 0. The table name is joined into the SQL text, so pass literals
// only.
int countRows(DBSimple* db, const QString& table)
{
    QSqlQuery query = db->exec("SELECT COUNT(*) FROM " + table);
    return query.first() ? query.value(0).toInt() : -1;
}
} // namespace

// The backend member outlives the single tests and is shared by them. QtTest runs the private
// slots in declaration order, and a slot ending in _data supplies the rows of the slot it is named
// after.
class TestDb : public QObject
{
    Q_OBJECT
    TestDbBackend backend;

private slots:
    // QtTest calls this once before the tests, and the rows added here are what
    // QFETCH_GLOBAL(QString, driver) reads later. A test that does not fetch the driver is still
    // repeated for each of them.
    void initTestCase_data() { TestDbBackend::addDriverRows(); }

    void unknownDriverThrowsAndLeavesNoConnection_data()
    {
        QTest::addColumn<QString>("name");
        // The rows are names that must be refused. The two lower-case ones show that driver names
        // are matched with their case: qsqlite is not QSQLITE.
        QTest::newRow("other driver") << "QMYSQL";
        QTest::newRow("sqlite lower case") << "qsqlite";
        QTest::newRow("postgres lower case") << "qpsql";
        QTest::newRow("empty") << "";
    }
    void unknownDriverThrowsAndLeavesNoConnection()
    {
        QFETCH(QString, name);
        TestAppFolder app;
        app.settings()->setValue("db/drvname", name);
        // The connection name is used by this test alone, so the later look-up in Qt's registry
        // can only find what this attempt left behind.
        const QString error = errorOf([&] { DBSimple::initSpDB("UNKNOWN_DRV", app.dataDir(), false); });
        QVERIFY2(error.contains(QString(". Undefined database driver. drvName: '%1'").arg(name)),
                 qPrintable(error));
        // The text begins with the place that threw, so the source file's name followed by two
        // colons must be in it.
        QVERIFY(error.contains("DBSimple.cpp::"));
        QVERIFY(!QSqlDatabase::contains("UNKNOWN_DRV"));
    }

    void openConfiguresTheConnection()
    {
        QFETCH_GLOBAL(QString, driver);
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);
        QVERIFY(db->sqlDb().isOpen());
        QCOMPARE(db->sqlDb().driverName(), driver);
        QVERIFY(!db->transactionIsOn());
        if (driver == "QSQLITE")
        {
            // Stays empty for SQLite. With PostgreSQL it holds an SQL expression for the server's
            // clock in milliseconds, which is tried out in the other branch.
            QVERIFY(db->nowMsecsSql.isEmpty());
            QVERIFY(QFile::exists(app.dataDir() + "/main.db"));
            // A rollback journal and no memory-mapped reads: no file of the
            // database is mapped into the process.
            QSqlQuery q = db->exec("PRAGMA journal_mode");
            QVERIFY(q.first());
            // SQLite stores write-ahead mode in the file but not TRUNCATE, which belongs to the
            // connection. The question therefore has to go through this very handle.
            QCOMPARE(q.value(0).toString().toLower(), QString("truncate"));
            q = db->exec("PRAGMA mmap_size");
            QVERIFY(q.first());
            QCOMPARE(q.value(0).toInt(), 0);
            // Foreign keys are enforced per connection and normally not by default, so opening has
            // to switch them on each time. Without that, REFERENCES clauses would be parsed and
            // ignored.
            q = db->exec("PRAGMA foreign_keys");
            QVERIFY(q.first());
            QCOMPARE(q.value(0).toInt(), 1);
            q = db->exec("PRAGMA encoding");
            QVERIFY(q.first());
            QCOMPARE(q.value(0).toString(), QString("UTF-8"));
        }
        else
        {
            QCOMPARE(db->nowMsecsSql, QString("EXTRACT(epoch FROM now())*1000"));
            QVERIFY(!QFile::exists(app.dataDir() + "/main.db"));
            // The expression yields a fraction, hence the cast to a whole number before it is read
            // as a 64-bit value.
            QSqlQuery q = db->exec("SELECT CAST(" + db->nowMsecsSql + " AS BIGINT)");
            QVERIFY(q.first());
            // One minute of tolerance covers a server clock that differs a little from the local
            // one. A result in seconds instead of milliseconds would miss by a factor of 1000 and
            // fail here.
            QVERIFY(qAbs(q.value(0).toLongLong() - QDateTime::currentMSecsSinceEpoch()) < 60000);
        }
    }

    void openFailureWithoutRetryThrows()
    {
        QFETCH_GLOBAL(QString, driver);
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        // Each driver gets its own way to fail. SQLite creates a missing file but not a missing
        // folder, and PostgreSQL is asked for a database name that does not exist.
        QString folder = app.dataDir();
        if (driver == "QSQLITE")
            folder = app.root() + "/no/such/folder";
        else
            app.settings()->setValue("db/dbname", "corvane_no_such_database");
        const QString error = errorOf([&] { DBSimple::initSpDB("FAILING", folder, false); });
        QVERIFY2(error.contains(". Failed to spDB->initialize. Error: '"), qPrintable(error));
        // The outer message quotes the inner one, so both parts are looked for: the failed
        // initialisation and the reason the open gave.
        QVERIFY2(error.contains(", DB failed to open. SQL last error '"), qPrintable(error));
        QVERIFY(!QSqlDatabase::contains("FAILING"));
    }

    // With true as the last argument a failed open is tried again after a pause instead of
    // throwing. The call blocks this thread, so a second thread has to create the folder
    // meanwhile.
    void openWithRetryWaitsUntilTheDatabaseOpens()
    {
        QFETCH_GLOBAL(QString, driver);
        if (driver != "QSQLITE")
            QSKIP("the folder that appears late is a SQLite case");
        TestAppFolder app;
        app.useSqlite();
        const QString folder = app.root() + "/late";
        // The folder appears once the first attempt has failed (it logs why).
        auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(100);
        // A second logger under the same name would make spdlog throw, so one is registered only
        // if none exists. If there is one already, the sink stays empty, the helper thread waits
        // out its 60 seconds, and the test still passes, only slowly.
        const bool ownLogger = !spdlog::get("main");
        if (ownLogger)
            spdlog::register_logger(std::make_shared<spdlog::logger>("main", sink));
        std::thread maker(
            [folder, sink]
            {
                QDeadlineTimer deadline(60000);
                // The first log entry is the signal that an attempt has failed. The _mt sink locks
                // internally, so it can be polled here while the other thread logs to it.
                while (sink->last_raw().empty() && !deadline.hasExpired())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                QDir().mkpath(folder);
            });
        QElapsedTimer timer;
        timer.start();
        auto db = DBSimple::initSpDB("RETRYING", folder, true);
        // Joined before any check, because a QVERIFY that fails returns from the function, and
        // destroying a thread that is still joinable ends the process.
        maker.join();
        if (ownLogger)
            spdlog::drop("main");
        QVERIFY(db->sqlDb().isOpen());
        // The folder exists only after the first failure, so success needs a second attempt. The
        // bound is 500 ms below the pause to allow for timer inaccuracy.
        QVERIFY(timer.elapsed() >= 2500); // one 3 s pause at least
    }

    void namedPlaceholdersAndErrorTexts()
    {
        QFETCH_GLOBAL(QString, driver);
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);
        db->exec("CREATE TABLE acc (id INTEGER PRIMARY KEY, sign TEXT UNIQUE, pwd TEXT)");
        // The keys include the colon, exactly as the placeholders are written in the statement.
        db->execUpdate("INSERT INTO acc (id, sign, pwd) VALUES (:id, :sign, :pwd)",
                       {{":id", 2}, {":sign", "bob"}, {":pwd", "hash-of-bob"}});
        // Here :sign comes before :id in the statement, while the map is sorted and yields :id
        // first. The row is found only if values are bound by name and not by position.
        QSqlQuery q = db->execSelect("SELECT sign FROM acc WHERE sign=:sign AND id=:id",
                                     {{":sign", "bob"}, {":id", 2}});
        QVERIFY(q.first());
        QCOMPARE(q.value("sign").toString(), QString("bob"));

        // A value that looks like SQL is bound, not written into the statement.
        db->execUpdate("INSERT INTO acc (id, sign) VALUES (:id, :sign)",
                       {{":id", 3}, {":sign", "x'); DROP TABLE acc; --"}});
        // Two rows mean that the table survived and that the odd text was stored as a plain value.
        QCOMPARE(countRows(db.data(), "acc"), 2);

        // The id 4 is new, so the statement can fail only on the UNIQUE column sign, where 'bob'
        // is already taken.
        const QString dup = errorOf(
            [&]
            {
                db->execUpdate("INSERT INTO acc (id, sign, pwd) VALUES (:id, :sign, :pwd)",
                               {{":id", 4}, {":sign", "bob"}, {":pwd", "secret-hash-value"}});
            });
        QVERIFY2(dup.contains(", query exec error. lastQuery: 'INSERT INTO acc"), qPrintable(dup));
        // Parameters are listed in key order, id, pwd, sign, whatever order the call gave them in,
        // and each is followed by a comma and a space, the last one too. The value of :pwd is
        // replaced by three stars.
        QVERIFY2(dup.contains("paramValuesString: (:id: '4', :pwd: '***', :sign: 'bob', )"), qPrintable(dup));
        QVERIFY(!dup.contains("secret-hash-value"));
        // PostgreSQL's own error text quotes the bound values: masked as well.
        const QString typed = errorOf(
            [&]
            {
                // Fails with both drivers, since even SQLite accepts only integers in an INTEGER
                // PRIMARY KEY. The apostrophe matters: in quoted SQL it is doubled, so a search
                // for the raw value alone would leave the password in the text.
                db->execUpdate("INSERT INTO acc (id, sign, pwd) VALUES (:id, :sign, :pwd)",
                               {{":id", "not-a-number"}, {":sign", "carl"}, {":pwd", "it's-secret"}});
            });
        QVERIFY2(typed.contains("query exec error"), qPrintable(typed));
        QVERIFY2(!typed.contains("secret"), qPrintable(typed));

        const QString prep = errorOf([&] { db->execSelect("SELEKT * FROM acc WHERE id=:id", {{":id", 1}}); });
        // Depending on the driver, the misspelt statement is refused when it is prepared or only
        // when it runs, so either text is accepted.
        QVERIFY2(prep.contains(
                     ", query prepare error. lastQuery: 'SELEKT * FROM acc WHERE id=:id', lastError: '") ||
                     prep.contains(", query exec error. lastQuery: 'SELEKT"),
                 qPrintable(prep));

        const QString plain = errorOf([&] { db->exec("SELECT * FROM missing_table"); });
        QVERIFY2(plain.contains(", query exec error. lastQuery: 'SELECT * FROM missing_table', lastError: '"),
                 qPrintable(plain));
    }

    void mapParamsToStringOrderAndMasking()
    {
        // The list holds the values to hide. pa'ss is found in its quoted form 'pa''ss', while
        // 'pa' stays, because a quoted value has to match as a whole and not by its beginning. The
        // entries that do not occur change nothing.
        QCOMPARE(DBSimple::maskQuotedValues("EXECUTE s ('bob', 'pa''ss', 'pa')", {"pa'ss", "", "x"}),
                 QString("EXECUTE s ('bob', '***', 'pa')"));
        QCOMPARE(DBSimple::mapParamsToString({}), QString());
        QCOMPARE(DBSimple::mapParamsToString({{":user_version", 7}, {":tblName", "device"}}),
                 QString(":tblName: 'device', :user_version: '7', "));
        // Masking goes by the parameter's name: password, access_token and key are hidden, note is
        // shown. The result is again sorted by name, though :password was given first.
        QCOMPARE(DBSimple::mapParamsToString(
                     {{":password", "p"}, {":access_token", "t"}, {":key", "k"}, {":note", "n"}}),
                 QString(":access_token: '***', :key: '***', :note: 'n', :password: '***', "));
    }

    void transactionsAreOneLevel()
    {
        QFETCH_GLOBAL(QString, driver);
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);
        db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)");
        db->execUpdate("INSERT INTO t (id, name) VALUES (1, 'one')", {});

        // Ending a transaction that was never started is not an error: the commit reports success
        // and the rollback returns without effect. Callers can clean up without asking first.
        QVERIFY(db->commitTransaction()); // nothing open
        db->rollbackTransaction("caller", "nothing open");
        db->startTransaction();
        // The second start neither fails nor nests, so the single rollback below ends the
        // transaction and clears the flag.
        db->startTransaction(); // one transaction only
        QVERIFY(db->transactionIsOn());
        db->execUpdate("INSERT INTO t (id, name) VALUES (2, 'two')", {});
        // The name 'one' is taken, so this insert fails while the transaction is open. PostgreSQL
        // then refuses further statements until a rollback, which is why the rollback comes
        // straight after.
        QVERIFY(
            !errorOf([&] { db->execUpdate("INSERT INTO t (id, name) VALUES (3, 'one')", {}); }).isEmpty());
        db->rollbackTransaction(QString(), QString());
        QVERIFY(!db->transactionIsOn());
        // Only row 1 is left, as it was written before the transaction started. Row 2 went with
        // the rollback, so the next block can insert the same id again.
        QCOMPARE(countRows(db.data(), "t"), 1);

        db->startTransaction();
        db->execUpdate("INSERT INTO t (id, name) VALUES (2, 'two')", {});
        QVERIFY(db->commitTransaction());
        QVERIFY(!db->transactionIsOn());
        QCOMPARE(countRows(db.data(), "t"), 2);
    }

    // A request's transaction reads (its checks) before it writes, while
    // other connections of the server (event rows, jobs) write at any time.
    // Another writer between the read and the first write must not make that
    // write fail: here the other connection does not wait, and is told that
    // the database is busy until the transaction ends.
    void readThenWriteTransactionOutlastsAnotherWriter()
    {
        QFETCH_GLOBAL(QString, driver);
        if (driver != "QSQLITE")
            QSKIP("a PostgreSQL transaction writes after another connection's commit as it is");
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);
        db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
        {
            // The inner block makes the connection and its query go out of scope before
            // removeDatabase is called. Qt requires that nothing uses a connection any more when
            // it is removed.
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "OTHER_WRITER");
            other.setDatabaseName(app.dataDir() + "/main.db");
            // Qt's SQLite driver otherwise waits several seconds for a lock. Both connections run
            // on this one thread, so such a wait could not be ended by the commit further down.
            other.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
            QVERIFY(other.open());
            QSqlQuery otherInsert(other);

            db->startTransaction();
            QCOMPARE(countRows(db.data(), "t"), 0);
            // Tried at the critical point, after the transaction's read and before its first
            // write. The outcome is only kept here and must turn out false below.
            const bool otherInBetween = otherInsert.exec("INSERT INTO t (id, name) VALUES (1, 'other')");
            const QString error =
                errorOf([&] { db->execUpdate("INSERT INTO t (id, name) VALUES (2, 'mine')", {}); });
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY(db->commitTransaction());
            QVERIFY(!otherInBetween);
            // The same statement goes through once the commit has released the lock. With ids 1
            // and 2 from the two connections the table ends up with two rows.
            QVERIFY2(otherInsert.exec("INSERT INTO t (id, name) VALUES (1, 'other')"),
                     qPrintable(otherInsert.lastError().text()));
        }
        QSqlDatabase::removeDatabase("OTHER_WRITER");
        QCOMPARE(countRows(db.data(), "t"), 2);
    }

    // Another program holds a read transaction on the file (a backup, a
    // shell) while a connection of the server writes outside a transaction:
    // the write waits for it, in turns, and meanwhile the server's other
    // connections open and read within a short time. A write the program
    // lets go of in time is written; one it holds past the connection's lock
    // wait fails then, not before.
    void writeWaitingForALongReaderLetsReadersGo_data()
    {
        // Each row is one way the wait can end: the reader commits in time, or it keeps its lock
        // until the writer gives up.
        QTest::addColumn<bool>("letGo");
        QTest::newRow("let go while the write waits") << true;
        QTest::newRow("held past the lock wait") << false;
    }
    void writeWaitingForALongReaderLetsReadersGo()
    {
        QFETCH_GLOBAL(QString, driver);
        QFETCH(bool, letGo);
        if (driver != "QSQLITE")
            QSKIP("PostgreSQL's readers never hold a writer back");
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);
        db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
        db->execUpdate("INSERT INTO t (id, name) VALUES (1, 'one')", {});
        const QString path = app.dataDir() + "/main.db";
        // Runs last: the test's own connections go.
        struct Unregister
        {
            // Locals are destroyed in reverse order, so this object has to stay declared above the
            // connections and queries it unregisters. A test that stops before PROBE was added
            // does no harm, as removing an unknown name has no effect.
            ~Unregister()
            {
                QSqlDatabase::removeDatabase("PROBE");
                QSqlDatabase::removeDatabase("OTHER_PROGRAM");
            }
        } unregister;
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "OTHER_PROGRAM");
        other.setDatabaseName(path);
        other.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
        QVERIFY(other.open());
        QSqlQuery hold(other);
        // A plain BEGIN takes no lock yet. The SELECT after it takes the shared lock, which lets
        // others read but keeps a writer from completing its commit.
        QVERIFY(hold.exec("BEGIN"));
        QVERIFY(hold.exec("SELECT COUNT(*) FROM t") && hold.next());
        hold.finish(); // the read transaction stays

        // The case that lets go uses the regular lock wait, so the write should not run out of
        // time. The other has to sit through the whole wait, so it gets a short one of 1500 ms.
        const int waitMs = letGo ? DBSimple::LockWaitMs : 1500;
        // Read by the main thread while the writer runs, hence atomic. The error text and the
        // duration are plain variables and may be read only after the join.
        std::atomic<bool> writeDone{false};
        QString writeError;
        qint64 writeTook = 0;
        std::thread writer(
            [&]
            {
                // Qt allows a connection to be used only in the thread that created it, so the
                // writer opens its own.
                auto own = DBSimple::initSpDB("WRITER", app.dataDir(), false);
                DBSimple::LockWait wait(own.data(), waitMs);
                QElapsedTimer took;
                took.start();
                writeError =
                    errorOf([&] { own->execUpdate("INSERT INTO t (id, name) VALUES (2, 'two')", {}); });
                writeTook = took.elapsed();
                own.reset();
                writeDone = true;
            });
        // Whatever fails: the program lets go and the writer ends.
        struct LetGo
        {
            QSqlQuery& hold;
            std::thread& writer;
            // A failed check returns early, and a std::thread destroyed while joinable would end
            // the process. COMMIT comes before join so that the writer is not left waiting for the
            // lock. On the normal path the thread has been joined already, which the joinable test
            // allows for.
            ~LetGo()
            {
                hold.exec("COMMIT");
                if (writer.joinable())
                    writer.join();
            }
        } letGoAtTheEnd{hold, writer};
        // The write waits once a probe cannot take the write lock.
        QSqlDatabase probe = QSqlDatabase::addDatabase("QSQLITE", "PROBE");
        probe.setDatabaseName(path);
        probe.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
        QVERIFY(probe.open());
        // The macro evaluates the lambda again and again until it yields true. BEGIN IMMEDIATE
        // asks for the write lock: a refusal means that the writer has it and is waiting for the
        // reader, a success means that it is not that far yet.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]
            {
                QSqlQuery begin(probe);
                if (!begin.exec("BEGIN IMMEDIATE"))
                    return true;
                // The lock is given back at once, or the probe itself would be what holds the
                // writer up.
                begin.exec("ROLLBACK");
                return false;
            }(),
            10000);
        probe.close();
        // Reads on fresh connections, as a sign-in makes, while it waits.
        int reads = 0;
        // At most ten reads, fewer if the writer gives up first, as it may in the case with the
        // short wait.
        while (!writeDone && reads < 10)
        {
            QElapsedTimer took;
            took.start();
            int rows = -1;
            const QString error = errorOf(
                [&]
                {
                    // The handle lives only inside the lambda, so each round opens a connection
                    // under a new name and closes it again. The time measured covers all of that.
                    auto reader = DBSimple::initSpDB(QString("READER%1").arg(reads), app.dataDir(), false);
                    rows = countRows(reader.data(), "t");
                });
            QVERIFY2(error.isEmpty(), qPrintable(error));
            // The second row is not committed yet, so a reader must still see one.
            QCOMPARE(rows, 1);
            QVERIFY2(took.elapsed() < 2000,
                     qPrintable(QString("read %1 took %2 ms").arg(reads).arg(took.elapsed())));
            ++reads;
        }
        // Without a single read in the waiting time the loop would have checked nothing.
        QVERIFY(reads > 0);
        // When the reader is about to let go, the write must still be pending here. In the other
        // case it may already have failed, so nothing is asked of it.
        QVERIFY2(!letGo || !writeDone, "the write ended while the read was held");
        // Has to come before the join: the writer can finish only after this shared lock is gone.
        if (letGo)
            QVERIFY(hold.exec("COMMIT"));
        writer.join();
        if (!letGo)
        {
            QVERIFY2(writeError.contains("database is locked"), qPrintable(writeError));
            // With a wait of 1500 ms the write may take from 1400 up to just under 6500 ms. The
            // lower bound shows that it did not give up early, the upper one leaves room for a
            // slow machine.
            QVERIFY2(writeTook >= waitMs - 100 && writeTook < waitMs + 5000,
                     qPrintable(QString::number(writeTook)));
        }
        else
            QVERIFY2(writeError.isEmpty(), qPrintable(writeError));
        QCOMPARE(countRows(db.data(), "t"), letGo ? 2 : 1);
    }

    // A database an earlier version left in write-ahead mode (a row only in
    // its log, the log and shared-memory index beside it, as a crash leaves
    // them) is turned to the rollback journal at its next open, the row
    // kept and the two files gone; while another connection holds it open
    // in that mode, the open fails and says why.
    void writeAheadDatabaseIsTurnedBack()
    {
        QFETCH_GLOBAL(QString, driver);
        if (driver != "QSQLITE")
            QSKIP("SQLite's journal only");
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        const QString crashed = app.root() + "/crashed";
        QVERIFY(QDir().mkpath(crashed));
        {
            QSqlDatabase earlier = QSqlDatabase::addDatabase("QSQLITE", "EARLIER");
            earlier.setDatabaseName(app.dataDir() + "/main.db");
            QVERIFY(earlier.open());
            QSqlQuery query(earlier);
            // This mode is recorded in the database file, so later connections find it there too.
            QVERIFY(query.exec("PRAGMA journal_mode = WAL"));
            QVERIFY(query.exec("CREATE TABLE t (id INTEGER PRIMARY KEY)"));
            QVERIFY(query.exec("INSERT INTO t (id) VALUES (1)"));
            // Copied while the connection is open, because closing the last connection would move
            // the log into main.db and delete the two side files. The copy therefore looks like
            // what a crash leaves.
            for (const QString& name : {"main.db", "main.db-wal", "main.db-shm"})
                QVERIFY2(QFile::copy(app.dataDir() + "/" + name, crashed + "/" + name), qPrintable(name));
            // Leaving write-ahead mode needs the database exclusively, which the open connection
            // EARLIER prevents.
            const QString error = errorOf([&] { DBSimple::initSpDB("MASTER", app.dataDir(), false); });
            QVERIFY2(error.contains("Failed to set 'PRAGMA journal_mode = TRUNCATE'"), qPrintable(error));
            QVERIFY(!QSqlDatabase::contains("MASTER"));
            earlier.close();
        }
        QSqlDatabase::removeDatabase("EARLIER");
        // The copy has no other user, so the switch succeeds here. The name MASTER is free again
        // because the failed open above left nothing registered.
        auto db = DBSimple::initSpDB("MASTER", crashed, false);
        QSqlQuery mode = db->exec("PRAGMA journal_mode");
        QVERIFY(mode.first());
        QCOMPARE(mode.value(0).toString().toLower(), QString("truncate"));
        // The row was still in the log when the files were copied, so finding it proves that the
        // log was read before it was removed.
        QCOMPARE(countRows(db.data(), "t"), 1);
        QVERIFY(!QFile::exists(crashed + "/main.db-wal"));
        QVERIFY(!QFile::exists(crashed + "/main.db-shm"));
    }

    void rollbackWithoutTransactionOnClosedHandleDoesNothing()
    {
        // A handle built directly, without initSpDB, has no open database. Rollback and commit
        // must then return before touching a connection, and the commit reports success.
        DBSimple closed;
        closed.rollbackTransaction("caller", "desc");
        QVERIFY(closed.commitTransaction());
    }

    void userVersionTable()
    {
        QFETCH_GLOBAL(QString, driver);
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);
        db->exec("CREATE TABLE user_ver (user_version integer)");
        // The table exists but has no row. Reading the version then throws instead of returning 0,
        // and the text has the form of a checked pointer: location, line, descriptions.
        const QString empty = errorOf([&] { db->userVersionDB(); });
        QVERIFY2(empty.startsWith("'") && empty.contains("', line: '") && empty.contains("descriptions: '"),
                 qPrintable(empty));
        // Adds the one row with version 0. The second call further down must leave the 7 alone and
        // must not add another row, so the preparation can be repeated at each start.
        db->prepareUserVersionTable();
        QCOMPARE(db->userVersionDB(), quint64(0));
        db->setUserVersionDB(7);
        QCOMPARE(db->userVersionDB(), quint64(7));
        db->prepareUserVersionTable(); // keeps the one row
        QCOMPARE(db->userVersionDB(), quint64(7));
        QCOMPARE(countRows(db.data(), "user_ver"), 1);
    }

    void catalogueQueries()
    {
        QFETCH_GLOBAL(QString, driver);
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        auto db = DBSimple::initSpDB("MASTER", app.dataDir(), false);
        db->exec("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
        db->exec("CREATE TABLE userGroup (id INTEGER PRIMARY KEY, name TEXT, rstIdParent INTEGER)");
        db->exec("CREATE INDEX userGroup_name_key ON userGroup (name)");
        if (driver == "QSQLITE")
        {
            // For SQLite both look-ups give an empty list, although the table does have an index.
            // Callers cannot conclude from this that none exists.
            QVERIFY(db->indexNames("userGroup").isEmpty());
            QVERIFY(db->constraintNames("userGroup").isEmpty());
            return;
        }
        // The constraint is given an explicit name so that the look-up has a known one to find.
        // SQLite has no ALTER TABLE for this, another reason for the return above.
        db->exec("ALTER TABLE userGroup ADD CONSTRAINT usergroup_rstidparent_fkey FOREIGN KEY (rstIdParent) "
                 "REFERENCES parent(id)");
        // PostgreSQL folds unquoted names to lower case: the constraint
        // lookup folds the table name, the index lookup takes it as given.
        QVERIFY(db->constraintNames("userGroup").contains("usergroup_rstidparent_fkey"));
        // The table is stored as usergroup, so the mixed-case name matches nothing in the index
        // look-up, while the constraint look-up just found it.
        QVERIFY(db->indexNames("userGroup").isEmpty());
        const QStringList indexes = db->indexNames("usergroup");
        QVERIFY2(indexes.contains("usergroup_name_key"), qPrintable(indexes.join(",")));
        // PostgreSQL creates this index by itself for the primary key and names it after the table
        // with _pkey.
        QVERIFY(indexes.contains("usergroup_pkey"));
    }

    // The server ends the connection (as a restart does): each form runs its
    // statement once more on a fresh connection; inside a transaction the
    // statement fails instead, the transaction is gone, and the next
    // statement runs again.
    void droppedConnectionIsOpenedAgain_data()
    {
        QTest::addColumn<QString>("form");
        for (const char* form :
             {"exec", "exec on a query", "execSelect", "execSelect on a query", "execUpdate",
              "execUpdate on a query", "startTransaction", "inside a transaction"})
            QTest::newRow(form) << form;
    }
    void droppedConnectionIsOpenedAgain()
    {
        QFETCH_GLOBAL(QString, driver);
        QFETCH(QString, form);
        if (driver != QLatin1String("QPSQL"))
            QSKIP("only a database server drops connections");
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        auto db = DBSimple::initSpDB("DROPPED", app.dataDir(), false);
        db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
        // The id of the server process behind this handle tells which one to end, and at the end
        // shows that a different one answers.
        QSqlQuery pidQuery = db->exec("SELECT pg_backend_pid()");
        QVERIFY(pidQuery.first());
        const int pid = pidQuery.value(0).toInt();
        pidQuery.finish();
        if (form == "inside a transaction")
            db->startTransaction();
        QString error;
        // Sent by the backend's own helper and not through db, so the handle does not learn of the
        // loss until its next statement.
        QVERIFY2(backend.postgres().runOn(backend.postgres().name(),
                                          {QString("SELECT pg_terminate_backend(%1)").arg(pid)}, &error),
                 qPrintable(error));

        const QString insert = "INSERT INTO t (id, name) VALUES (:id, :name)";
        const QMap<QString, QVariant> values{{":id", 1}, {":name", "one"}};
        // Created while the handle still refers to the ended connection. The forms that take a
        // query have to make this object usable again on the new one.
        QSqlQuery query(db->sqlDb());
        // A QVERIFY inside the lambda leaves only the lambda. The failure is recorded all the
        // same, and the checks below still run.
        const QString failure = errorOf(
            [&]
            {
                if (form == "exec")
                    db->exec("INSERT INTO t (id, name) VALUES (1, 'one')");
                else if (form == "exec on a query")
                    db->exec(&query, "INSERT INTO t (id, name) VALUES (1, 'one')");
                else if (form == "execSelect")
                    QVERIFY(db->execSelect("SELECT COUNT(*) FROM t", {}).first());
                else if (form == "execSelect on a query")
                    db->execSelect(&query, "SELECT COUNT(*) FROM t", {});
                else if (form == "execUpdate" || form == "inside a transaction")
                    db->execUpdate(insert, values);
                else if (form == "execUpdate on a query")
                    db->execUpdate(&query, insert, values);
                else if (form == "startTransaction")
                {
                    // Here the start of the transaction is what meets the dead connection. It has
                    // to reconnect, so that the insert and the commit run in a transaction on the
                    // new one.
                    db->startTransaction();
                    db->execUpdate(insert, values);
                    QVERIFY(db->commitTransaction());
                }
            });
        if (form == "inside a transaction")
        {
            // Repeating only the failed statement would be wrong here, because whatever the
            // transaction did before was lost with the connection. The caller is told by the
            // exception, the flag is cleared, and the next update reconnects.
            QVERIFY(!failure.isEmpty());
            QVERIFY(!db->transactionIsOn());
            db->execUpdate(insert, values);
        }
        else
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QSqlQuery backendPid = db->exec("SELECT pg_backend_pid()");
        QVERIFY(backendPid.first());
        QVERIFY(backendPid.value(0).toInt() != pid);
        backendPid.finish();
        // The select forms write nothing, so the table stays empty. The others leave exactly one
        // row; inside a transaction it comes from the update repeated after the failure.
        QCOMPARE(countRows(db.data(), "t"), form.startsWith("execSelect") ? 0 : 1);
    }

    void releasingTheLastHandleClosesAndUnregisters()
    {
        QFETCH_GLOBAL(QString, driver);
        TestAppFolder app;
        CORVANE_USE_FRESH_DB(backend, driver, app);
        {
            // The handle goes out of scope with this block. As the last one it must close the
            // connection and remove its name, otherwise the second open under REUSED would meet
            // the old entry.
            auto db = DBSimple::initSpDB("REUSED", app.dataDir(), false);
            QVERIFY(QSqlDatabase::contains("REUSED"));
        }
        QVERIFY(!QSqlDatabase::contains("REUSED"));
        auto again = DBSimple::initSpDB("REUSED", app.dataDir(), false);
        QVERIFY(again->sqlDb().isOpen());
    }
};

// Provides main with a QCoreApplication and no GUI. The moc output is included below because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDb)
#include "tst_db.moc"
