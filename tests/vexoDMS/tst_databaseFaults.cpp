// The media server process with a camera recording motion events while its
// database fails: PostgreSQL (a cluster of the test's own) stopped during an
// event and started again, and the SQLite file made unwritable during an
// event. The rows the server could not write while the database was gone
// are written once it is back: the event running at the fault is finished,
// the event recorded meanwhile gets its row, a client signed in before the
// fault is served after it, one signing in during it is answered with the
// failure, and the next start deletes nothing. Two cameras recording while
// the database's files, or the disk that holds them, stop taking writes, in
// rounds: the server maps none of them, stays up, serves reads, records
// on with the refused rows in the journal, stops with exit code 0, and the
// next start writes them. Another program's long read of the SQLite file
// while the server records: the owner signs in and lists within 2 s, and
// the rows and places that waited are written once it lets go. Writes
// refused and then the
// server killed: the next start writes them from their journal, also when
// the database's disk filled up meanwhile. Recordings whose rows neither
// the database nor the journal kept (the database's disk full through the
// stop, the server killed while a commit waits): the next start gives each
// file its rows from the file itself. Then the
// start on a database file it must not use: empty although the server has
// run before, damaged, read-only, in a read-only folder, locked by another
// process or an earlier version's write-ahead file open in another process
// (both refused after the busy time). The start is refused with the reason
// in the log file, and the file is left as it was; a write-ahead file the
// other process closes while the start waits is turned back, and the start
// goes on.
#include "ArchiveAudit.h"
#include "FreePort.h"
#include "Immutable.h"
#include "LoopDisk.h"
#include "PgCluster.h"
#include "RtspTestServer.h"
#include "ServerRun.h"
#include "ToldFailure.h"
#include "WireTestClient.h"
#include "vexoCore/JsonText.h"
#include "vexoCore/serverNetwork/SignInDelays.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

namespace
{
// What the test reads of an archive row.
struct ArchiveRow
{
    QString uuid;
    QString filePath;
    bool final = false;
};

// The database's own files: the file, its rollback journal, and the
// write-ahead log and its shared-memory index where an earlier version left
// them. The server maps none of them, so all are made immutable together.
QStringList databaseFiles(const QString& db)
{
    return {db, db + "-journal", db + "-wal", db + "-shm"};
}

// The files of a SQLite database (any "main.db", its journal, log or index)
// that the process has mapped into its memory.
QStringList mappedDatabaseFiles(qint64 pid)
{
    QFile maps(QString("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {"/proc/" + QString::number(pid) + "/maps cannot be read"};
    QStringList mapped;
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (line.contains("/main.db"))
            mapped << QString::fromUtf8(line);
    return mapped;
}

QStringList eventFiles(const QString& videoBase)
{
    QStringList files;
    QDirIterator it(videoBase + "/events", {"*.flv"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Every recording file: events and both timelapses.
QStringList recordingFiles(const QString& videoBase)
{
    QStringList files;
    for (const char* kind : {"/events", "/tmlps", "/tmlpsLong"})
    {
        QDirIterator it(videoBase + kind, {"*.flv"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    return files;
}

QByteArray digestOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The lines of the log that say the database was lost or is back.
int linesWith(const QStringList& log, const QString& text)
{
    return log.filter(text).size();
}
} // namespace

class TestDatabaseFaults : public QObject
{
    Q_OBJECT
    const QString connection = QUuid::createUuid().toString();
    RtspTestServer camera;

    QSqlQuery exec(const QString& sql, const QVariantMap& values = {})
    {
        QSqlQuery query(QSqlDatabase::database(connection, false));
        query.prepare(sql);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            query.bindValue(it.key(), it.value());
        if (!query.exec())
            qWarning() << sql << query.lastError().text();
        return query;
    }
    QVariant scalar(const QString& sql, const QVariantMap& values = {})
    {
        QSqlQuery query = exec(sql, values);
        const QVariant value = query.next() ? query.value(0) : QVariant();
        query.finish();
        return value;
    }
    QList<ArchiveRow> archiveRows(const QString& where = QString())
    {
        QList<ArchiveRow> rows;
        QSqlQuery query = exec("SELECT archiveUuid, filePath, final FROM archive WHERE id > 1" +
                               (where.isEmpty() ? QString() : " AND " + where) + " ORDER BY dtStart");
        while (query.next())
            rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toBool()});
        return rows;
    }
    ArchiveRow eventRow(const QString& filePath)
    {
        for (const ArchiveRow& row : archiveRows("type = 2"))
            if (row.filePath == filePath)
                return row;
        return ArchiveRow();
    }
    ArchiveRow rowOf(const QString& filePath)
    {
        for (const ArchiveRow& row : archiveRows())
            if (row.filePath == filePath)
                return row;
        return ArchiveRow();
    }
    // Right after a kill: the recording files whose start is neither in the
    // database nor in the journal (nor in a save of it the kill cut short),
    // begun just before the kill (on a busy machine a timelapse's next file
    // may be). The next start gives each its rows from the file.
    QStringList filesBegunWithoutARow(const QString& videoBase, const QString& journal)
    {
        QByteArray journaled;
        for (const QString& path : {journal, journal + ".new"})
        {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                journaled += file.readAll();
        }
        QStringList files;
        for (const QString& file : recordingFiles(videoBase))
            if (rowOf(file).filePath.isEmpty() &&
                !journaled.contains(QFileInfo(file).completeBaseName().toUtf8()))
                files << file;
        return files;
    }
    // The start's log says of each file without a row that it has its rows
    // from the file again (then they are final), or, holding no video (a
    // kill before its first picture, or while its header was being written
    // out), that it is removed; it keeps none of them. The archive's audit
    // then judges the rows made.
    void rowsFromTheirFiles(const QStringList& log, const QStringList& files)
    {
        for (const QString& file : files)
        {
            if (QFile::exists(file))
            {
                QVERIFY2(!log.filter("given its rows again from the file: '" + file + "'").isEmpty(),
                         qPrintable(file + "\n" + log.filter("without a row").join("\n")));
                const ArchiveRow row = rowOf(file);
                QVERIFY2(row.final, qPrintable(file));
            }
            else
                QVERIFY2(
                    !log.filter("Recording file without a row removed: '" + file + "' (it holds no video")
                         .isEmpty(),
                    qPrintable(file + "\n" + log.filter("without a row").join("\n")));
        }
        QVERIFY2(log.filter("Recording file without a row kept").isEmpty(),
                 qPrintable(log.filter("without a row").join("\n")));
    }
    bool openSqlite(const ServerRun& run)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
        return db.open();
    }
    void closeDb()
    {
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }

    // The first start makes the database; then the seeded camera 2 watches
    // the RTSP test camera (a moving ball: motion all the time) with motion
    // detection on, the other seeded camera is off. Started again, with the
    // database open for the test; true once start-up has completed.
    void startWithCamera(ServerRun& run, quint16 port, const std::function<bool()>& openDb)
    {
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        QCOMPARE(run.stop(SIGTERM), 0);
        QVERIFY(openDb());
        exec("UPDATE device SET source = :s, deviceName = 'door', enabled = :on, isDetectMotion = :on WHERE "
             "id = 2",
             {{":s", camera.url()}, {":on", true}});
        exec("UPDATE device SET enabled = :off WHERE id = 3", {{":off", false}});
        exec("INSERT INTO plugin (device_id) SELECT id FROM device WHERE id = 2 AND id NOT IN "
             "(SELECT device_id FROM plugin)");
        QCOMPARE(scalar("SELECT COUNT(*) FROM device WHERE enabled AND isDetectMotion").toInt(), 1);
        run.writeSettings({{"server/isFirstRun", true}}); // so that waitStarted waits for this start
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        QVERIFY(ServerRun::waitListening(port));
    }

    // The running event's row (60 s for the pipeline to come up and see motion).
    void runningEvent(ArchiveRow* running)
    {
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]
            {
                const QList<ArchiveRow> rows = archiveRows("type = 2");
                if (rows.isEmpty() || rows.last().final)
                    return false;
                *running = rows.last();
                return QFile::exists(running->filePath);
            }(),
            60000);
    }

    // The newest event file not among `known`, into *next; whether there is one.
    bool newFile(const QString& videoBase, const QStringList& known, QString* next)
    {
        for (const QString& file : eventFiles(videoBase))
            if (!known.contains(file))
                *next = file;
        return !next->isEmpty();
    }

    // Waits for the next event to begin (a file not among `known` appears):
    // the running one has ended by then. An event lasts at most 90 s; a busy
    // machine may take as long again to start the next. The server's log
    // tails say why when none comes.
    void nextEventFile(ServerRun& run, const QString& videoBase, const QStringList& known, QString* next)
    {
        TRY_VERIFY_TOLD(newFile(videoBase, known, next), run.logTails(30), 240000);
    }

    // Rows against files once the server has stopped: every row final,
    // its file present and as long as the row says; no file without a row;
    // every file gone since `audit` looked named in the log.
    void auditArchive(const ArchiveAudit& audit, ServerRun& run)
    {
        const QStringList problems =
            audit.problems(QSqlDatabase::database(connection, false), run.mainLogMessages());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }

private slots:
    void initTestCase()
    {
        RtspTestServer::Options options;
        options.width = 320;
        options.height = 240;
        options.fps = 25;
        options.audio = false;
        QVERIFY2(camera.start(options), qPrintable(camera.errorText()));
    }

    void cleanupTestCase()
    {
        camera.stop();
        closeDb();
    }

    // PostgreSQL stops while an event records and comes back after that
    // event has ended and the next has begun.
    void postgresRestartDuringEvent()
    {
        if (!PgCluster::available())
            QSKIP("PostgreSQL 15 is not installed");
        PgCluster cluster;
        QVERIFY2(cluster.create(), qPrintable(cluster.errorText()));
        ServerRun run;
        QVERIFY(run.valid());
        run.writeSettings(cluster.serverSettings());
        const quint16 port = freeTcpPort();
        startWithCamera(run, port, [&] { return cluster.open(connection); });
        if (QTest::currentTestFailed())
            return;
        const QString videoBase = run.setting("generalSettings/videoBasePath").toString();
        WireTestClient admin;
        QVERIFY(admin.signIn(port, "admin"));

        ArchiveRow first;
        runningEvent(&first);
        QVERIFY(!first.filePath.isEmpty());
        const QStringList known = eventFiles(videoBase);
        ArchiveAudit audit(videoBase);
        audit.remember(QSqlDatabase::database(connection, false));
        closeDb();
        QVERIFY2(cluster.stop(), qPrintable(cluster.errorText()));

        // While it is gone, a request is refused in words, without SQL.
        const DTO refused = admin.ask("archive_trGetList");
        QCOMPARE(refused.value("RES").toBool(), false);
        QCOMPARE(refused.value("ERRCODE").toInt(), 1);
        const QString description = refused.value("exception_description").toString();
        for (const char* sql : {"SELECT", "FROM", "lastQuery", "paramValuesString"})
            QVERIFY2(!description.contains(sql), qPrintable(description));
        qInfo("Refused while the database is gone: %s", qPrintable(description));

        // A sign-in meanwhile is answered with the failure, then closed.
        WireTestClient late;
        QVERIFY(late.connectTo(port));
        late.send(DTO{{"FN", "auth_trAuth"}, {"sign", "admin"}, {"SID", WireTestClient::emptyPwdHash()}});
        DTO signInAnswer;
        QVERIFY2(late.waitForFn("auth_saAuth", &signInAnswer), "the sign-in got no answer");
        QCOMPARE(signInAnswer.value("RES").toBool(), false);
        QVERIFY2(signInAnswer.value("exception_description").toString().contains("database"),
                 signInAnswer.data().constData());
        QVERIFY(late.waitForDisconnected());

        QString second;
        nextEventFile(run, videoBase, known, &second);
        QVERIFY(!second.isEmpty());
        QVERIFY2(cluster.start(), qPrintable(cluster.errorText()));
        QVERIFY(cluster.open(connection));
        // Within 10 s of its return: the first event is finished and the
        // second has its row.
        QTRY_VERIFY_WITH_TIMEOUT(eventRow(first.filePath).final && !eventRow(second).uuid.isEmpty(), 10000);
        const DTO served = admin.ask("archive_trGetList");
        QVERIFY2(served.value("RES").toBool(), served.data().constData());
        QVERIFY(served.value("entries").toArray().size() >= 2);

        // Once per outage (the log file is written every 2 s).
        QTRY_COMPARE_WITH_TIMEOUT(linesWith(run.mainLogMessages(), "The database can be reached again"), 1,
                                  10000);
        QCOMPARE(linesWith(run.mainLogMessages(), "The database cannot be reached"), 1);

        QCOMPARE(run.stop(SIGTERM, 30000), 0);
        QVERIFY(eventRow(second).final);
        QVERIFY(!run.mainLogMessages().filter("was taken by the database at attempt").isEmpty());
        auditArchive(audit, run);

        // The next start deletes none of them.
        const QList<ArchiveRow> stopped = archiveRows();
        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        QStringList kept;
        for (const ArchiveRow& row : archiveRows())
            kept << row.uuid;
        for (const ArchiveRow& row : stopped)
        {
            QVERIFY2(kept.contains(row.uuid), qPrintable(row.filePath));
            QVERIFY2(QFileInfo(row.filePath).isFile(), qPrintable(row.filePath));
        }
        QCOMPARE(run.stop(SIGTERM, 30000), 0);
        closeDb();
    }

    // The SQLite file cannot be written for 30 s at least, across the end of
    // one event and the start of the next.
    void sqliteUnwritableDuringEvent()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        startWithCamera(run, port, [&] { return openSqlite(run); });
        if (QTest::currentTestFailed())
            return;
        const QString videoBase = run.setting("generalSettings/videoBasePath").toString();
        ArchiveRow first;
        runningEvent(&first);
        QVERIFY(!first.filePath.isEmpty());
        ArchiveAudit audit(videoBase);
        audit.remember(QSqlDatabase::database(connection, false));

        const QString db = run.path("var/lib/vexoDMS/main.db");
        QElapsedTimer unwritable;
        unwritable.start();
        const QStringList known = eventFiles(videoBase);
        Immutable readOnly(databaseFiles(db));
        QVERIFY(readOnly.isOn());
        QString second;
        nextEventFile(run, videoBase, known, &second);
        QVERIFY(!second.isEmpty());
        // The fault lasts 30 s at least, and until a row write has met it: on
        // a busy machine the next event may begin only as the 30 s end, and
        // its writes must still find the database unwritable.
        TRY_VERIFY_TOLD(unwritable.elapsed() >= 30000 &&
                            !run.mainLogMessages().filter("failed: it is kept and tried again").isEmpty(),
                        run.logTails(10), 180000);
        readOnly.release();

        QTRY_VERIFY_WITH_TIMEOUT(eventRow(first.filePath).final && !eventRow(second).uuid.isEmpty(), 30000);
        QCOMPARE(run.stop(SIGTERM, 30000), 0);
        // The database did refuse them: they were written late.
        QVERIFY(!run.mainLogMessages().filter("was taken by the database at attempt").isEmpty());
        QVERIFY(eventRow(second).final);
        auditArchive(audit, run);
    }

    // Another program (the sqlite3 shell) holds a read transaction on the
    // database while the server records: the server's row writes wait for it,
    // and meanwhile the owner signs in, each time from a new device, and lists
    // the archive, each sign-in answered within 2 s. Once the shell lets go,
    // the rows and the new devices' places are written, and nothing is lost.
    void anotherProgramsLongReadKeepsNoOwnerOut()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        startWithCamera(run, port, [&] { return openSqlite(run); });
        if (QTest::currentTestFailed())
            return;
        const QString videoBase = run.setting("generalSettings/videoBasePath").toString();
        ArchiveAudit audit(videoBase);
        audit.remember(QSqlDatabase::database(connection, false));
        const int waitingBefore = run.mainLogMessages().filter("failed: it is kept and tried again").size();

        QProcess shell;
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shell.start("sqlite3", {run.path("var/lib/vexoDMS/main.db")});
        QVERIFY2(shell.waitForStarted(), "the sqlite3 shell did not start");
        shell.write("BEGIN;\nSELECT 'held', COUNT(*) FROM archive;\n");
        QByteArray said;
        TRY_VERIFY_TOLD((said += shell.readAll()).contains("held|"), said, 30000);
        struct Release
        {
            QProcess& shell;
            ~Release()
            {
                if (shell.state() == QProcess::NotRunning)
                    return;
                shell.write("COMMIT;\n.quit\n");
                shell.closeWriteChannel();
                if (!shell.waitForFinished(30000))
                    shell.kill();
            }
        } release{shell};

        // The server records on: a row write meets the read and waits.
        TRY_VERIFY_TOLD(run.mainLogMessages().filter("failed: it is kept and tried again").size() >
                            waitingBefore,
                        run.logTails(20), 240000);
        QStringList held;
        const QRegularExpression uuidRe(R"(of recording '(\{[0-9a-f-]{36}\})')");
        for (const QString& line :
             run.mainLogMessages().filter("failed: it is kept and tried again").mid(waitingBefore))
            held << uuidRe.match(line).captured(1);
        QVERIFY2(!held.contains(QString()), qPrintable(held.join("\n")));

        QStringList tokens;
        QStringList took;
        for (int i = 0; i < 6; ++i)
        {
            WireTestClient owner;
            QVERIFY(owner.connectTo(port));
            QElapsedTimer answeredAfter;
            answeredAfter.start();
            owner.send(DTO{{"FN", "auth_trAuth"},
                           {"sign", "admin"},
                           {"SID", WireTestClient::emptyPwdHash()},
                           {"deviceToken", ""}});
            DTO answer;
            VERIFY_TOLD(owner.waitForFn("auth_saAuth", &answer, 30000), run.logTails(20));
            const qint64 ms = answeredAfter.elapsed();
            took << QString::number(ms);
            VERIFY_TOLD(answer.value("RES").toBool(), answer.data() + "\n" + run.logTails(20));
            VERIFY_TOLD(ms <= 2000,
                        QString("sign-in %1 answered after %2 ms\n%3").arg(i).arg(ms).arg(run.logTails(20)));
            tokens << answer.value("deviceToken").toString();
            QCOMPARE(tokens.last().size(), 64);
            const DTO listed = owner.ask("archive_trGetList", DTO(), 30000);
            VERIFY_TOLD(listed.value("RES").toBool(), listed.data().left(2000) + "\n" + run.logTails(20));
        }
        qInfo("Sign-ins while the shell held its read answered after %s ms", qPrintable(took.join(", ")));
        // The new devices' places wait for the database too.
        TRY_VERIFY_TOLD(
            !run.mainLogMessages().filter("The places that signed in are not stored yet").isEmpty(),
            run.logTails(20), 60000);
        // The shell held its read throughout.
        QCOMPARE(shell.state(), QProcess::Running);
        QVERIFY(!shell.readAll().contains("Error"));

        shell.write("COMMIT;\n.quit\n");
        shell.closeWriteChannel();
        QVERIFY(shell.waitForFinished(30000));
        // The waiting rows and places are written once it has let go.
        for (const QString& uuid : held)
            TRY_VERIFY_TOLD(
                scalar("SELECT COUNT(*) FROM archive WHERE archiveUuid = :u", {{":u", uuid}}).toInt() > 0,
                uuid + "\n" + run.logTails(20), 60000);
        for (const QString& token : tokens)
            TRY_VERIFY_TOLD(scalar("SELECT COUNT(*) FROM signInPlaces WHERE sign = 'admin' AND place = :p",
                                   {{":p", VexoCore::SignInDelays::devicePlace(token)}})
                                    .toInt() == 1,
                            run.logTails(20), 60000);
        QCOMPARE(run.stop(SIGTERM, 30000), 0);
        // The places waited for the database, and were stored once it let go.
        const QStringList log = run.mainLogMessages();
        VERIFY_TOLD(
            log.filter("The places that signed in are not stored yet").size() == 1 &&
                log.filter("The places that signed in while the database refused them are stored").size() ==
                    1,
            log.filter("places that signed in").join("\n"));
        QVERIFY(!QFile::exists(run.path("var/lib/vexoDMS/rowWrites.journal")));
        auditArchive(audit, run);
        closeDb();
    }

    // Two cameras record while the database's files can no longer be
    // written, in rounds of a start and a stop: the files made immutable
    // (the shared-memory index too, where there is one), or the disk that
    // holds the database (a small ext4 image on a loop device, mounted to
    // turn read-only on an error) turned read-only by an error of the file
    // system. The server maps no file of its database, stays up, answers a
    // sign-in, records on, keeps the rows it cannot write in the journal
    // and stops with exit code 0; the next start, on the database writable
    // again (the files released; copied off the read-only disk as it holds
    // them), writes them. CORVANE_DATABASE_FAULT_ROUNDS rounds (2 when unset).
    void serverOutlivesItsDatabase_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("files made immutable") << "immutable";
        QTest::newRow("disk turned read-only by an error") << "disk error";
    }
    void serverOutlivesItsDatabase()
    {
        QFETCH(QString, fault);
        const int rounds = qEnvironmentVariableIsSet("CORVANE_DATABASE_FAULT_ROUNDS")
                               ? qMax(1, qEnvironmentVariableIntValue("CORVANE_DATABASE_FAULT_ROUNDS"))
                               : 2;
        ServerRun run;
        QVERIFY(run.valid());
        RtspTestServer yard;
        RtspTestServer::Options options;
        options.width = 320;
        options.height = 240;
        options.fps = 25;
        options.audio = false;
        options.looped = true;
        QVERIFY2(yard.start(options), qPrintable(yard.errorText()));
        const quint16 port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        QCOMPARE(run.stop(SIGTERM), 0);

        const QString folder = run.path("var/lib/vexoDMS");
        QString db = folder + "/main.db";
        // A round's disk: the database moves onto it, the folder keeps a link
        // to it (SQLite keeps its journal beside the file linked to), and the
        // row-write journal stays on the large disk beside the link. After
        // the stop the database comes back from it, as the read-only disk
        // holds it, and the disk goes.
        std::unique_ptr<LoopDisk> disk;
        const auto ontoNewDisk = [&](int round)
        {
            const QString onDisk = run.path(QString("var/lib/database%1").arg(round));
            disk = std::make_unique<LoopDisk>(run.path(QString("database%1.img").arg(round)), onDisk);
            if (!disk->create(32))
                return false;
            for (const QString& file : databaseFiles(folder + "/main.db"))
                if (QFile::exists(file) && !QFile::rename(file, onDisk + "/" + QFileInfo(file).fileName()))
                    return false;
            db = onDisk + "/main.db";
            return QFile::link(db, folder + "/main.db");
        };
        const auto backFromDisk = [&]
        {
            if (!QFile::remove(folder + "/main.db"))
                return false;
            for (const QString& file : databaseFiles(db))
                if (QFile::exists(file) && !QFile::copy(file, folder + "/" + QFileInfo(file).fileName()))
                    return false;
            db = folder + "/main.db";
            disk.reset();
            return true;
        };
        QVERIFY(openSqlite(run));
        for (const auto& [id, url, name] : {std::tuple<int, QString, QString>{2, camera.url(), "door"},
                                            std::tuple<int, QString, QString>{3, yard.url(), "yard"}})
        {
            exec("UPDATE device SET source = :s, deviceName = :n, enabled = :on, isDetectMotion = :on WHERE "
                 "id = :id",
                 {{":s", url}, {":n", name}, {":on", true}, {":id", id}});
            exec("INSERT INTO plugin (device_id) SELECT id FROM device WHERE id = :id AND id NOT IN "
                 "(SELECT device_id FROM plugin)",
                 {{":id", id}});
        }
        QCOMPARE(scalar("SELECT COUNT(*) FROM device WHERE enabled AND isDetectMotion").toInt(), 2);
        closeDb();
        const QString videoBase = run.setting("generalSettings/videoBasePath").toString();
        const QString journal = folder + "/rowWrites.journal";

        // The recordings whose rows waited in the journal at a stop.
        QStringList journaled;
        for (int round = 1; round <= rounds + 1; ++round)
        {
            run.writeSettings({{"server/isFirstRun", true}}); // so that waitStarted waits for this start
            run.start();
            VERIFY_TOLD(run.waitStarted(), run.standardError());
            QVERIFY(ServerRun::waitListening(port));
            QVERIFY(openSqlite(run));
            // The last round's rows, written from the journal by this start.
            TRY_VERIFY_TOLD(!QFile::exists(journal), run.logTails(20), 30000);
            for (const QString& uuid : journaled)
            {
                QCOMPARE(
                    scalar("SELECT COUNT(*) FROM archive WHERE archiveUuid = :u AND final", {{":u", uuid}})
                        .toInt(),
                    1);
                // (The log file is written every 2 s.)
                TRY_VERIFY_TOLD(!run.mainLogMessages()
                                     .filter("kept in the journal of an earlier run, was written")
                                     .filter(uuid)
                                     .isEmpty(),
                                uuid + "\n" + run.logTails(20), 10000);
            }
            journaled.clear();
            if (round > rounds)
                break;
            if (fault == "disk error")
            {
                closeDb();
                QCOMPARE(run.stop(SIGTERM, 60000), 0);
                if (!ontoNewDisk(round))
                {
                    if (round == 1)
                        QSKIP(qPrintable("A small ext4 disk cannot be made on a loop device here (the test "
                                         "needs root): " +
                                         disk->errorText()));
                    QFAIL(qPrintable(disk->errorText()));
                }
                run.writeSettings({{"server/isFirstRun", true}});
                run.start();
                VERIFY_TOLD(run.waitStarted(), run.standardError());
                QVERIFY(ServerRun::waitListening(port));
                QVERIFY(openSqlite(run));
            }
            const QStringList mapped = mappedDatabaseFiles(run.process().processId());
            QVERIFY2(mapped.isEmpty(), qPrintable(mapped.join("\n")));

            // Both cameras record an event.
            QStringList recording;
            TRY_VERIFY_TOLD(
                [&]
                {
                    recording.clear();
                    for (int device : {2, 3})
                    {
                        QSqlQuery query = exec("SELECT archiveUuid, filePath FROM archive WHERE type = 2 AND "
                                               "NOT final AND rstIDDevice = :d ORDER BY dtStart DESC",
                                               {{":d", device}});
                        if (query.next() && QFileInfo(query.value(1).toString()).size() > 0)
                            recording << query.value(0).toString() << query.value(1).toString();
                    }
                    return recording.size() == 4;
                }(),
                run.logTails(20), 120000);
            closeDb();

            Immutable immutable(fault == "immutable" ? databaseFiles(db) : QStringList());
            QVERIFY(fault != "immutable" || immutable.isOn());
            if (fault == "disk error")
                QVERIFY2(disk->raiseError(), qPrintable(disk->errorText()));
            const qint64 doorAtFault = QFileInfo(recording[1]).size();
            const qint64 yardAtFault = QFileInfo(recording[3]).size();

            // Served meanwhile: what needs only reads, a sign-in and a list.
            // A write the fault cut short leaves its rollback journal, which
            // must be played back before the file can be read again: then
            // the sign-in is refused in words until the disk takes writes.
            WireTestClient client;
            QVERIFY(client.connectTo(port));
            client.send(
                DTO{{"FN", "auth_trAuth"}, {"sign", "admin"}, {"SID", WireTestClient::emptyPwdHash()}});
            DTO signedIn;
            VERIFY_TOLD(client.waitForFn("auth_saAuth", &signedIn, 30000), run.logTails(20));
            if (signedIn.value("RES").toBool())
            {
                const DTO listed = client.ask("archive_trGetList");
                QVERIFY2(listed.value("RES").toBool() && listed.value("entries").toArray().size() >= 2,
                         listed.data().left(2000).constData());
            }
            else
            {
                QVERIFY2(
                    signedIn.value("exception_description").toString().contains("cannot reach its database"),
                    signedIn.data().constData());
                qInfo("Round %d: the sign-in was refused, a write cut short waits for the disk", round);
            }
            // Both recordings go on.
            TRY_VERIFY_TOLD(QFileInfo(recording[1]).size() > doorAtFault &&
                                QFileInfo(recording[3]).size() > yardAtFault,
                            run.logTails(20), 60000);
            QCOMPARE(run.process().state(), QProcess::Running);

            // The stop ends both: the database refuses their ends, which the
            // journal keeps.
            const int stopped = run.stop(SIGTERM, 60000);
            VERIFY_TOLD(stopped == 0, run.logTails(30));
            QFile kept(journal);
            QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(journal));
            const QByteArray text = kept.readAll();
            for (int i : {0, 2})
            {
                QVERIFY2(text.contains(recording[i].toUtf8()), text.constData());
                journaled << recording[i];
            }
            const QStringList refused = run.mainLogMessages().filter("could not be written before the stop");
            for (int i : {0, 2})
                VERIFY_TOLD(!refused.filter("end of recording '" + recording[i]).isEmpty(), run.logTails(30));

            // Writable again.
            immutable.release();
            if (fault == "disk error")
                QVERIFY(backFromDisk());
            qInfo("Round %d of %d: the server stopped with exit code 0, its rows in the journal", round,
                  rounds);
        }
        QCOMPARE(run.stop(SIGTERM, 60000), 0);
        closeDb();
        yard.stop();
    }

    // The database's folder (the database and the row-write journal) on a
    // small disk that fills up while two cameras record, and the stop while
    // it is still full: the database refuses the rows and the journal cannot
    // be saved, and no line says a write was kept where it was not. Once
    // there is room again the next start gives every recording file that
    // has no row its rows from the file itself, each for the camera that
    // recorded it: every file the server wrote has rows true to its video.
    void fullDatabaseDiskKeepsEveryRecording()
    {
        ServerRun run;
        QVERIFY(run.valid());
        RtspTestServer yard;
        RtspTestServer::Options options;
        // Another size than the door camera's: a file's size tells its camera.
        options.width = 352;
        options.height = 288;
        options.fps = 25;
        options.audio = false;
        options.looped = true;
        QVERIFY2(yard.start(options), qPrintable(yard.errorText()));
        const quint16 port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        QCOMPARE(run.stop(SIGTERM), 0);

        const QString folder = run.path("var/lib/vexoDMS");
        bool mounted = false;
        struct Unmount
        {
            const QString& folder;
            bool& mounted;
            ~Unmount()
            {
                if (mounted)
                    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
            }
        } unmount{folder, mounted};
        // The folder's files move onto the small disk mounted on it.
        {
            const QString aside = run.path("var/lib/aside");
            QVERIFY(QDir().mkpath(aside));
            const QStringList files = QDir(folder).entryList(QDir::Files);
            for (const QString& name : files)
                QVERIFY(QFile::rename(folder + "/" + name, aside + "/" + name));
            mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                              "size=16m,mode=0700") == 0;
            if (!mounted)
                QSKIP("A tmpfs cannot be mounted here (the test needs root)");
            for (const QString& name : files)
                QVERIFY(QFile::rename(aside + "/" + name, folder + "/" + name));
        }
        QVERIFY(openSqlite(run));
        for (const auto& [id, url, name] : {std::tuple<int, QString, QString>{2, camera.url(), "door"},
                                            std::tuple<int, QString, QString>{3, yard.url(), "yard"}})
        {
            exec("UPDATE device SET source = :s, deviceName = :n, enabled = :on, isDetectMotion = :on WHERE "
                 "id = :id",
                 {{":s", url}, {":n", name}, {":on", true}, {":id", id}});
            exec("INSERT INTO plugin (device_id) SELECT id FROM device WHERE id = :id AND id NOT IN "
                 "(SELECT device_id FROM plugin)",
                 {{":id", id}});
        }
        QCOMPARE(scalar("SELECT COUNT(*) FROM device WHERE enabled AND isDetectMotion").toInt(), 2);
        const QString videoBase = run.setting("generalSettings/videoBasePath").toString();
        const QString journal = folder + "/rowWrites.journal";
        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        QVERIFY(ServerRun::waitListening(port));

        // Both cameras record an event.
        TRY_VERIFY_TOLD(
            scalar("SELECT COUNT(DISTINCT rstIDDevice) FROM archive WHERE type = 2 AND NOT final").toInt() ==
                2,
            run.logTails(20), 120000);
        ArchiveAudit audit(videoBase);
        audit.remember(QSqlDatabase::database(connection, false));
        const QStringList before = recordingFiles(videoBase);

        // The disk fills up: not a byte left (and again whatever the
        // server's files gave back meanwhile).
        const QString fillerPath = folder + "/filler";
        const auto fill = [&]
        {
            QFile filler(fillerPath);
            if (!filler.open(QIODevice::Append | QIODevice::Unbuffered))
                return false;
            const QByteArray page(4096, 'x');
            while (filler.write(page) == page.size())
            {
            }
            while (filler.write(page.left(1)) == 1)
            {
            }
            return QStorageInfo(folder).bytesAvailable() == 0;
        };
        QVERIFY(fill());
        // Recordings begin whose rows the database refuses and the journal
        // cannot keep (an event lasts at most 90 s; a timelapse segment
        // begins when an event ends).
        const auto begunWithoutARow = [&]
        {
            QStringList files;
            for (const QString& file : recordingFiles(videoBase))
                if (!before.contains(file) && rowOf(file).filePath.isEmpty())
                    files << file;
            return files;
        };
        TRY_VERIFY_TOLD(begunWithoutARow().size() >= 2 &&
                            !run.mainLogMessages().filter("could not be kept on the disk").isEmpty(),
                        run.logTails(20), 240000);
        VERIFY_TOLD(run.mainLogMessages()
                        .filter("could not be kept on the disk")
                        .first()
                        .contains("No space left on device"),
                    run.logTails(20));
        QVERIFY(fill());

        // The stop while the disk is full.
        VERIFY_TOLD(run.stop(SIGTERM, 60000) == 0, run.logTails(30));
        const QStringList withoutARow = begunWithoutARow();
        closeDb();
        // A stop line says a write is kept in the journal only where the
        // journal holds it.
        QByteArray journaled;
        {
            QFile kept(journal);
            if (kept.open(QIODevice::ReadOnly))
                journaled = kept.readAll();
        }
        const QStringList stopLines = run.mainLogMessages().filter("could not be written before the stop");
        VERIFY_TOLD(!stopLines.isEmpty(), run.logTails(30));
        const QRegularExpression uuidRe(R"(\{[0-9a-f-]{36}\})");
        for (const QString& line : stopLines)
        {
            const QString uuid = uuidRe.match(line).captured(0);
            QVERIFY2(!uuid.isEmpty(), qPrintable(line));
            if (line.contains("it is kept in the journal"))
                QVERIFY2(journaled.contains(uuid.toUtf8()), qPrintable(line));
            else
                QVERIFY2(line.contains("could not keep it either") && !journaled.contains(uuid.toUtf8()),
                         qPrintable(line));
        }

        // Room again, and a start.
        QVERIFY(QFile::remove(fillerPath));
        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        QCOMPARE(run.stop(SIGTERM, 60000), 0);
        QVERIFY(openSqlite(run));
        const QStringList log = run.mainLogMessages();
        QCOMPARE(log.filter("Recording file without a row kept").size(), 0);
        // Each file begun without a row has its rows from itself, for the
        // camera that recorded it (told by its picture's size).
        for (const QString& file : withoutARow)
        {
            const QString uuid = QFileInfo(file).completeBaseName();
            if (!QFile::exists(file))
            {
                QVERIFY2(
                    !log.filter("Recording file without a row removed: '" + file + "' (it holds no video")
                         .isEmpty(),
                    qPrintable(file));
                continue;
            }
            QVERIFY2(!log.filter("given its rows again from the file: '" + file + "'").isEmpty(),
                     qPrintable(file + "\n" + log.filter("without a row").join("\n")));
            QProcess probe;
            probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width",
                                    "-of", "csv=p=0", file});
            QVERIFY(probe.waitForFinished(60000));
            const int width = probe.readAllStandardOutput().trimmed().toInt();
            QVERIFY2(width == 320 || width == 352, qPrintable(file));
            QSqlQuery rows =
                exec("SELECT rstIDDevice, final FROM archive WHERE archiveUuid = :u", {{":u", uuid}});
            int count = 0;
            while (rows.next())
            {
                ++count;
                QCOMPARE(rows.value(0).toInt(), width == 320 ? 2 : 3);
                QVERIFY(rows.value(1).toBool());
            }
            QCOMPARE(count, 1);
        }
        // Every file the server wrote has rows true to its video.
        auditArchive(audit, run);
        closeDb();
        yard.stop();
    }

    // Writes refused (the file made unwritable) across the end of one event
    // and the start of the next, then the server killed: the next start
    // writes them from the journal beside the database, and finishes the
    // killed event from its file.
    void refusedWritesSurviveAKill()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        startWithCamera(run, port, [&] { return openSqlite(run); });
        if (QTest::currentTestFailed())
            return;
        const QString videoBase = run.setting("generalSettings/videoBasePath").toString();
        ArchiveRow first;
        runningEvent(&first);
        QVERIFY(!first.filePath.isEmpty());
        ArchiveAudit audit(videoBase);
        audit.remember(QSqlDatabase::database(connection, false));

        const QString db = run.path("var/lib/vexoDMS/main.db");
        const QString journal = run.path("var/lib/vexoDMS/rowWrites.journal");
        const QStringList known = eventFiles(videoBase);
        Immutable readOnly(databaseFiles(db));
        QVERIFY(readOnly.isOn());
        QString second;
        nextEventFile(run, videoBase, known, &second);
        QVERIFY(!second.isEmpty());
        const QString secondUuid = QFileInfo(second).completeBaseName();
        // The refused start of the second event waits in the journal, owner-only.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]
            {
                QFile file(journal);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains(secondUuid.toUtf8());
            }(),
            30000);
        QCOMPARE(QFile::permissions(journal) &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(second).size() > 4096, 30000);
        QCOMPARE(run.stop(SIGKILL), -2);
        readOnly.release();
        QVERIFY(eventRow(second).uuid.isEmpty()); // the kill came before its row
        QStringList withoutARow = filesBegunWithoutARow(videoBase, journal);
        // A recording file whose row is lost for good (not in the journal
        // either) gets its rows from the file.
        const QString stray =
            QFileInfo(first.filePath).absolutePath() + "/{00000000-0000-4000-8000-000000000071}.flv";
        QVERIFY(QFile::copy(first.filePath, stray));
        withoutARow << stray;

        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        QVERIFY(eventRow(first.filePath).final);
        const ArchiveRow kept = eventRow(second);
        QCOMPARE(kept.uuid, secondUuid);
        QVERIFY(kept.final);
        QVERIFY(!QFile::exists(journal));
        QCOMPARE(run.stop(SIGTERM, 30000), 0);
        const QStringList log = run.mainLogMessages();
        QVERIFY2(
            !log.filter("kept in the journal of an earlier run, was written").filter(secondUuid).isEmpty(),
            qPrintable(log.filter("journal").join("\n")));
        rowsFromTheirFiles(log, withoutARow);
        if (QTest::currentTestFailed())
            return;
        auditArchive(audit, run);
        closeDb();
    }

    // The database's disk (a small tmpfs) fills up while the database
    // refuses writes (its file made unwritable) across the end of one event
    // and the start of the next: the journal keeps the end, and the start
    // it cannot keep is logged as an error that names it, the journal left
    // whole. Then the server killed and started again: the end comes back
    // from the journal.
    void fullDiskKeepsTheJournalWhole()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        const QString folder = run.path("var/lib/vexoDMS");
        bool mounted = false;
        struct Unmount
        {
            const QString& folder;
            bool& mounted;
            ~Unmount()
            {
                if (mounted)
                    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
            }
        } unmount{folder, mounted};
        // After the first start: the database folder moves onto a small disk.
        // After the first start the journal's folder moves onto a small
        // disk; the database stays on the large one (the folder holds a link
        // to it; SQLite keeps its own files beside the file linked to).
        const QString large = run.path("var/lib/database");
        auto onSmallDisk = [&]
        {
            if (!QDir().mkpath(large))
                return false;
            const QStringList files = QDir(folder).entryList(QDir::Files);
            for (const QString& name : files)
                if (!QFile::rename(folder + "/" + name, large + "/" + name))
                    return false;
            mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                              "size=1m,mode=0700") == 0;
            return mounted && QFile::link(large + "/main.db", folder + "/main.db") && openSqlite(run);
        };
        startWithCamera(run, port, onSmallDisk);
        if (!mounted)
            QSKIP("A tmpfs cannot be mounted here (the test needs root)");
        if (QTest::currentTestFailed())
            return;
        const QString videoBase = run.setting("generalSettings/videoBasePath").toString();
        ArchiveRow first;
        runningEvent(&first);
        QVERIFY(!first.filePath.isEmpty());
        ArchiveAudit audit(videoBase);
        audit.remember(QSqlDatabase::database(connection, false));

        const QString db = large + "/main.db";
        const QString journal = folder + "/rowWrites.journal";
        // One page left on the small disk: room for a journal, none for a
        // second one beside it.
        const QString fillerPath = folder + "/filler";
        {
            QFile filler(fillerPath);
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray page(4096, 'x');
            while (QStorageInfo(folder).bytesAvailable() > page.size())
                QVERIFY(filler.write(page) == page.size());
        }
        QCOMPARE(QStorageInfo(folder).bytesAvailable(), qint64(4096));
        Immutable readOnly(databaseFiles(db));
        QVERIFY(readOnly.isOn());
        // The failed save is an error that names the writes it does not keep.
        QTRY_VERIFY_WITH_TIMEOUT(!run.mainLogMessages().filter("could not be kept on the disk").isEmpty(),
                                 150000);
        const QString failed = run.mainLogLines().filter("could not be kept on the disk").first();
        QVERIFY2(failed.startsWith("E ") && failed.contains("No space left on device") &&
                     failed.contains("not kept on the disk: the "),
                 qPrintable(failed));
        const QRegularExpression uuidRe(R"(\{[0-9a-f-]{36}\})");
        QStringList notKept;
        for (auto it = uuidRe.globalMatch(failed.mid(failed.indexOf("not kept on the disk"))); it.hasNext();)
            notKept << it.next().captured(0);
        QVERIFY(!notKept.isEmpty());
        // The journal on the disk is the last one saved, whole, without them.
        QFile saved(journal);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        saved.close();
        QStringList kept;
        for (auto it = uuidRe.globalMatch(QString::fromUtf8(text)); it.hasNext();)
            kept << it.next().captured(0);
        // The server's file, read as the server reads it.
        const QJsonDocument savedEntries = VexoCore::JsonText::parse(text);
        QVERIFY2(savedEntries.isArray() && !kept.isEmpty(), text.constData());
        QVERIFY2(failed.contains(
                     QString("it holds the %1 row writes of its last save").arg(savedEntries.array().size())),
                 qPrintable(failed));
        const QStringList lostStarts = run.mainLogLines()
                                           .filter("could not be kept on the disk")
                                           .join("\n")
                                           .split("the start of recording '");
        QCOMPARE(run.stop(SIGKILL), -2);
        readOnly.release();
        QVERIFY(QFile::remove(fillerPath));
        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        QVERIFY(eventRow(first.filePath).final);
        QCOMPARE(run.stop(SIGTERM, 30000), 0);
        // Every write the journal kept is written at the start.
        const QStringList log = run.mainLogMessages();
        for (const QString& uuid : kept)
            QVERIFY2(!log.filter("kept in the journal of an earlier run, was written").filter(uuid).isEmpty(),
                     qPrintable(uuid + "\n" + log.filter("journal").join("\n")));
        QCOMPARE(log.filter("damaged").size(), 0);
        // A start the disk refused is not in the journal, as its error
        // said: its file (an event's or a timelapse segment's) gets its rows
        // from the file at the start.
        QStringList notJournaled;
        for (int i = 1; i < lostStarts.size(); ++i)
        {
            const QString uuid = lostStarts[i].left(38);
            if (kept.contains(uuid))
                continue;
            for (const QString& file : recordingFiles(videoBase))
                if (file.contains(uuid))
                    notJournaled << file;
        }
        rowsFromTheirFiles(log, notJournaled);
        if (QTest::currentTestFailed())
            return;
        auditArchive(audit, run);
        closeDb();
    }

    // The server killed while its row writes wait for the database (another
    // program holds it locked, as a long commit does): the recordings begun
    // meanwhile are neither in the database nor in the journal. The next
    // start gives each its rows from its file, true to the video it holds,
    // or removes one that holds none, saying so: also one the kill left
    // before its header was written out (empty, or cut in its header).
    void killDuringALongCommit()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        startWithCamera(run, port, [&] { return openSqlite(run); });
        if (QTest::currentTestFailed())
            return;
        const QString videoBase = run.setting("generalSettings/videoBasePath").toString();
        const QString journal = run.path("var/lib/vexoDMS/rowWrites.journal");
        ArchiveRow first;
        runningEvent(&first);
        QVERIFY(!first.filePath.isEmpty());
        ArchiveAudit audit(videoBase);
        audit.remember(QSqlDatabase::database(connection, false));
        const QStringList before = recordingFiles(videoBase);

        // Locked by the test's connection: the server's writes wait.
        QSqlQuery lock(QSqlDatabase::database(connection, false));
        QVERIFY2(lock.exec("BEGIN EXCLUSIVE"), qPrintable(lock.lastError().text()));
        const auto begun = [&]
        {
            for (const QString& file : filesBegunWithoutARow(videoBase, journal))
                if (!before.contains(file))
                    return true;
            return false;
        };
        TRY_VERIFY_TOLD(begun(), run.logTails(20), 240000);
        QCOMPARE(run.stop(SIGKILL), -2);
        QVERIFY(lock.exec("ROLLBACK"));
        QStringList withoutARow = filesBegunWithoutARow(videoBase, journal);
        QVERIFY(!withoutARow.isEmpty());
        // The kill lands between making a file and writing its header out
        // only now and then: files as it leaves them there (empty, or the
        // first bytes of the header a recorder writes) stand beside them.
        QFile recorded(first.filePath);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const QByteArray header = recorded.read(60);
        recorded.close();
        QVERIFY(header.size() == 60 && header.startsWith("FLV"));
        const QString day = QFileInfo(first.filePath).dir().dirName();
        for (const auto& [folder, bytes] :
             {std::make_pair("tmlps", 0), std::make_pair("events", 13), std::make_pair("tmlps", 60)})
        {
            const QString path =
                QString("%1/%2/%3/%4.flv").arg(videoBase, folder, day, QUuid::createUuid().toString());
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile cut(path);
            QVERIFY(cut.open(QIODevice::WriteOnly) && cut.write(header.left(bytes)) == bytes);
            withoutARow << path;
        }

        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        QVERIFY(eventRow(first.filePath).final);
        QCOMPARE(run.stop(SIGTERM, 30000), 0);
        rowsFromTheirFiles(run.mainLogMessages(), withoutARow);
        if (QTest::currentTestFailed())
            return;
        auditArchive(audit, run);
        closeDb();
    }

    // Writes refused across the end of one event and the start of the next,
    // then the server killed during a save of the journal, after its new
    // file was whole beside the journal and before its rename: the journal
    // holds the older save (without the newest writes), the new file all of
    // them. The next start writes every one, the new file's place in the
    // log, and leaves neither file.
    void killDuringAJournalSaveLosesNoWrite()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        startWithCamera(run, port, [&] { return openSqlite(run); });
        if (QTest::currentTestFailed())
            return;
        const QString videoBase = run.setting("generalSettings/videoBasePath").toString();
        ArchiveRow first;
        runningEvent(&first);
        QVERIFY(!first.filePath.isEmpty());
        ArchiveAudit audit(videoBase);
        audit.remember(QSqlDatabase::database(connection, false));

        const QString db = run.path("var/lib/vexoDMS/main.db");
        const QString journal = run.path("var/lib/vexoDMS/rowWrites.journal");
        const QString unfinished = journal + ".new";
        const QStringList known = eventFiles(videoBase);
        Immutable readOnly(databaseFiles(db));
        QVERIFY(readOnly.isOn());
        QString second;
        nextEventFile(run, videoBase, known, &second);
        QVERIFY(!second.isEmpty());
        const QString secondUuid = QFileInfo(second).completeBaseName();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]
            {
                QFile file(journal);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains(secondUuid.toUtf8());
            }(),
            30000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(second).size() > 4096, 30000);
        QCOMPARE(run.stop(SIGKILL), -2);
        readOnly.release();
        QVERIFY(eventRow(second).uuid.isEmpty()); // the kill came before its row

        // The server's last save becomes the new file the kill left whole;
        // the journal goes back to the save before the second event's start
        // (every write before it, as the server wrote them; none when the
        // start was the first).
        QFile saved(journal);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray newest = saved.readAll();
        saved.close();
        const QJsonDocument parsed = VexoCore::JsonText::parse(newest);
        QVERIFY2(parsed.isArray(), newest.constData());
        QList<QByteArray> older;
        for (const QByteArray& line : newest.split('\n'))
        {
            if (line.contains(secondUuid.toUtf8()) && line.contains("\"start\":true"))
                break;
            if (line.startsWith('{'))
                older << (line.endsWith(',') ? line.chopped(1) : line);
        }
        QVERIFY2(older.size() < parsed.array().size(), newest.constData());
        // The kill may have come during one of the server's own saves (on a
        // busy machine it saves often), leaving its new file: the case is
        // made from the journal's last whole save.
        QFile::remove(unfinished);
        QVERIFY(QFile::rename(journal, unfinished));
        if (!older.isEmpty())
        {
            QFile earlier(journal);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("[\n" + older.join(",\n") + "\n]\n");
        }
        // Judged from the journal the start will read: a start kept only in
        // the server's own save that the kill cut short is gone with it.
        const QStringList withoutARow = filesBegunWithoutARow(videoBase, journal);

        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        QVERIFY(eventRow(first.filePath).final);
        const ArchiveRow kept = eventRow(second);
        QCOMPARE(kept.uuid, secondUuid);
        QVERIFY(kept.final);
        QVERIFY(!QFile::exists(journal));
        QVERIFY(!QFile::exists(unfinished));
        QCOMPARE(run.stop(SIGTERM, 30000), 0);
        const QStringList log = run.mainLogMessages();
        QVERIFY2(log.filter("was cut short by a stop of the server after its").size() == 1 &&
                     log.filter("they take the place of the journal's earlier content").size() == 1,
                 qPrintable(log.filter("journal").join("\n")));
        QVERIFY2(
            !log.filter("kept in the journal of an earlier run, was written").filter(secondUuid).isEmpty(),
            qPrintable(log.filter("journal").join("\n")));
        QCOMPARE(log.filter("damaged").size(), 0);
        rowsFromTheirFiles(log, withoutARow);
        if (QTest::currentTestFailed())
            return;
        auditArchive(audit, run);
        closeDb();
    }

    // A journal the server cannot read as a file, or one with a line of
    // millions of braces: the start neither waits on it nor takes hours
    // over it (the server listens within the generous bound), puts the
    // journal aside and says why.
    void startGoesPastAnUnreadableJournal_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("said");
        QTest::newRow("a named pipe") << "pipe"
                                      << "it is a named pipe";
        QTest::newRow("a link to a named pipe") << "link"
                                                << "it is a named pipe";
        QTest::newRow("a save cut short, a named pipe") << "new pipe"
                                                        << "it is a named pipe";
        QTest::newRow("a line of 4 MiB of braces") << "braces"
                                                   << "damaged lines are left out";
    }
    void startGoesPastAnUnreadableJournal()
    {
        QFETCH(QString, journal);
        QFETCH(QString, said);
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        QCOMPARE(run.stop(SIGTERM), 0);
        const QString folder = run.path("var/lib/vexoDMS");
        const QString path =
            folder + (journal == "new pipe" ? "/rowWrites.journal.new" : "/rowWrites.journal");
        const QString pipe = journal == "link" ? run.path("pipe") : path;
        if (journal == "braces")
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[\n" + QByteArray(4 * 1024 * 1024, '{') + "\n]\n");
        }
        else
            QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        if (journal == "link")
            QVERIFY(QFile::link(pipe, path));

        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        const bool listening = ServerRun::waitListening(port, 120000);
        if (!listening && journal != "braces")
        {
            // A start that waits for a writer of the pipe: one comes, so that
            // the server can be stopped.
            const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        QVERIFY2(listening, "the server did not listen within 120 s");
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        QCOMPARE(run.stop(SIGTERM, 30000), 0);
        const QStringList log = run.mainLogMessages().filter("rowWrites.journal");
        QVERIFY2(log.filter(said).size() == 1 && log.filter(".damaged-").size() == 1,
                 qPrintable(log.join("\n")));
        QVERIFY(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink());
        QCOMPARE(QDir(folder).entryList({"rowWrites.journal*.damaged-*"}, QDir::Files | QDir::System).size(),
                 1);
    }

    // A start on a database file the server must not use is refused, with
    // the reason on the console and in the log file, and the file stays as
    // it was. An empty file on the first run is the one that starts.
    void refusesUnusableDatabase_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty, not the first run") << "empty"
                                                  << "is empty, but this server has run before";
        QTest::newRow("empty on the first run") << "empty first run"
                                                << "";
        QTest::newRow("header overwritten") << "header"
                                            << "is damaged: SQLite says 'file is not a database'";
        QTest::newRow("a table page overwritten") << "page"
                                                  << "is damaged: SQLite says '";
        QTest::newRow("read-only") << "read-only"
                                   << "cannot be written: SQLite says 'attempt to write a readonly database'";
        QTest::newRow("read-only folder") << "read-only folder"
                                          << "The database folder '";
        QTest::newRow("locked by another process") << "locked"
                                                   << "is locked by another process: SQLite still says";
        // An earlier version's write-ahead file, open in another process:
        // SQLite refuses to turn it back at once, and the start asks again
        // for the busy time.
        QTest::newRow("write-ahead, open in another process")
            << "write-ahead held"
            << "is locked by another process: SQLite still says 'database is locked' "
               "after waiting 10 s";
    }
    void refusesUnusableDatabase()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        QCOMPARE(run.stop(SIGTERM), 0);
        const QString db = run.path("var/lib/vexoDMS/main.db");
        QVERIFY(!QFile::exists(db + "-wal"));
        {
            QFile file(db);
            QVERIFY(file.open(QIODevice::ReadWrite));
            if (fault.startsWith("empty"))
                QVERIFY(file.resize(0));
            else if (fault == "header")
                QVERIFY(file.write(QByteArray(100, 'x')) == 100);
            else if (fault == "page")
            {
                // Every page after the schema's: the tables' own pages.
                QVERIFY(file.size() > 8192);
                QVERIFY(file.seek(4096));
                QVERIFY(file.write(QByteArray(int(file.size()) - 4096, char(0x5a))) == file.size() - 4096);
            }
        }
        if (fault == "write-ahead held")
        {
            // As an earlier version left it.
            const QString turner = QUuid::createUuid().toString();
            {
                QSqlDatabase turnDb = QSqlDatabase::addDatabase("QSQLITE", turner);
                turnDb.setDatabaseName(db);
                QVERIFY(turnDb.open());
                QSqlQuery turn(turnDb);
                QVERIFY(turn.exec("PRAGMA journal_mode = WAL") && turn.next());
                QCOMPARE(turn.value(0).toString(), QString("wal"));
                turn.finish();
                turnDb.close();
            }
            QSqlDatabase::removeDatabase(turner);
        }
        if (fault == "empty first run")
            run.writeSettings({{"server/isFirstRun", true}});
        else
            QCOMPARE(run.setting("server/isFirstRun").toString(), QString("false"));
        Immutable readOnly(fault == "read-only"          ? QStringList{db}
                           : fault == "read-only folder" ? QStringList{QFileInfo(db).absolutePath()}
                                                         : QStringList());
        QVERIFY(!fault.startsWith("read-only") || readOnly.isOn());
        const QByteArray before = digestOf(db);
        const int linesBefore = run.mainLogLines().size();
        // Another process (this test) holds the write lock throughout, or has
        // the write-ahead file open. (After the digest: closing any file of
        // the database in this process would let go of its locks.)
        const QString locker = QUuid::createUuid().toString();
        if (fault == "locked" || fault == "write-ahead held")
        {
            QSqlDatabase lockDb = QSqlDatabase::addDatabase("QSQLITE", locker);
            lockDb.setDatabaseName(db);
            QVERIFY(lockDb.open());
            QSqlQuery lock(lockDb);
            QVERIFY2(lock.exec(fault == "locked" ? "BEGIN IMMEDIATE" : "SELECT COUNT(*) FROM users"),
                     qPrintable(lock.lastError().text()));
        }
        QElapsedTimer refusedAfter;
        refusedAfter.start();

        run.start();
        if (reason.isEmpty())
        {
            VERIFY_TOLD(run.waitStarted(), run.standardError());
            QCOMPARE(run.stop(SIGTERM), 0);
            QVERIFY(QFileInfo(db).size() > 0);
            return;
        }
        QCOMPARE(run.waitExit(), 1);
        if (fault == "locked" || fault == "write-ahead held")
        {
            // Refused only once the busy time has passed.
            QVERIFY2(refusedAfter.elapsed() >= 10000, qPrintable(QString::number(refusedAfter.elapsed())));
            QSqlQuery(QSqlDatabase::database(locker, false)).exec("ROLLBACK");
            QSqlDatabase::database(locker, false).close();
            QSqlDatabase::removeDatabase(locker);
        }
        const QStringList log = run.mainLogLines().mid(linesBefore);
        const QStringList refusal = log.filter(reason);
        QVERIFY2(refusal.size() == 1 && refusal.first().startsWith("C Failed to Bootstrap::init(). "),
                 qPrintable(log.join("\n")));
        QVERIFY2(fault == "read-only folder" || refusal.first().contains("init(). The database file"),
                 qPrintable(refusal.first()));
        VERIFY_TOLD(run.standardError().contains(reason), run.standardError());
        if (fault == "read-only folder")
        {
            // What is wrong, not what was tried.
            QVERIFY2(refusal.first().contains("cannot be written") &&
                         !refusal.first().contains("Failed to make"),
                     qPrintable(refusal.first()));
            QVERIFY(refusal.first().contains(QFileInfo(db).absolutePath()));
        }
        else
            QVERIFY(refusal.first().contains(db));
        qInfo("%s", qPrintable(refusal.first()));
        // Nothing was written: no tables made, no users seeded.
        readOnly.release();
        QCOMPARE(digestOf(db), before);
        QCOMPARE(run.setting("server/isFirstRun").toString(), QString("false"));
    }

    // An earlier version's write-ahead file that another program has open
    // as the server starts, and closes while the start waits for it: the
    // start goes on and turns the file back to the rollback journal.
    void startWaitsForAnOlderWriteAheadFileToBeClosed()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        QCOMPARE(run.stop(SIGTERM), 0);
        const QString db = run.path("var/lib/vexoDMS/main.db");
        const QString holder = QUuid::createUuid().toString();
        {
            QSqlDatabase held = QSqlDatabase::addDatabase("QSQLITE", holder);
            held.setDatabaseName(db);
            QVERIFY(held.open());
            QSqlQuery query(held);
            QVERIFY(query.exec("PRAGMA journal_mode = WAL") && query.next());
            QCOMPARE(query.value(0).toString(), QString("wal"));
            // A read opens the log and its index, which stay open.
            QVERIFY(query.exec("SELECT COUNT(*) FROM users") && query.next());
        }
        struct Close
        {
            const QString& name;
            ~Close()
            {
                QSqlDatabase::database(name, false).close();
                QSqlDatabase::removeDatabase(name);
            }
        } close{holder};
        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        // The start's check has the file open: it waits for this program.
        const QString canonical = QFileInfo(db).canonicalFilePath();
        const auto serverOpened = [&]
        {
            const QString fds = QString("/proc/%1/fd").arg(run.process().processId());
            for (const QString& fd :
                 QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                if (QFile::symLinkTarget(fds + "/" + fd) == canonical)
                    return true;
            return false;
        };
        TRY_VERIFY_TOLD(serverOpened(), run.logTails(20), 60000);
        QSqlDatabase::database(holder, false).close();
        VERIFY_TOLD(run.waitStarted(), run.standardError() + run.logTails(20));
        QCOMPARE(run.stop(SIGTERM), 0);
        QVERIFY(!QFile::exists(db + "-wal"));
        // The header's file format bytes: 1 for a rollback journal, 2 for write-ahead.
        QFile file(db);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray header = file.read(20);
        QCOMPARE(int(header.at(18)), 1);
        QCOMPARE(int(header.at(19)), 1);
    }
};

QTEST_GUILESS_MAIN(TestDatabaseFaults)
#include "tst_databaseFaults.moc"
