// The whole media server as a process, laid out as scripts/run.sh lays out
// its run folder: a first start in an empty folder, then a start with two
// cameras on RTSP test servers (one detecting motion, both recording the
// continuous timelapse). It logs every start-up line in order, runs the
// pipelines, writes archive rows and serves live video on request; SIGTERM
// during an event recording ends it in order with exit code 0, every archive
// row final with its file present and playable, every camera's recording
// state "recorded" and no error line logged at the stop; the next start
// keeps every row (none is left for the clean-up of unfinished recordings).
#include "FreePort.h"
#include "RtspTestServer.h"
#include "ServerRun.h"
#include "StartupSteps.h"
#include "TestMedia.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QUuid>
#include <QtTest>

using PipelineTest::RtspTestServer;
using PipelineTest::TestMedia;
using VexoCore::DTO;

namespace
{
// What scripts/run.sh adds beside bin/: the detector folders with the
// packaged models linked in (absent packages leave them empty).
void layOutLikeRunScript(const ServerRun& run)
{
    const QString detectors = run.path("lib/3rdparty/detectors");
    QDir().mkpath(detectors + "/dlib");
    const QString landmarks = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
    if (QFile::exists(landmarks))
        QFile::link(landmarks, detectors + "/dlib/shape_predictor_68_face_landmarks.dat");
    const QString cascade = "/usr/share/opencv4/haarcascades/haarcascade_russian_plate_number.xml";
    for (const char* folder : {"OpenCvCascad", "tensorflow"})
    {
        QDir().mkpath(detectors + "/" + folder);
        if (QFile::exists(cascade))
            QFile::link(cascade, detectors + "/" + folder + "/haarcascade_russian_plate_number.xml");
    }
}

struct ArchiveRow
{
    QString uuid;
    int type = 0;
    bool final = false;
    QString filePath;
    qint64 duration = 0;
};

} // namespace

class TestWholeServer : public QObject
{
    Q_OBJECT
    const QString connection = QUuid::createUuid().toString();

    QSqlQuery exec(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(connection));
        if (!q.exec(sql))
            qWarning() << sql << q.lastError().text();
        return q;
    }
    QVariant scalar(const QString& sql)
    {
        QSqlQuery q = exec(sql);
        const QVariant value = q.next() ? q.value(0) : QVariant();
        q.finish();
        return value;
    }
    QList<ArchiveRow> archiveRows()
    {
        QList<ArchiveRow> rows;
        QSqlQuery q = exec("SELECT archiveUuid, type, final, filePath, duration FROM archive WHERE id > 1 "
                           "ORDER BY archiveUuid, type");
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toInt(), q.value(2).toBool(),
                         q.value(3).toString(), q.value(4).toLongLong()});
        return rows;
    }
    static QStringList keysOf(const QList<ArchiveRow>& rows)
    {
        QStringList keys;
        for (const ArchiveRow& row : rows)
            keys << QString("%1/%2").arg(row.uuid).arg(row.type);
        return keys;
    }

private slots:
    void startServeStopInOrderAndRestart()
    {
        ServerRun run;
        QVERIFY(run.valid());
        layOutLikeRunScript(run);
        const quint16 port = freeTcpPort();

        // The first start, in an empty run folder.
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        QVERIFY(ServerRun::waitListening(port));
        QCOMPARE(run.stop(SIGTERM), 0);
        QString missing;
        QVERIFY2(containsInOrder(run.mainLogMessages(), startupLines(), &missing), qPrintable(missing));
        const int firstRunLines = run.mainLogMessages().size();

        // Two cameras of the administrator on two RTSP test servers: "door"
        // (moving ball, motion detection on) and "yard" (no analytics); the
        // continuous timelapse on.
        RtspTestServer door, yard;
        RtspTestServer::Options options = RtspTestServer::Options::small();
        QVERIFY2(door.start(options), qPrintable(door.errorText()));
        // Noise keeps the timelapse segment big enough to be kept.
        options.width = 1280;
        options.height = 720;
        options.kbps = 8000;
        options.audio = false;
        options.pattern = "snow";
        QVERIFY2(yard.start(options), qPrintable(yard.errorText()));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
            db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
            QVERIFY(db.open());
        }
        exec(QString("UPDATE device SET source = '%1', deviceName = 'door', enabled = 1, isDetectMotion = 1 "
                     "WHERE id = 2")
                 .arg(door.url()));
        exec(QString("UPDATE device SET source = '%1', deviceName = 'yard', enabled = 1, isDetectMotion = 0 "
                     "WHERE id = 3")
                 .arg(yard.url()));
        exec("INSERT INTO plugin (device_id) SELECT id FROM device WHERE id IN (2, 3) AND id NOT IN "
             "(SELECT device_id FROM plugin)");
        exec("UPDATE storageSettings SET isContinuouslyRecordTmlps = 1");
        QCOMPARE(scalar("SELECT COUNT(*) FROM device WHERE enabled AND id > 1").toInt(), 2);

        run.writeSettings({{"server/isFirstRun", true}}); // so that waitStarted waits for this start
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        QVERIFY(ServerRun::waitListening(port));

        // Pipelines run: each camera has its own, and the archive fills.
        const QString doorKey = scalar("SELECT ctxProducerKey FROM device WHERE id = 2").toString();
        const QString yardKey = scalar("SELECT ctxProducerKey FROM device WHERE id = 3").toString();
        QVERIFY(!doorKey.isEmpty() && !yardKey.isEmpty() && doorKey != yardKey);
        QTRY_VERIFY_WITH_TIMEOUT(
            scalar("SELECT COUNT(*) FROM archive WHERE type = 3 AND final = 0").toInt() == 2, 60000);

        // Live video on request, over a direct connection.
        WireTestClient admin;
        QVERIFY(admin.signIn(port, "admin"));
        const quint16 rtpPort = freeUdpPortPair();
        const DTO live =
            admin.ask("device_trGetSDP",
                      DTO{{"idDevice", 3}, {"rtpVideoPort", rtpPort}, {"rtcpVideoPort", rtpPort + 1}});
        QVERIFY2(live.value("RES") == QJsonValue(true), live.data().constData());
        QString errors;
        const int frames =
            TestMedia::playedFrames(live.value("sdpContent").toString(), run.path("live.sdp"), 4, &errors);
        QVERIFY2(frames >= 10, qPrintable(QString("%1 frames: %2").arg(frames).arg(errors)));

        // An event recording of "door" runs (the ball moves all the time).
        QTRY_VERIFY_WITH_TIMEOUT(
            scalar("SELECT COUNT(*) FROM archive WHERE type = 2 AND final = 0").toInt() == 1, 60000);
        // Its file holds more than a second of video before the stop.
        const QString eventFile =
            scalar("SELECT filePath FROM archive WHERE type = 2 AND final = 0").toString();
        QTRY_VERIFY_WITH_TIMEOUT(TestMedia::frames(eventFile, 0, 26).size() > 25, 60000);

        // SIGTERM during the event: an orderly stop within the bound, exit 0.
        QElapsedTimer stopTime;
        stopTime.start();
        QCOMPARE(run.stop(SIGTERM, 30000), 0);
        qInfo("Stop took %lld ms", stopTime.elapsed());
        // The log is complete once the process has ended.
        const QStringList log = run.mainLogMessages().mid(firstRunLines);
        QVERIFY2(containsInOrder(log, startupLines(), &missing), qPrintable(missing));
        QVERIFY(log.contains("Stop requested: SIGTERM"));
        QCOMPARE(log.filter(QRegularExpression("did not stop within|still runs at the stop")).size(), 0);
        // The stop logs no error: every recording it ends is written and
        // told to its owner without one.
        const QStringList lines = run.mainLogLines().mid(firstRunLines);
        const int stopAt = lines.indexOf("I Stop requested: SIGTERM");
        QVERIFY(stopAt >= 0);
        const QStringList stopErrors = lines.mid(stopAt).filter(QRegularExpression("^[EC] "));
        QVERIFY2(stopErrors.isEmpty(), qPrintable(stopErrors.join("\n")));
        // Nor does the run before it: analytics that are off need no model,
        // and a camera without sound is no error.
        const QStringList runErrors = lines.mid(0, stopAt).filter(QRegularExpression("^[EC] "));
        QVERIFY2(runErrors.isEmpty(), qPrintable(runErrors.join("\n")));
        // The camera without sound says so once, as a plain line.
        QCOMPARE(lines.mid(0, stopAt)
                     .filter(QString("I The camera has no audio stream, ctxProducerKey: '%1'").arg(yardKey))
                     .size(),
                 1);
        // Every camera that was recording an event is "recorded" again.
        QCOMPARE(scalar("SELECT COUNT(*) FROM deviceRecState WHERE rstIDDevice = 2").toInt(), 1);
        QCOMPARE(scalar("SELECT COUNT(*) FROM deviceRecState WHERE recState <> 'recorded'").toInt(), 0);

        // Every row final, with its file present and playable.
        const QList<ArchiveRow> stopped = archiveRows();
        QVERIFY(!stopped.isEmpty());
        int events = 0;
        for (const ArchiveRow& row : stopped)
        {
            const QString what = QString("type %1 %2").arg(row.type).arg(row.filePath);
            QVERIFY2(row.final, qPrintable(what));
            QVERIFY2(QFileInfo(row.filePath).isFile(), qPrintable(what));
            // Playable: a duration, and its video decodes from the first frame,
            // a key frame (a timelapse plays 30 times faster than it records).
            const QJsonObject probe = TestMedia::probe(row.filePath);
            QVERIFY2(probe.value("format").toObject().value("duration").toString().toDouble() > 0,
                     qPrintable(what));
            const QJsonArray frames = TestMedia::frames(row.filePath, 0);
            QVERIFY2(!frames.isEmpty() && frames.first().toObject().value("key_frame").toInt() == 1,
                     qPrintable(what));
            if (row.type == 2)
                QVERIFY2(frames.size() > 25, qPrintable(what));
            events += row.type == 2 ? 1 : 0;
            qInfo("row type %d, %lld ms, %s", row.type, row.duration, qPrintable(row.filePath));
        }
        QVERIFY(events >= 1);

        // The next start keeps every row: none was left unfinished.
        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        const QStringList before = keysOf(stopped);
        QStringList after = keysOf(archiveRows());
        // Rows of the new start's recordings are not the question here.
        after.erase(std::remove_if(after.begin(), after.end(),
                                   [&before](const QString& key) { return !before.contains(key); }),
                    after.end());
        QCOMPARE(after, before);
        for (const ArchiveRow& row : stopped)
            QVERIFY2(QFileInfo(row.filePath).isFile(), qPrintable(row.filePath));
        QCOMPARE(run.stop(SIGTERM, 30000), 0);

        QSqlDatabase::database(connection).close();
        QSqlDatabase::removeDatabase(connection);
    }

    // Background work running when SIGTERM comes: a camera search whose
    // helper program never ends by itself and a camera source test whose
    // camera never answers. The helper is ended, the jobs are waited for
    // within the stop's bound, and the exit code is 0.
    void stopEndsRunningSearchesAndJobs()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const QString helperDir = run.path("lib/3rdparty/onvif");
        QVERIFY(QDir().mkpath(helperDir));
        QVERIFY(QFile::copy(QString(CORVANE_SOURCE_DIR) + "/tests/vexoDMS/support/fake_tessary.py",
                            helperDir + "/tessary"));
        QFile::setPermissions(helperDir + "/tessary", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        {
            QFile scenario(helperDir + "/tessary.scenario.json");
            QVERIFY(scenario.open(QIODevice::WriteOnly));
            scenario.write(R"({"scanHang": true})");
        }
        const auto helperLog = [&helperDir]
        {
            QFile file(helperDir + "/tessary.log");
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QTcpServer silentCamera; // accepts, never answers
        QVERIFY(silentCamera.listen(QHostAddress::LocalHost, 0));

        const quint16 port = freeTcpPort();
        VERIFY_TOLD(run.startQuietOn(port), run.standardError());
        WireTestClient admin;
        QVERIFY(admin.signIn(port, "admin"));
        const DTO search =
            admin.ask("searchDevices_trSearch",
                      DTO{{"searchUuid", QUuid::createUuid().toString()}, {"command", "begin"}});
        QVERIFY2(search.value("RES") == QJsonValue(true), search.data().constData());
        QTRY_VERIFY_WITH_TIMEOUT(helperLog().contains("\"run\""), 15000);
        const DTO test = admin.ask(
            "device_trTest", DTO{{"values", QJsonObject{{"source", QString("rtsp://127.0.0.1:%1/live")
                                                                       .arg(silentCamera.serverPort())}}}});
        QVERIFY2(test.value("RES") == QJsonValue(true), test.data().constData());
        QVERIFY2(silentCamera.waitForNewConnection(10000), qPrintable(run.mainLogMessages().join("\n")));

        QCOMPARE(run.stop(SIGTERM, 30000), 0);
        QVERIFY2(helperLog().contains("terminated"), qPrintable(helperLog()));
        const QStringList log = run.mainLogMessages();
        QVERIFY(log.contains("camera search stopped"));
        QVERIFY(log.contains("job threads stopped"));
        QCOMPARE(log.filter(QRegularExpression("did not stop within|still runs at the stop")).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWholeServer)
#include "tst_wholeServer.moc"
