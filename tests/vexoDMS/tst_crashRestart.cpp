// The media server process killed (SIGKILL) while a recording runs, then
// started again: the recording's row was never completed. Start-up, before
// anything else runs, finishes it from its file when that holds video and
// removes it with its file otherwise; finished recordings stay, and a file
// outside the video base folder is never removed. Once with rows as the
// recording handler writes them (files without video), once with a camera
// (a video file with motion) that the server records itself. And a row
// journal whose first save a kill cut short: its rows are written at start.
#include "FreePort.h"
#include "ServerRun.h"
#include "TestMedia.h"
#include "ToldFailure.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

namespace
{
// A clip of a square moving over the picture at 25 fps, made by FFmpeg in a
// folder of its own that lives as long as the object. The test's thread.
struct SquareClip
{
    SquareClip(int width, int height, int frames) : path(media.filePath("square.mp4"))
    {
        made = PipelineTest::TestMedia::movingSquareClip(path, width, height, 25, frames, &error);
    }

    QTemporaryDir media;
    const QString path;
    QString error;
    bool made = false;
};

bool writeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(4096, 'v')) == 4096;
}
} // namespace

class TestCrashRestart : public QObject
{
    Q_OBJECT
    QString connectionName = QUuid::createUuid().toString();

    // Opens the server's SQLite file beside the server, for exec().
    bool openDatabase(const ServerRun& run)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connectionName);
        db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
        return db.open();
    }

    // Starts the server again in its folder. Start-up writes the flag last:
    // its change tells that start-up is done.
    static bool startAgain(ServerRun& run)
    {
        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        return run.waitStarted();
    }

    // Runs statements on the server's SQLite file beside the server.
    QSqlQuery exec(const QString& sql, const QVariantMap& values = {})
    {
        QSqlQuery query(QSqlDatabase::database(connectionName));
        query.prepare(sql);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            query.bindValue(it.key(), it.value());
        [&] { QVERIFY2(query.exec(), qPrintable(query.lastError().text() + " " + sql)); }();
        return query;
    }

    void addRow(qlonglong device, const QString& uuid, const QString& filePath, bool final)
    {
        exec("INSERT INTO archive (rstIDDevice, rstIdOwner, type, archiveUuid, dtStart, xOffset, filePath, "
             "final) "
             "VALUES (:d, 2, 2, :u, :t, 0, :f, :final)",
             {{":d", device},
              {":u", uuid},
              {":t", QDateTime::currentMSecsSinceEpoch()},
              {":f", filePath},
              {":final", final}});
    }

    QStringList uuids()
    {
        QSqlQuery q = exec("SELECT archiveUuid FROM archive WHERE id > 1 ORDER BY archiveUuid");
        QStringList result;
        while (q.next())
            result << q.value(0).toString();
        return result;
    }

    void closeDatabase()
    {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }

private slots:
    void killedDuringRecordingRestartsConsistent()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());

        QVERIFY(openDatabase(run));
        QSqlQuery device = exec("SELECT MIN(id) FROM device WHERE id > 1");
        QVERIFY(device.next());
        const qlonglong deviceId = device.value(0).toLongLong();
        device.finish(); // an open statement would keep this connection's view of the file
        QVERIFY(deviceId > 1);

        // What the recording handler has written while the recordings run.
        const QString base = run.path("VideoArchive");
        const QString date = QDateTime::currentDateTimeUtc().toString("yyyy_MM_dd");
        const QString running = base + "/events/" + date + "/{running}.flv";
        const QString finished = base + "/events/" + date + "/{finished}.flv";
        const QString outside = run.path("elsewhere/{outside}.flv");
        for (const QString& file : {running, finished, outside})
            QVERIFY(writeFile(file));
        addRow(deviceId, "{running}", running, false);
        addRow(deviceId, "{finished}", finished, true);
        addRow(deviceId, "{outside}", outside, false);
        exec("INSERT INTO deviceRecState (rstIDDevice, rstIdOwner, recState, dtRecStarted) VALUES (:d, 2, "
             "'recording', 1)",
             {{":d", deviceId}});

        QCOMPARE(run.stop(SIGKILL), -2);

        VERIFY_TOLD(startAgain(run), run.standardError());
        QVERIFY(ServerRun::waitListening(port));
        QCOMPARE(uuids(), QStringList{"{finished}"});
        QVERIFY(!QFile::exists(running));
        QVERIFY(QFile::exists(finished));
        QVERIFY(QFile::exists(outside)); // only its row goes
        QSqlQuery states = exec("SELECT COUNT(*) FROM deviceRecState WHERE id > 1");
        QVERIFY(states.next());
        QCOMPARE(states.value(0).toInt(), 0);
        QCOMPARE(run.stop(SIGTERM), 0);
        QVERIFY(run.mainLogMessages().contains("Restrimer inited successfully"));
        states.finish();
        closeDatabase();
    }

    // A camera row whose pipeline start-up makes: its event recording runs
    // when the server is killed.
    void killedWhileItsCameraRecords()
    {
        const SquareClip clip(640, 360, 60);
        QVERIFY2(clip.made, qPrintable(clip.error));

        ServerRun run;
        QVERIFY(run.valid());
        VERIFY_TOLD(run.startQuietOn(freeTcpPort()), run.standardError());
        QVERIFY(openDatabase(run));
        // A video file camera: a kind the seeded rows do not hold.
        exec("INSERT INTO deviceType (code, name) VALUES (4, 'Video file')");
        QSqlQuery type = exec("SELECT id FROM deviceType WHERE code = 4");
        QVERIFY(type.next());
        const qlonglong fileType = type.value(0).toLongLong();
        type.finish();
        exec("INSERT INTO device (deviceName, rstIdDeviceType, rstIdOwner, source, enabled, isDetectMotion) "
             "VALUES ('square', :t, 2, :s, :on, :on)",
             {{":t", fileType}, {":s", clip.path}, {":on", true}});
        QCOMPARE(run.stop(SIGTERM), 0);

        // Started with the camera: its pipeline records the moving square.
        VERIFY_TOLD(startAgain(run), run.standardError());
        QString uuid;
        QString file;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]()
            {
                QSqlQuery q = exec("SELECT archiveUuid, filePath FROM archive WHERE type = 2 AND final = :f",
                                   {{":f", false}});
                if (!q.next())
                    return false;
                uuid = q.value(0).toString();
                file = q.value(1).toString();
                return true;
            }(),
            60000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 30000);
        // Its row follows the buffered video reaching the file.
        QVERIFY(QFileInfo(file).size() > 1024);
        QCOMPARE(run.stop(SIGKILL), -2);
        QVERIFY(QFile::exists(file));

        VERIFY_TOLD(startAgain(run), run.standardError());
        // The recording holds video: it is kept, finished from its file.
        QSqlQuery left = exec("SELECT final, duration FROM archive WHERE archiveUuid = :u", {{":u", uuid}});
        QVERIFY(left.next());
        QVERIFY(left.value(0).toBool());
        QVERIFY2(left.value(1).toLongLong() > 0, qPrintable(left.value(1).toString()));
        left.finish();
        QVERIFY(QFile::exists(file));
        QCOMPARE(run.stop(SIGTERM), 0);
        closeDatabase();
    }

    // The first save of the row journal cut short by a kill after its new
    // file was written whole (no journal yet, only its ".new"): the next
    // start takes it as the journal, and its row is written, finished from
    // its file.
    void firstJournalSaveCutShortIsReplayedAtStart()
    {
        const SquareClip clip(320, 240, 50);
        QVERIFY2(clip.made, qPrintable(clip.error));
        ServerRun run;
        QVERIFY(run.valid());
        VERIFY_TOLD(run.startQuietOn(freeTcpPort()), run.standardError());
        QCOMPARE(run.stop(SIGTERM), 0);
        QVERIFY(openDatabase(run));
        // The camera whose pipeline wrote the journal's recording.
        exec("UPDATE device SET ctxProducerKey = '{journalKey}', enabled = 1 WHERE id = 2");
        const QString date = QDateTime::currentDateTimeUtc().toString("yyyy_MM_dd");
        const QString file = run.path("VideoArchive/tmlpsLong/" + date + "/{cut}.flv");
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()) && QFile::copy(clip.path, file));
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 60000;
        const QJsonObject entry{{"dto", QJsonObject{{"archiveUuid", "{cut}"},
                                                    {"ctxProducerKey", "{journalKey}"},
                                                    {"dtStart", double(start)},
                                                    {"xOffset", 0},
                                                    {"filePath", file}}},
                                {"type", 3},
                                {"start", true},
                                {"detected", false}};
        const QString journal = run.path("var/lib/vexoDMS/rowWrites.journal");
        QVERIFY(!QFile::exists(journal));
        {
            QFile unfinished(journal + ".new");
            const QByteArray text = "[\n" + QJsonDocument(entry).toJson(QJsonDocument::Compact) + "\n]\n";
            QVERIFY(unfinished.open(QIODevice::WriteOnly) && unfinished.write(text) == text.size());
        }

        VERIFY_TOLD(startAgain(run), run.standardError());
        QSqlQuery row = exec("SELECT final, duration FROM archive WHERE archiveUuid = '{cut}'");
        VERIFY_TOLD(row.next(), run.logTails(20));
        QVERIFY(row.value(0).toBool());
        QVERIFY2(row.value(1).toLongLong() > 0, qPrintable(row.value(1).toString()));
        row.finish();
        QVERIFY(QFile::exists(file));
        QCOMPARE(run.stop(SIGTERM), 0);
        closeDatabase();
    }

    void cleanupTestCase() { closeDatabase(); }
};

QTEST_GUILESS_MAIN(TestCrashRestart)
#include "tst_crashRestart.moc"
