// Cameras and their pipelines through the real server over loopback: two
// users create, change and remove their own cameras (video files and a test
// RTSP camera), other users' cameras are refused with the device and plugin
// codes, a source must suit its type, and after every step the enabled rows
// and the pipeline manager's table agree: each enabled camera holds the key
// of a running pipeline and no pipeline runs without one. Cameras of one
// RTSP source share a pipeline, which runs the union of their analytics,
// also after a restart of the pipelines by start-up's own routines. Motion
// switched on for a moving picture records an event file.
#include "RtspTestServer.h"
#include "ServerHarness.h"
#include "TestMedia.h"
#include "TinyModels.h"

#include "vexoServerController/controller/ArchiveController.h"
#include "vexoServerController/controller/DeviceController.h"
#include "vexoServerController/controller/DeviceRecStateController.h"
#include "vexoServerController/controller/PluginController.h"

#include "vexoCore/singleton/SpSingleton.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/CvMatStreamProducer.h"
#include "vexoRestreamer/producers/MotionDetectionProducer.h"
#include "vexoRestreamer/producers/TimelapseProducer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#ifndef CORVANE_DEVICES_DRIVER
#define CORVANE_DEVICES_DRIVER "QSQLITE"
#endif

using PipelineTest::RtspTestServer;
using PipelineTest::TestMedia;
using VexoCore::DTO;
using VexoStreamer::ContextProducerManager;

namespace
{
constexpr int RtspCamera = 2;
constexpr int UsbCamera = 3;
constexpr int VideoFile = 4;
constexpr int Screen = 5;
constexpr int PipelineGoneMs = 15000; // a shut-down pipeline is erased about 2 s later
} // namespace

class TestDevicePipelines : public QObject
{
    Q_OBJECT
    QTemporaryDir models;
    QString oldDir;
    std::unique_ptr<ServerHarness> harness;
    std::unique_ptr<WireTestClient> user1;
    std::unique_ptr<WireTestClient> user2;
    // The server machine's files and screen are the administrator's: a
    // user's camera of them is one the administrator made and gave to the
    // user (as the administrator's sync does), and its source is changed by
    // the administrator.
    std::unique_ptr<WireTestClient> admin;
    QHash<const WireTestClient*, QString> signs;
    QList<qint64> adminMade; // the administrator's cameras a test made
    RtspTestServer rtsp;
    QString clipA, clipB, movingClip;

    ContextProducerManager* manager() { return SpSingleton<ContextProducerManager>::handle().data(); }

    QVariant scalar(const QString& sql, const QMap<QString, QVariant>& params = {})
    {
        QSqlQuery q = harness->db()->execSelect(sql, params);
        return q.next() ? q.value(0) : QVariant();
    }
    int typeId(int code)
    {
        return scalar("SELECT id FROM deviceType WHERE code = :c", {{":c", code}}).toInt();
    }
    int deviceCount() { return scalar("SELECT count(*) FROM device").toInt(); }
    QString keyOf(qint64 id)
    {
        return scalar("SELECT ctxProducerKey FROM device WHERE id = :id", {{":id", id}}).toString();
    }
    bool running(qint64 id)
    {
        const QString key = keyOf(id);
        return !key.isEmpty() && manager()->contains(key);
    }

    // One request and its answer.
    DTO ask(WireTestClient& client, const QString& fn, DTO body = DTO()) { return client.ask(fn, body); }
    DTO create(WireTestClient& client, int code, const QString& source, QJsonObject more = {})
    {
        more.insert("deviceName", source.section('/', -1));
        more.insert("rstIdDeviceType", typeId(code));
        more.insert("source", source);
        if (&client == admin.get())
        {
            const DTO answer = ask(client, "device_trCreate", DTO{{"values", more}});
            if (answer.value("RES").toBool())
                adminMade << idOf(answer);
            return answer;
        }
        if (code != VideoFile && code != Screen)
            return ask(client, "device_trCreate", DTO{{"values", more}});
        // Made off by the administrator, given to the user, and switched on
        // by the user, so that its pipeline is the user's request.
        const bool enabled = more.value("enabled").toBool(true);
        more.insert("enabled", false);
        DTO answer = ask(*admin, "device_trCreate", DTO{{"values", more}});
        if (!answer.value("RES").toBool())
            return answer;
        const qint64 id = idOf(answer);
        harness->db()->execUpdate(
            "UPDATE device SET rstIdOwner = (SELECT id FROM users WHERE sign = :sign) WHERE id = :id",
            {{":sign", signs.value(&client)}, {":id", id}});
        if (enabled)
        {
            const DTO enabling = update(client, id, {{"enabled", true}});
            if (!enabling.value("RES").toBool())
                return enabling;
        }
        return answer;
    }
    static qint64 idOf(const DTO& answer)
    {
        return answer.value("entry").toObject().value("id").toVariant().toLongLong();
    }
    DTO update(WireTestClient& client, qint64 id, QJsonObject values)
    {
        values.insert("id", id);
        return ask(client, "device_trUpdate", DTO{{"values", values}});
    }
    DTO remove(WireTestClient& client, qint64 id)
    {
        return ask(client, "device_trRemove", DTO{{"values", QJsonObject{{"id", id}}}});
    }

    // The enabled rows' keys and the manager's pipelines are the same set,
    // once shut-down pipelines have been erased.
    QSet<QString> enabledKeys()
    {
        QSet<QString> keys;
        QSqlQuery q = harness->db()->execSelect(
            "SELECT ctxProducerKey FROM device WHERE id > 1 AND enabled = :on", {{":on", true}});
        while (q.next())
            keys << q.value(0).toString();
        return keys;
    }
    QSet<QString> pipelineKeys()
    {
        const QStringList keys = manager()->keys();
        return QSet<QString>(keys.begin(), keys.end());
    }
    bool rowsAndPipelinesAgree()
    {
        QDeadlineTimer deadline(PipelineGoneMs);
        while (!deadline.hasExpired())
        {
            const QSet<QString> rows = enabledKeys();
            if (!rows.contains(QString()) && rows == pipelineKeys() && manager()->pendingCount() == 0)
                return true;
            QTest::qWait(50);
        }
        qWarning() << "rows" << enabledKeys() << "pipelines" << pipelineKeys();
        return false;
    }

    // Waits until the motion stage has handled what was queued to it so far.
    static bool motionRuns(const std::shared_ptr<VexoStreamer::ContextProducer>& pipeline)
    {
        if (!pipeline)
            return false;
        auto stage = pipeline->motionDetectionProducer();
        if (stage->isRunning())
            QMetaObject::invokeMethod(
                stage.data(), [] {}, Qt::BlockingQueuedConnection);
        return stage->isDetecting();
    }
    static int motionAreaPercent(const std::shared_ptr<VexoStreamer::ContextProducer>& pipeline)
    {
        if (!pipeline || !pipeline->motionDetectionProducer()->isRunning())
            return -1;
        auto stage = pipeline->motionDetectionProducer();
        int value = -1;
        QMetaObject::invokeMethod(
            stage.data(), [&] { value = stage->motionAreaPercent(); }, Qt::BlockingQueuedConnection);
        return value;
    }
    // Every value of the object is the row's (flags compared as booleans).
    bool stored(qint64 id, const QJsonObject& values)
    {
        for (auto it = values.begin(); it != values.end(); ++it)
        {
            const QVariant value =
                scalar(QString("SELECT %1 FROM device WHERE id = :id").arg(it.key()), {{":id", id}});
            const bool same = it.value().isBool() ? value.toBool() == it.value().toBool()
                                                  : value.toString() == it.value().toString();
            if (!same)
                return false;
        }
        return true;
    }
    std::shared_ptr<VexoStreamer::ContextProducer> pipelineOf(qint64 id)
    {
        return manager()->producerByKey(keyOf(id).toStdString());
    }

    void removeAllOf(WireTestClient& client, const QString& sign)
    {
        QSqlQuery q = harness->db()->execSelect(
            "SELECT d.id FROM device d JOIN users u ON u.id = d.rstIdOwner WHERE u.sign = :s",
            {{":s", sign}});
        QList<qint64> ids;
        while (q.next())
            ids << q.value(0).toLongLong();
        for (qint64 id : ids)
            QCOMPARE(remove(client, id).value("RES").toBool(), true);
    }

private slots:
    void initTestCase()
    {
        const QString driver = CORVANE_DEVICES_DRIVER;
        if (driver == "QPSQL" && qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("PGHOST is not set: the PostgreSQL run is skipped");
        // The object network the objects stage, and the stages after it,
        // need to run (a small one that finds nothing): their switches are
        // stored as sent. The stages find it from the program's folder.
        QVERIFY(models.isValid());
        QString modelError;
        QVERIFY2(AnalyticsTest::TinyModels::writeSsd(models.filePath("lib/3rdparty/detectors/MobileNetSSD"),
                                                     {{5, 0.1f, 0.0f, 0.0f, 1.0f, 1.0f}}, std::nullopt,
                                                     &modelError),
                 qPrintable(modelError));
        QVERIFY(QDir(models.path()).mkpath("bin"));
        oldDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(models.filePath("bin")));
        harness = std::make_unique<ServerHarness>();
        QString why;
        QVERIFY2(harness->start(&why, driver), qPrintable(why));
        // The seeded device types have no video file.
        if (typeId(VideoFile) == 0)
            harness->db()->execUpdate("INSERT INTO deviceType (code, name) VALUES (:code, 'Video file')",
                                      {{":code", VideoFile}});
        QVERIFY(typeId(VideoFile) > 1);
        user1 = std::make_unique<WireTestClient>();
        user2 = std::make_unique<WireTestClient>();
        QVERIFY(harness->signIn(*user1, "user1"));
        QVERIFY(harness->signIn(*user2, "user2"));
        admin = std::make_unique<WireTestClient>();
        QVERIFY(harness->signIn(*admin, "admin"));
        signs = {{user1.get(), "user1"}, {user2.get(), "user2"}};

        // Clips outside the server's folders.
        const QString clips = harness->app().root() + "/clips";
        QVERIFY(QDir().mkpath(clips));
        clipA = clips + "/a.mp4";
        clipB = clips + "/b.mp4";
        movingClip = clips + "/square.mp4";
        QString error;
        QVERIFY2(TestMedia::h264Clip(clipA, 320, 240, 10, 30, false, &error), qPrintable(error));
        QVERIFY2(QFile::copy(clipA, clipB), "copy");
        QVERIFY2(TestMedia::movingSquareClip(movingClip, 640, 360, 25, 30, &error), qPrintable(error));
        RtspTestServer::Options options;
        options.width = 320;
        options.height = 240;
        options.fps = 10;
        options.audio = false;
        QVERIFY2(rtsp.start(options), qPrintable(rtsp.errorText()));
        // The seeded example cameras run from start-up on.
        QVERIFY(rowsAndPipelinesAgree());
    }
    void cleanup()
    {
        if (!harness)
            return;
        removeAllOf(*user1, "user1");
        removeAllOf(*user2, "user2");
        for (const qint64 id : adminMade)
            if (scalar("SELECT count(*) FROM device WHERE id = :id", {{":id", id}}).toInt() > 0)
                QCOMPARE(remove(*admin, id).value("RES").toBool(), true);
        adminMade.clear();
        QVERIFY(rowsAndPipelinesAgree());
    }
    void cleanupTestCase()
    {
        user1.reset();
        user2.reset();
        admin.reset();
        harness.reset();
        rtsp.stop();
        if (!oldDir.isEmpty())
            QDir::setCurrent(oldDir);
    }

    void usersActOnlyOnTheirOwnCameras()
    {
        const int before = deviceCount();
        // The pipeline and live-sender keys are the server's, whatever a client sends.
        DTO answer = create(
            *user1, VideoFile, clipA,
            {{"ctxProducerKey", "{forged}"}, {"rtpSenderConsumerKey", "{forged-sender}"}, {"rstIdOwner", 4}});
        QCOMPARE(answer.value("RES").toBool(), true);
        const qint64 id = idOf(answer);
        QVERIFY(keyOf(id) != "{forged}");
        QVERIFY(running(id));
        QVERIFY(scalar("SELECT rtpSenderConsumerKey FROM device WHERE id = :id", {{":id", id}})
                    .toString()
                    .isEmpty());
        QCOMPARE(scalar("SELECT rstIdOwner FROM device WHERE id = :id", {{":id", id}}).toInt(), 3);
        QCOMPARE(deviceCount(), before + 1);

        // Its analytics settings row, with the defaults.
        QSqlQuery plugin = harness->db()->execSelect(
            "SELECT id, movement_roi, movement_sens FROM plugin WHERE device_id = :id", {{":id", id}});
        QVERIFY(plugin.next());
        const qint64 pluginId = plugin.value(0).toLongLong();
        QCOMPARE(plugin.value(1).toString(), QString("0.0:0.0 1.0:0.0 1.0:1.0 0.0:1.0"));
        QCOMPARE(plugin.value(2).toInt(), 97);
        QVERIFY(!plugin.next());
        QTRY_COMPARE_WITH_TIMEOUT(motionAreaPercent(pipelineOf(id)), 3, 10000);

        // Another user: refused, nothing changes.
        struct Refusal
        {
            QString fn;
            DTO body;
            int code;
        };
        const QList<Refusal> refusals{
            {"device_trInfo", DTO{{"values", QJsonObject{{"id", id}}}}, 5},
            {"device_trUpdate", DTO{{"values", QJsonObject{{"id", id}, {"enabled", false}}}}, 14001},
            {"device_trRemove", DTO{{"values", QJsonObject{{"id", id}}}}, 5},
            {"plugin_trInfo", DTO{{"device_id", id}}, 5},
            {"plugin_trUpdate",
             DTO{{"values", QJsonObject{{"id", pluginId}, {"device_id", id}, {"movement_sens", 10}}}}, 5},
            {"plugin_trCreate", DTO{{"values", QJsonObject{{"device_id", id}, {"movement_sens", 10}}}}, 5},
            {"plugin_trRemove", DTO{{"values", QJsonObject{{"id", pluginId}}}}, 5},
        };
        for (const Refusal& refusal : refusals)
        {
            const DTO refused = ask(*user2, refusal.fn, refusal.body);
            QVERIFY2(refused.value("RES") == QJsonValue(false), qPrintable(refusal.fn));
            QCOMPARE(refused.value("ERRCODE").toInt(), refusal.code);
        }
        QVERIFY(running(id));
        QCOMPARE(scalar("SELECT movement_sens FROM plugin WHERE id = :id", {{":id", pluginId}}).toInt(), 97);
        QCOMPARE(scalar("SELECT count(*) FROM plugin WHERE device_id = :id", {{":id", id}}).toInt(), 1);
        // A user's own plugin row of another device cannot be aimed at this one.
        const qint64 own = idOf(create(*user2, VideoFile, clipB));
        const qint64 ownPlugin =
            scalar("SELECT id FROM plugin WHERE device_id = :id", {{":id", own}}).toLongLong();
        DTO aimed =
            ask(*user2, "plugin_trUpdate",
                DTO{{"values", QJsonObject{{"id", ownPlugin}, {"device_id", id}, {"movement_sens", 10}}}});
        QCOMPARE(aimed.value("ERRCODE").toInt(), 5);

        // The owner reads and changes its settings: the area must be four
        // numeric points; what a request lacks keeps its stored value.
        answer = ask(*user1, "plugin_trInfo", DTO{{"device_id", id}});
        QCOMPARE(answer.value("RES").toBool(), true);
        QCOMPARE(answer.value("entry").toObject().value("movement_sens").toInt(), 97);
        for (const QString& bad : {"0:0 1:0 1:1", "0:0 1:0 1:1 0:1 0:0", "a:b 1:0 1:1 0:1",
                                   "0:0  1:0 1:1 0:1", "0:0 1:0 1:1 0", ""})
        {
            answer = ask(
                *user1, "plugin_trUpdate",
                DTO{{"values", QJsonObject{{"id", pluginId}, {"movement_roi", bad}, {"movement_sens", 5}}}});
            QVERIFY2(answer.value("ERRCODE").toInt() == 4000, qPrintable(bad));
        }
        QCOMPARE(scalar("SELECT movement_sens FROM plugin WHERE id = :id", {{":id", pluginId}}).toInt(), 97);
        answer = ask(
            *user1, "plugin_trUpdate",
            DTO{{"values",
                 QJsonObject{{"id", pluginId}, {"movement_roi", "0:0 1:0 1:1 0:1"}, {"movement_sens", 60}}}});
        QCOMPARE(answer.value("RES").toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(motionAreaPercent(pipelineOf(id)), 40, 10000);
        answer = ask(*user1, "plugin_trUpdate",
                     DTO{{"values", QJsonObject{{"id", pluginId}, {"movement_roi", "0.25:0 1:0 1:1 0:1"}}}});
        QCOMPARE(answer.value("RES").toBool(), true);
        QCOMPARE(scalar("SELECT movement_sens FROM plugin WHERE id = :id", {{":id", pluginId}}).toInt(), 60);
        QCOMPARE(scalar("SELECT movement_roi FROM plugin WHERE id = :id", {{":id", pluginId}}).toString(),
                 QString("0.25:0 1:0 1:1 0:1"));
        QCOMPARE(motionAreaPercent(pipelineOf(id)), 40);

        // The owner's own requests go through; removal takes the plugin row along.
        QCOMPARE(ask(*user1, "device_trInfo", DTO{{"values", QJsonObject{{"id", id}}}}).value("RES").toBool(),
                 true);
        QCOMPARE(update(*user1, id, {{"deviceName", "hall"}}).value("RES").toBool(), true);
        QCOMPARE(remove(*user1, id).value("RES").toBool(), true);
        QCOMPARE(scalar("SELECT count(*) FROM device WHERE id = :id", {{":id", id}}).toInt(), 0);
        QCOMPARE(scalar("SELECT count(*) FROM plugin WHERE device_id = :id", {{":id", id}}).toInt(), 0);
        QVERIFY(rowsAndPipelinesAgree());
    }

    void badSourcesAreRefusedWithNothingStored_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("source");
        QTest::newRow("camera: http") << RtspCamera << "http://127.0.0.1/cam";
        QTest::newRow("camera: no host") << RtspCamera << "rtsp://";
        QTest::newRow("camera: a file") << RtspCamera << "/etc/hostname";
        QTest::newRow("camera: file url") << RtspCamera << "file:///etc/hostname";
        QTest::newRow("usb: unknown name") << UsbCamera << "No Such Camera";
        QTest::newRow("usb: empty") << UsbCamera << "";
        QTest::newRow("screen: a word") << Screen << "one";
        QTest::newRow("screen: negative") << Screen << "-1";
        QTest::newRow("file: missing") << VideoFile << "/nonexistent/clip.mp4";
        QTest::newRow("file: a folder") << VideoFile << "@clips";
        QTest::newRow("file: settings") << VideoFile << "@etc/corvane.conf";
        QTest::newRow("file: database") << VideoFile << "@var/lib/vexoDMS/main.db";
        QTest::newRow("file: var, beside the database") << VideoFile << "@var/log/clip.mp4";
        QTest::newRow("file: recording") << VideoFile << "@VideoArchive/events/other.mp4";
        QTest::newRow("file: through ..") << VideoFile << "@clips/../VideoArchive/events/other.mp4";
        QTest::newRow("file: a link into var") << VideoFile << "@clips/link.mp4";
        QTest::newRow("unknown type") << 99 << "@clips/a.mp4";
    }
    void badSourcesAreRefusedWithNothingStored()
    {
        QFETCH(int, code);
        QFETCH(QString, source);
        const QString root = harness->app().root();
        source.replace("@", root + "/");
        // A recording of another user, and a link to it, for the file cases.
        QVERIFY(QDir().mkpath(root + "/VideoArchive/events"));
        QFile::copy(clipA, root + "/VideoArchive/events/other.mp4");
        QFile::link(root + "/VideoArchive/events/other.mp4", root + "/clips/link.mp4");
        // A playable clip under var/ outside the database folder.
        QVERIFY(QDir().mkpath(root + "/var/log"));
        QFile::copy(clipA, root + "/var/log/clip.mp4");

        const int before = deviceCount();
        const QStringList pipelines = manager()->keys();
        DTO answer;
        // The server machine's files and screen are the administrator's: his
        // requests are the ones whose sources are checked.
        WireTestClient& requester = code == VideoFile || code == Screen ? *admin : *user1;
        if (code == 99)
        {
            QJsonObject values{{"rstIdDeviceType", 999999}, {"source", source}, {"deviceName", "x"}};
            answer = ask(*user1, "device_trCreate", DTO{{"values", values}});
            QCOMPARE(answer.value("ERRCODE").toInt(), 9000);
        }
        else
        {
            answer = create(requester, code, source);
            QCOMPARE(answer.value("RES").toBool(), false);
            QCOMPARE(answer.value("ERRCODE").toInt(), 4000);
        }
        QCOMPARE(deviceCount(), before);
        QCOMPARE(manager()->keys(), pipelines);

        // The same source as a change of an existing camera of that type.
        if (code == 99)
            return;
        const QString good = code == RtspCamera ? rtsp.url() : code == VideoFile ? clipA : QString("0");
        if (code == UsbCamera)
            return; // no capture device here to start from
        answer = create(requester, code, good, {{"enabled", code != Screen}});
        QCOMPARE(answer.value("RES").toBool(), true);
        const qint64 id = idOf(answer);
        const QString key = keyOf(id);
        answer = update(requester, id, {{"source", source}, {"isDetectMotion", true}});
        QCOMPARE(answer.value("ERRCODE").toInt(), 4000);
        QCOMPARE(scalar("SELECT source FROM device WHERE id = :id", {{":id", id}}).toString(), good);
        QCOMPARE(keyOf(id), key);
        QVERIFY(rowsAndPipelinesAgree());
    }

    // One camera through its life; after each step rows and pipelines agree.
    void transitionsKeepRowsAndPipelinesInStep()
    {
        struct Step
        {
            const char* what;
            QJsonObject values; // empty: remove
            bool runs;
            bool newKey;
        };
        const QList<Step> steps{
            {"disable", {{"enabled", false}}, false, false},
            {"enable", {{"enabled", true}}, true, true},
            {"switch motion on", {{"isDetectMotion", true}}, true, false},
            {"re-source", {{"source", clipB}}, true, true},
            {"re-source and disable", {{"source", clipA}, {"enabled", false}}, false, false},
            {"flags while disabled", {{"isDetectMotion", false}, {"isDetectObjects", true}}, false, false},
            {"re-source and enable", {{"source", clipB}, {"enabled", true}}, true, true},
            {"disable with flags set", {{"enabled", false}}, false, false},
            {"remove while disabled with flags set", {}, false, false},
        };
        // A video file's source is changed by the administrator only: his camera.
        DTO answer = create(*admin, VideoFile, clipA);
        QCOMPARE(answer.value("RES").toBool(), true);
        const qint64 id = idOf(answer);
        QVERIFY(rowsAndPipelinesAgree());
        QString key = keyOf(id);
        for (const Step& step : steps)
        {
            const QString previous = keyOf(id);
            // A recording in progress is closed when the camera is given
            // another source or is switched off.
            ServerController::DeviceRecStateController recState(harness->db());
            recState.model()->populateDefault();
            recState.model()->setValue("rstIDDevice", id);
            recState.model()->setValue("rstIdOwner", scalar("SELECT id FROM users WHERE sign = 'admin'"));
            recState.model()->setValue("recState", "recording");
            recState.dao()->insert();
            const QVariant recStateId = recState.model()->idValue();
            QVERIFY(harness->db()->commitTransaction());
            const bool wasEnabled =
                scalar("SELECT enabled FROM device WHERE id = :id", {{":id", id}}).toBool();
            const bool closes =
                step.values.contains("source") ||
                (wasEnabled && step.values.contains("enabled") && !step.values.value("enabled").toBool());
            answer = step.values.isEmpty() ? remove(*admin, id) : update(*admin, id, step.values);
            QVERIFY2(answer.value("RES").toBool(), step.what);
            QVERIFY2(rowsAndPipelinesAgree(), step.what);
            QVERIFY2(running(id) == step.runs, step.what);
            if (step.values.isEmpty())
            {
                QCOMPARE(scalar("SELECT count(*) FROM device WHERE id = :id", {{":id", id}}).toInt(), 0);
                continue;
            }
            QVERIFY2((keyOf(id) != previous) == step.newKey, step.what);
            QVERIFY2(stored(id, step.values), step.what);
            const QString recStateNow =
                scalar("SELECT recState FROM deviceRecState WHERE id = :id", {{":id", recStateId}})
                    .toString();
            // With motion on, a running pipeline's own events write the
            // state too: only a closing step without a pipeline is exact.
            if (closes && !step.runs)
                QVERIFY2(recStateNow == "recorded",
                         qPrintable(QString("%1: %2").arg(step.what, recStateNow)));
            harness->db()->execUpdate("DELETE FROM deviceRecState WHERE id = :id", {{":id", recStateId}});
            QVERIFY(harness->db()->commitTransaction());
        }
        QVERIFY(!manager()->contains(key));
    }

    // A pipeline made for a row that is then not stored does not stay, on
    // create and on update (PostgreSQL refuses a word for a number; SQLite
    // stores it).
    void failedWriteLeavesNoPipeline()
    {
        if (QString(CORVANE_DEVICES_DRIVER) != "QPSQL")
            QSKIP("SQLite stores any value in an integer column");
        const int rows = deviceCount();
        const int plugins = scalar("SELECT count(*) FROM plugin").toInt();
        const QStringList before = manager()->keys();
        DTO answer = create(*user1, VideoFile, clipB, {{"rotation", "sideways"}});
        QCOMPARE(answer.value("RES").toBool(), false);
        QCOMPARE(deviceCount(), rows);
        QCOMPARE(scalar("SELECT count(*) FROM plugin").toInt(), plugins);
        QVERIFY(rowsAndPipelinesAgree());
        QCOMPARE(manager()->keys().size(), before.size());

        const qint64 id = idOf(create(*user1, VideoFile, clipA, {{"enabled", false}}));
        QVERIFY(id > 1);
        answer = update(*user1, id, {{"enabled", true}, {"rotation", "sideways"}});
        QCOMPARE(answer.value("RES").toBool(), false);
        QVERIFY(!running(id));
        QVERIFY(rowsAndPipelinesAgree());
        QCOMPARE(manager()->keys().size(), before.size());
    }

    // A pipeline made at re-enabling gets the camera's motion settings; one
    // made for a flag change while running does not exist.
    void newPipelineOfAnUpdateGetsTheStoredMotionSettings()
    {
        const qint64 id = idOf(create(*user1, VideoFile, clipA, {{"enabled", false}}));
        QVERIFY(id > 1);
        QVERIFY(!running(id));
        harness->db()->execUpdate("UPDATE plugin SET movement_sens = 70 WHERE device_id = :id",
                                  {{":id", id}});
        // A flag change of a disabled camera needs no pipeline.
        QCOMPARE(update(*user1, id, {{"isDetectFace", true}}).value("RES").toBool(), true);
        QCOMPARE(update(*user1, id, {{"enabled", true}, {"isDetectMotion", true}}).value("RES").toBool(),
                 true);
        QVERIFY(rowsAndPipelinesAgree());
        QTRY_COMPARE_WITH_TIMEOUT(motionAreaPercent(pipelineOf(id)), 30, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(motionRuns(pipelineOf(id)), 20000);
    }

    // Cameras of two owners on one pipeline detect by the union of their
    // motion settings: one owner lowering its sensitivity or narrowing its
    // area leaves the other's in force; the most sensitive counts, and the
    // smallest rectangle holding both areas. A disabled camera's settings
    // are stored and reach the pipeline when it runs again.
    void sharedPipelineDetectsByTheUnionOfItsCamerasSettings()
    {
        const QString url = rtsp.url();
        const qint64 a = idOf(create(*user1, RtspCamera, url, {{"isDetectMotion", true}}));
        const qint64 b = idOf(create(*user2, RtspCamera, url));
        QVERIFY(a > 1 && b > 1);
        QCOMPARE(keyOf(a), keyOf(b));
        auto shared = pipelineOf(a);
        QVERIFY(shared);
        QTRY_VERIFY_WITH_TIMEOUT(motionRuns(shared), 20000);
        const auto pluginOf = [this](qint64 device) {
            return scalar("SELECT id FROM plugin WHERE device_id = :id", {{":id", device}}).toLongLong();
        };
        const auto setPlugin = [&](WireTestClient& client, qint64 device, QJsonObject values)
        {
            values.insert("id", pluginOf(device));
            values.insert("device_id", device);
            return ask(client, "plugin_trUpdate", DTO{{"values", values}});
        };
        const auto area = [&shared]
        {
            auto converter = shared->cvMatStreamProducer();
            QVector<QPointF> points;
            QMetaObject::invokeMethod(
                converter.data(), [&] { points = converter->detectionArea(); }, Qt::BlockingQueuedConnection);
            return points;
        };
        QTRY_COMPARE_WITH_TIMEOUT(motionAreaPercent(shared), 3, 10000);

        // Sensitivity: the other owner's 0 changes nothing; a higher one counts.
        QCOMPARE(setPlugin(*user2, b, {{"movement_sens", 0}}).value("RES").toBool(), true);
        QCOMPARE(motionAreaPercent(shared), 3);
        QCOMPARE(setPlugin(*user2, b, {{"movement_sens", 99}}).value("RES").toBool(), true);
        QCOMPARE(motionAreaPercent(shared), 1);
        QCOMPARE(setPlugin(*user1, a, {{"movement_sens", 50}}).value("RES").toBool(), true);
        QCOMPARE(motionAreaPercent(shared), 1);
        QCOMPARE(setPlugin(*user2, b, {{"movement_sens", 10}}).value("RES").toBool(), true);
        QCOMPARE(motionAreaPercent(shared), 50);

        // Areas: one owner's corner leaves the other's whole frame; two
        // corners give the rectangle holding both.
        QCOMPARE(setPlugin(*user2, b, {{"movement_roi", "0:0 0.2:0 0.2:0.2 0:0.2"}}).value("RES").toBool(),
                 true);
        QCOMPARE(area(), (QVector<QPointF>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
        QCOMPARE(
            setPlugin(*user1, a, {{"movement_roi", "0.5:0.5 0.9:0.5 0.9:0.8 0.5:0.8"}}).value("RES").toBool(),
            true);
        QCOMPARE(area(), (QVector<QPointF>{{0, 0}, {0.9, 0}, {0.9, 0.8}, {0, 0.8}}));

        // The camera that leaves takes its settings along.
        QCOMPARE(update(*user2, b, {{"enabled", false}}).value("RES").toBool(), true);
        QCOMPARE(area(), (QVector<QPointF>{{0.5, 0.5}, {0.9, 0.5}, {0.9, 0.8}, {0.5, 0.8}}));
        QCOMPARE(motionAreaPercent(shared), 50);
        // Disabled: stored, not applied...
        DTO answer = setPlugin(*user2, b, {{"movement_sens", 97}, {"movement_roi", "0:0 1:0 1:1 0:1"}});
        QVERIFY2(answer.value("RES") == QJsonValue(true), answer.data().constData());
        QCOMPARE(scalar("SELECT movement_sens FROM plugin WHERE device_id = :id", {{":id", b}}).toInt(), 97);
        QCOMPARE(motionAreaPercent(shared), 50);
        // ...until it runs again.
        QCOMPARE(update(*user2, b, {{"enabled", true}}).value("RES").toBool(), true);
        QCOMPARE(keyOf(b), keyOf(a));
        QCOMPARE(motionAreaPercent(shared), 3);
        QCOMPARE(area(), (QVector<QPointF>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));

        // The ball's events leave no rows behind for later cameras that get these ids.
        shared.reset();
        QCOMPARE(remove(*user1, a).value("RES").toBool(), true);
        QCOMPARE(remove(*user2, b).value("RES").toBool(), true);
        QVERIFY(rowsAndPipelinesAgree());
        harness->db()->execUpdate("DELETE FROM archive WHERE rstIDDevice IN (:a, :b)",
                                  {{":a", a}, {":b", b}});
    }

    // A pipeline made while the server runs records the continuous
    // timelapse as the storage settings have it now.
    void newPipelinesFollowTheStoredContinuousTimelapse()
    {
        const auto recording = [this](qint64 id)
        {
            auto pipeline = pipelineOf(id);
            if (!pipeline)
                return -1;
            auto full = pipeline->fullTimelapseProducer();
            if (!full->isRunning())
                return -1;
            bool on = false;
            QMetaObject::invokeMethod(
                full.data(), [&] { on = full->isEnabled(); }, Qt::BlockingQueuedConnection);
            return on ? 1 : 0;
        };
        // Ends with the stored value as the other cases expect it (off).
        for (const bool stored : {true, false})
        {
            harness->db()->execUpdate("UPDATE storageSettings SET isContinuouslyRecordTmlps = :on",
                                      {{":on", stored}});
            const qint64 created = idOf(create(*user1, VideoFile, clipA));
            QVERIFY(created > 1);
            QCOMPARE(recording(created), int(stored));
            const qint64 enabled = idOf(create(*user1, VideoFile, clipB, {{"enabled", false}}));
            QCOMPARE(update(*user1, enabled, {{"enabled", true}}).value("RES").toBool(), true);
            QCOMPARE(recording(enabled), int(stored));
            removeAllOf(*user1, "user1");
            // Their segments leave no rows behind for later cameras that get these ids.
            QVERIFY(rowsAndPipelinesAgree());
            harness->db()->execUpdate("DELETE FROM archive WHERE rstIDDevice IN (:a, :b)",
                                      {{":a", created}, {":b", enabled}});
        }
    }

    void camerasOfOneSourceShareOnePipeline()
    {
        const QString url = rtsp.url();
        const int pipelinesBefore = manager()->keys().size();
        const qint64 a = idOf(create(*user1, RtspCamera, url, {{"isDetectMotion", true}}));
        const qint64 b = idOf(create(*user2, RtspCamera, url));
        QVERIFY(a > 1 && b > 1);
        QCOMPARE(keyOf(a), keyOf(b));
        QVERIFY(rowsAndPipelinesAgree());
        QCOMPARE(manager()->keys().size(), pipelinesBefore + 1);
        auto shared = pipelineOf(a);
        QVERIFY(shared);
        QTRY_VERIFY_WITH_TIMEOUT(motionRuns(shared), 20000);

        // One camera's flag respects the other's.
        QCOMPARE(update(*user2, b, {{"isDetectMotion", true}}).value("RES").toBool(), true);
        QCOMPARE(update(*user1, a, {{"isDetectMotion", false}}).value("RES").toBool(), true);
        QVERIFY(motionRuns(shared));
        QCOMPARE(update(*user2, b, {{"isDetectMotion", false}}).value("RES").toBool(), true);
        QVERIFY(!motionRuns(shared));
        QCOMPARE(update(*user1, a, {{"isDetectMotion", true}}).value("RES").toBool(), true);
        QVERIFY(motionRuns(shared));

        // Disabling the camera that wants motion stops it; the pipeline stays for the other.
        QCOMPARE(update(*user1, a, {{"enabled", false}}).value("RES").toBool(), true);
        QVERIFY(!motionRuns(shared));
        QVERIFY(rowsAndPipelinesAgree());
        QCOMPARE(pipelineOf(b), shared);
        // Enabling it again joins the running pipeline and brings motion back.
        QCOMPARE(update(*user1, a, {{"enabled", true}}).value("RES").toBool(), true);
        QCOMPARE(keyOf(a), keyOf(b));
        QVERIFY(motionRuns(shared));

        // Removing one keeps the pipeline; a new camera of the source joins
        // it only while an enabled camera holds it.
        QCOMPARE(remove(*user2, b).value("RES").toBool(), true);
        QVERIFY(rowsAndPipelinesAgree());
        QCOMPARE(pipelineOf(a), shared);
        QCOMPARE(update(*user1, a, {{"enabled", false}}).value("RES").toBool(), true);
        QVERIFY(rowsAndPipelinesAgree());
        QVERIFY(!manager()->contains(keyOf(a)));
        const qint64 c = idOf(create(*user2, RtspCamera, url));
        QVERIFY(c > 1);
        QVERIFY(keyOf(c) != keyOf(a));
        QVERIFY(rowsAndPipelinesAgree());
        // A camera given the running source joins its pipeline; its own one goes.
        const qint64 d = idOf(create(*user1, RtspCamera, "rtsp://127.0.0.1:9/elsewhere"));
        QVERIFY(d > 1);
        const QString own = keyOf(d);
        QVERIFY(own != keyOf(c) && manager()->contains(own));
        QCOMPARE(update(*user1, d, {{"source", url}}).value("RES").toBool(), true);
        QCOMPARE(keyOf(d), keyOf(c));
        QVERIFY(rowsAndPipelinesAgree());
        QVERIFY(!manager()->contains(own));
        shared.reset();
    }

    void twoVideoFileCamerasOfOneFileHaveTwoPipelines()
    {
        const qint64 a = idOf(create(*user1, VideoFile, clipA));
        const qint64 b = idOf(create(*user2, VideoFile, clipA));
        QVERIFY(a > 1 && b > 1);
        QVERIFY(keyOf(a) != keyOf(b));
        QVERIFY(running(a) && running(b));
        QCOMPARE(remove(*user1, a).value("RES").toBool(), true);
        QVERIFY(running(b));
        QVERIFY(rowsAndPipelinesAgree());
    }

    void sourceGroupsUniteTheFlagsOfOneSource()
    {
        const QString url = rtsp.url();
        const qint64 a = idOf(create(*user1, RtspCamera, url, {{"isDetectMotion", true}}));
        const qint64 b = idOf(create(*user2, RtspCamera, url, {{"isDetectFace", true}}));
        const qint64 off =
            idOf(create(*user2, RtspCamera, url, {{"enabled", false}, {"isDetectObjects", true}}));
        QVERIFY(a > 1 && b > 1 && off > 1);
        ServerController::DeviceController devices(harness->db());
        auto rows = devices.selectSourceGroups(url, QVariant(), true);
        QVERIFY(rows->next());
        const auto flags = ServerController::DeviceAnalytics::fromRow(*rows);
        QCOMPARE(flags.producersForRun(), (QJsonArray{"isDetectMotion", "isDetectFace"}));
        QVERIFY(rows->value("id").isNull());
        QVERIFY(!rows->next());
        // Without one camera the other's flag alone remains.
        rows = devices.selectSourceGroups(url, a, true);
        QVERIFY(rows->next());
        QCOMPARE(ServerController::DeviceAnalytics::fromRow(*rows).producersForRun(),
                 QJsonArray{"isDetectFace"});
    }

    // Start-up's own routines build the pipelines again from the rows alone.
    void restartBuildsThePipelinesFromTheRows()
    {
        const QString url = rtsp.url();
        const qint64 a = idOf(create(*user1, RtspCamera, url, {{"isDetectFace", true}}));
        const qint64 b = idOf(create(*user2, RtspCamera, url, {{"isDetectMotion", true}}));
        const qint64 f1 = idOf(create(*user1, VideoFile, clipA));
        const qint64 f2 = idOf(create(*user2, VideoFile, clipA));
        const qint64 off = idOf(create(*user1, VideoFile, clipB, {{"enabled", false}}));
        QVERIFY(a > 1 && b > 1 && f1 > 1 && f2 > 1 && off > 1);
        // Motion of the shared pipeline is b's; switching it off there and
        // on directly in the row gives a union that only a restart applies.
        QCOMPARE(update(*user2, b, {{"isDetectMotion", false}}).value("RES").toBool(), true);
        harness->db()->execUpdate("UPDATE device SET isDetectMotion = :on, rtpSenderConsumerKey = 'old' "
                                  "WHERE id = :id",
                                  {{":on", true}, {":id", a}});
        // Each camera's plugin row is applied in turn: both say 80.
        harness->db()->execUpdate(
            "UPDATE plugin SET movement_sens = 80 WHERE device_id = :a OR device_id = :b",
            {{":a", a}, {":b", b}});
        QVERIFY(!motionRuns(pipelineOf(a)));

        for (const QString& key : manager()->keys())
            emit manager()->eraseByProducerKeySignal(key);
        QTRY_VERIFY_WITH_TIMEOUT(manager()->keys().isEmpty(), PipelineGoneMs);
        ServerController::DeviceController(harness->db()).resetRtpSenderConsumerKeys();
        ServerController::DeviceController(harness->db()).initContextProducers();
        ServerController::PluginController(harness->db()).initMoveDetection();

        QVERIFY(rowsAndPipelinesAgree());
        QCOMPARE(keyOf(a), keyOf(b));
        QVERIFY(keyOf(f1) != keyOf(f2));
        QVERIFY(!running(off));
        QVERIFY(scalar("SELECT count(*) FROM device WHERE rtpSenderConsumerKey IS NOT NULL").toInt() == 0);
        QTRY_VERIFY_WITH_TIMEOUT(motionRuns(pipelineOf(a)), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(motionAreaPercent(pipelineOf(a)), 20, 10000);
    }

    void switchingMotionOnRecordsAnEvent()
    {
        QSignalSpy started(manager(), &ContextProducerManager::eventStartedSignal);
        QSignalSpy finished(manager(), &ContextProducerManager::eventFinishedSignal);
        const qint64 id = idOf(create(*user1, VideoFile, movingClip));
        QVERIFY(id > 1);
        QVERIFY(rowsAndPipelinesAgree());
        const QString key = keyOf(id);
        // The camera's events: started ones name its key, ended ones their archive id.
        QString archiveUuid;
        auto eventsOf = [&key, &archiveUuid](const QSignalSpy& spy)
        {
            QStringList files;
            for (const QList<QVariant>& emitted : spy)
            {
                const SpDto dto = emitted.first().value<SpDto>();
                if (!dto)
                    continue;
                if (dto->value("ctxProducerKey").toString() == key)
                    files << dto->value("filePath").toString();
                else if (!archiveUuid.isEmpty() && dto->value("archiveUuid").toString() == archiveUuid)
                    files << archiveUuid;
            }
            return files;
        };
        QVERIFY(!motionRuns(pipelineOf(id)));
        QCOMPARE(update(*user1, id, {{"isDetectMotion", true}}).value("RES").toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(eventsOf(started).size(), 1, 60000);
        const QString file = eventsOf(started).first();
        for (const QList<QVariant>& emitted : started)
            if (emitted.first().value<SpDto>()->value("ctxProducerKey").toString() == key)
                archiveUuid = emitted.first().value<SpDto>()->value("archiveUuid").toString();
        QVERIFY(file.startsWith(harness->app().root() + "/VideoArchive/events/"));

        // Switching motion off ends the recording.
        QCOMPARE(update(*user1, id, {{"isDetectMotion", false}}).value("RES").toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(eventsOf(finished).size(), 1, 30000);
        const QJsonObject probe = TestMedia::probe(file);
        const QJsonArray streams = probe.value("streams").toArray();
        QVERIFY2(!streams.isEmpty(), qPrintable(file));
        QCOMPARE(streams.first().toObject().value("codec_name").toString(), QString("h264"));
        QVERIFY(TestMedia::frames(file, 0).size() >= 10);
    }

    // ---- device count and removal of a user's devices

    void deviceCountCountsTheRequestersRowsOfTheType_data()
    {
        QTest::addColumn<QJsonValue>("deviceType");
        QTest::addColumn<int>("typeCode"); // -1: the rows of type id 0
        QTest::newRow("video file") << QJsonValue(typeId(VideoFile)) << VideoFile;
        QTest::newRow("rtsp camera") << QJsonValue(typeId(RtspCamera)) << RtspCamera;
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << -1;
        QTest::newRow("not a number") << QJsonValue("1 OR 1=1") << -1;
        QTest::newRow("unknown type") << QJsonValue(987654) << -2;
    }
    // Another owner's rows are not counted: how many cameras other users
    // have is not the requester's to know.
    void deviceCountCountsTheRequestersRowsOfTheType()
    {
        QFETCH(QJsonValue, deviceType);
        QFETCH(int, typeCode);
        QCOMPARE(create(*user1, VideoFile, clipA).value("RES").toBool(), true);
        QCOMPARE(create(*user2, VideoFile, clipB).value("RES").toBool(), true);
        QCOMPARE(create(*user2, VideoFile, clipA).value("RES").toBool(), true);
        const int type = typeCode >= 0 ? typeId(typeCode) : 0;
        const int expected =
            typeCode == -2 ? 0
                           : scalar("SELECT count(*) FROM device d JOIN users u ON u.id = d.rstIdOwner WHERE "
                                    "d.rstIdDeviceType = :t AND u.sign = 'user1'",
                                    {{":t", type}})
                                 .toInt();
        if (typeCode == VideoFile)
        {
            QVERIFY(expected >= 1);
            QVERIFY(
                scalar("SELECT count(*) FROM device WHERE rstIdDeviceType = :t", {{":t", type}}).toInt() >=
                expected + 2); // the other owner's rows are there
        }
        QJsonObject values;
        if (!deviceType.isUndefined())
            values.insert("deviceType", deviceType);
        const DTO answer =
            ask(*user1, "device_trDeviceCount", deviceType.isUndefined() ? DTO() : DTO{{"values", values}});
        QCOMPARE(answer.value("RES").toBool(), true);
        // The count is text.
        QCOMPARE(answer.value("entry").toObject().value("row_count"), QJsonValue(QString::number(expected)));
    }

    void cleanUserDataRemovesOnlyTheRequestersDevices()
    {
        const qint64 a = idOf(create(*user1, VideoFile, clipA));
        const qint64 b = idOf(create(*user1, RtspCamera, rtsp.url()));
        const qint64 c = idOf(create(*user1, VideoFile, clipB, {{"enabled", false}}));
        const qint64 other = idOf(create(*user2, RtspCamera, rtsp.url()));
        QVERIFY(a > 0 && b > a && c > b && other > c);
        QCOMPARE(keyOf(b), keyOf(other)); // one shared pipeline
        QVERIFY(rowsAndPipelinesAgree());
        const int before = deviceCount();
        // A recording of the camera that is off (one that runs may record
        // timelapse rows of its own meanwhile): its row goes with the camera,
        // and the log says so.
        ServerController::ArchiveController archive(harness->db());
        archive.model()->populateDefault();
        archive.model()->setValue("rstIDDevice", c);
        archive.model()->setValue("rstIdOwner", scalar("SELECT id FROM users WHERE sign = 'user1'"));
        archive.model()->setValue("filePath",
                                  harness->app().root() + "/VideoArchive/events/2026_12_12/{a}.flv");
        archive.dao()->insert();
        QVERIFY(harness->db()->commitTransaction());
        harness->log().clear();

        // The administrator keeps its devices.
        WireTestClient& admin = *this->admin;
        const DTO refused = ask(admin, "device_trCleanUserData");
        QCOMPARE(refused.value("RES"), QJsonValue(false));
        QCOMPARE(refused.value("ERRCODE").toInt(), 14000);
        QCOMPARE(deviceCount(), before);

        user1->clearReceived();
        user2->clearReceived();
        QCOMPARE(ask(*user1, "device_trCleanUserData").value("RES").toBool(), true);
        QList<qint64> removed;
        for (const DTO& message : user1->messages())
            if (message.value("FN") == "device_srRemoved")
                removed << message.value("entry").toObject().value("id").toVariant().toLongLong();
        QCOMPARE(removed, QList<qint64>({a, b, c}));
        QVERIFY(user1->catchUp());
        QVERIFY(user2->quietUntilMarker());
        QCOMPARE(deviceCount(), before - 3);
        QCOMPARE(scalar("SELECT count(*) FROM device WHERE rstIdOwner = 3").toInt(), 0);
        QCOMPARE(scalar("SELECT count(*) FROM archive WHERE rstIDDevice = :c", {{":c", c}}).toInt(), 0);
        QCOMPARE(
            harness->log().count(QString("Camera %1 of user 3 removed with its 1 recording rows; their files "
                                         "stay in the archive folders")
                                     .arg(c)),
            1);
        // The other user's camera keeps the shared pipeline.
        QVERIFY(running(other));
        QVERIFY(rowsAndPipelinesAgree());

        // Nothing left: success, no pushes.
        user1->clearReceived();
        QCOMPARE(ask(*user1, "device_trCleanUserData").value("RES").toBool(), true);
        for (const DTO& message : user1->messages())
            QVERIFY(message.value("FN") != "device_srRemoved");
    }

    // The administrator removes a user who has cameras: each goes as its
    // removal would (a pipeline of its own ends, a shared one goes on for
    // the other owner) and its recording rows are counted in the log.
    void removedUserTakesItsCamerasAlong()
    {
        WireTestClient& admin = *this->admin;
        const DTO made = ask(admin, "users_trCreate",
                             DTO{{"values", QJsonObject{{"sign", "leaver"},
                                                        {"firstName", "Lee"},
                                                        {"blocked", false},
                                                        {"pwd", ServerHarness::emptyPwdHash()}}}});
        QVERIFY(made.value("RES").toBool());
        const qint64 leaverId = idOf(made);
        WireTestClient leaver;
        QVERIFY(harness->signIn(leaver, "leaver"));
        signs.insert(&leaver, "leaver");
        const qint64 own = idOf(create(leaver, VideoFile, clipA));
        const qint64 shared = idOf(create(leaver, RtspCamera, rtsp.url()));
        const qint64 off = idOf(create(leaver, VideoFile, clipB, {{"enabled", false}}));
        const qint64 other = idOf(create(*user2, RtspCamera, rtsp.url()));
        QVERIFY(own > 0 && shared > own && off > shared && other > off);
        QCOMPARE(keyOf(shared), keyOf(other));
        const QString ownKey = keyOf(own);
        QVERIFY(rowsAndPipelinesAgree());
        QVERIFY(manager()->contains(ownKey));
        // A recording of the camera that is off (one that runs may record
        // timelapse rows of its own meanwhile).
        ServerController::ArchiveController archive(harness->db());
        archive.model()->populateDefault();
        archive.model()->setValue("rstIDDevice", off);
        archive.model()->setValue("rstIdOwner", leaverId);
        archive.model()->setValue("filePath",
                                  harness->app().root() + "/VideoArchive/events/2026_12_13/{b}.flv");
        archive.dao()->insert();
        QVERIFY(harness->db()->commitTransaction());
        harness->log().clear();

        const DTO removed = ask(admin, "users_trRemove", DTO{{"values", QJsonObject{{"id", leaverId}}}});
        QCOMPARE(removed.value("RES").toBool(), true);
        QCOMPARE(scalar("SELECT count(*) FROM users WHERE id = :u", {{":u", leaverId}}).toInt(), 0);
        QCOMPARE(scalar("SELECT count(*) FROM device WHERE rstIdOwner = :u", {{":u", leaverId}}).toInt(), 0);
        QCOMPARE(scalar("SELECT count(*) FROM archive WHERE rstIDDevice = :c", {{":c", off}}).toInt(), 0);
        QCOMPARE(harness->log().count(QString("Camera %1 of user %2 removed with its 1 recording rows; their "
                                              "files stay in the archive folders")
                                          .arg(off)
                                          .arg(leaverId)),
                 1);
        // The camera's own pipeline ends; the shared one goes on.
        QVERIFY(rowsAndPipelinesAgree());
        QVERIFY(!manager()->contains(ownKey));
        QVERIFY(running(other));
        QCOMPARE(remove(*user2, other).value("RES").toBool(), true);
        QVERIFY(rowsAndPipelinesAgree());
    }

    // ---- copy of the administrator's cameras

    void syncMirrorsTheAdministratorsCamerasByDifference()
    {
        WireTestClient& admin = *this->admin;
        const QString seededOfAdmin = "SELECT count(*) FROM device WHERE rstIdOwner = 2 AND id > 1";
        const int seeded = scalar(seededOfAdmin).toInt();
        const qint64 a = idOf(create(admin, VideoFile, clipA));
        const qint64 b = idOf(create(admin, RtspCamera, rtsp.url(), {{"isDetectMotion", true}}));
        QVERIFY(a > 0 && b > a);
        auto fnsOf = [](WireTestClient& client)
        {
            QStringList fns;
            for (const DTO& message : client.messages())
                if (message.value("FN").toString().startsWith("device_sr"))
                    fns << message.value("FN").toString();
            return fns;
        };
        auto ownRows = [this]
        {
            QMap<QString, QPair<qint64, QString>> rows; // source -> id, pipeline key
            QSqlQuery q = harness->db()->execSelect(
                "SELECT source, id, ctxProducerKey FROM device WHERE rstIdOwner = 3 ORDER BY id", {});
            while (q.next())
                rows.insert(q.value(0).toString(), {q.value(1).toLongLong(), q.value(2).toString()});
            return rows;
        };

        // The administrator's own request changes nothing.
        const DTO refused = ask(admin, "device_trSyncData");
        QCOMPARE(refused.value("ERRCODE").toInt(), 14000);
        QCOMPARE(scalar(seededOfAdmin).toInt(), seeded + 2);

        // First sign-in: every camera is created.
        user1->clearReceived();
        QCOMPARE(ask(*user1, "device_trSyncData").value("RES").toBool(), true);
        QCOMPARE(fnsOf(*user1).count("device_srInserted"), seeded + 2);
        QCOMPARE(fnsOf(*user1).size(), seeded + 2);
        const auto first = ownRows();
        QCOMPARE(first.size(), seeded + 2);
        QVERIFY(stored(first.value(rtsp.url()).first, {{"isDetectMotion", true}}));
        QVERIFY(rowsAndPipelinesAgree());
        // A recording of the user's camera (counted by its own key: the camera's running
        // pipeline adds rows of its own whenever it starts a recording).
        const qint64 recorded = first.value(clipA).first;
        harness->db()->execUpdate(
            "INSERT INTO archive (rstIDDevice, filePath, archiveUuid) VALUES (:d, 'x.mp4', "
            "'{a1}')",
            {{":d", recorded}});
        QCOMPARE(scalar("SELECT count(*) FROM archive WHERE rstIDDevice = :d AND archiveUuid = '{a1}'",
                        {{":d", recorded}})
                     .toInt(),
                 1);

        // Second sign-in with nothing changed: same ids, same pipelines, the archive kept, no pushes.
        user1->clearReceived();
        QCOMPARE(ask(*user1, "device_trSyncData").value("RES").toBool(), true);
        QCOMPARE(fnsOf(*user1), QStringList());
        QCOMPARE(ownRows(), first);
        QCOMPARE(scalar("SELECT count(*) FROM archive WHERE rstIDDevice = :d AND archiveUuid = '{a1}'",
                        {{":d", recorded}})
                     .toInt(),
                 1);
        QVERIFY(running(first.value(rtsp.url()).first));

        // One camera changed, one removed, one added: one push each.
        QCOMPARE(update(admin, b, {{"deviceName", "renamed"}}).value("RES").toBool(), true);
        QCOMPARE(remove(admin, a).value("RES").toBool(), true);
        const qint64 c = idOf(create(admin, VideoFile, clipB));
        QVERIFY(c > b);
        user1->clearReceived();
        user2->clearReceived();
        QCOMPARE(ask(*user1, "device_trSyncData").value("RES").toBool(), true);
        QStringList fns = fnsOf(*user1);
        fns.sort();
        QCOMPARE(fns, QStringList({"device_srInserted", "device_srRemoved", "device_srUpdated"}));
        QVERIFY(fnsOf(*user2).isEmpty());
        const auto third = ownRows();
        QVERIFY(!third.contains(clipA));
        QVERIFY(third.contains(clipB));
        QCOMPARE(third.value(rtsp.url()), first.value(rtsp.url())); // same id, same pipeline
        QCOMPARE(
            scalar("SELECT deviceName FROM device WHERE id = :id", {{":id", third.value(rtsp.url()).first}})
                .toString(),
            QString("renamed"));
        QVERIFY(rowsAndPipelinesAgree());

        // Two cameras of the administrator with one source: one row, with the later one's fields.
        const qint64 d = idOf(create(admin, RtspCamera, rtsp.url(), {{"isDetectObjects", true}}));
        QVERIFY(d > c);
        user1->clearReceived();
        QCOMPARE(ask(*user1, "device_trSyncData").value("RES").toBool(), true);
        QCOMPARE(fnsOf(*user1), QStringList{"device_srUpdated"});
        QCOMPARE(ownRows().value(rtsp.url()), first.value(rtsp.url()));
        QCOMPARE(ownRows().size(), third.size());
        QVERIFY(stored(third.value(rtsp.url()).first, {{"isDetectObjects", true}}));
        QVERIFY(stored(third.value(rtsp.url()).first, {{"isDetectMotion", false}}));

        for (const qint64 id : {b, c, d})
            QCOMPARE(remove(admin, id).value("RES").toBool(), true);
    }
};

QTEST_GUILESS_MAIN(TestDevicePipelines)
#include "tst_devicePipelines.moc"
