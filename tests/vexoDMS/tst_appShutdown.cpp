// The media server program as a process: the shutdown request (refused for
// anyone but the administrator, an orderly stop with exit code 0 for the
// administrator, which completes a camera's running recording); neither the
// request nor a stop signal sends the local client ("admin") the notice that
// closes it (only the tray's "Stop server" does): it stays, and connects
// again once the server is back.
#include "FreePort.h"
#include "ServerRun.h"
#include "TestMedia.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

using VexoCore::DTO;

namespace
{
// A started server on a free port with two signed-in clients.
struct RunningServer
{
    ServerRun run;
    quint16 port = freeTcpPort();
    WireTestClient admin;
    WireTestClient user1;

    bool start()
    {
        if (!run.valid())
            return false;
        run.writeSettings({{"server/port", port}});
        run.start();
        return run.waitStarted() && ServerRun::waitListening(port) && admin.signIn(port, "admin") &&
               user1.signIn(port, "user1");
    }
};
} // namespace

class TestAppShutdown : public QObject
{
    Q_OBJECT
private slots:
    void shutdownRefusedForOthersAndOrderlyForTheAdministrator()
    {
        RunningServer server;
        VERIFY_TOLD(server.start(), server.run.standardError());

        // Anyone else: refused with the app controller's code, the server runs on.
        server.user1.send(DTO{{"FN", "app_trShutdownServer"}, {"_receiver", "3"}});
        DTO refused;
        QVERIFY(server.user1.waitForFn("app_saShutdownServer", &refused));
        QCOMPARE(refused.value("RES").toBool(), false);
        QCOMPARE(refused.value("ERRCODE").toInt(), 4002);
        server.user1.send(DTO{{"FN", "app_trTestP2PAccess"}});
        DTO alive;
        QVERIFY(server.user1.waitForFn("app_saTestP2PAccess", &alive));
        QVERIFY(alive.value("RES").toBool());
        QCOMPARE(server.run.process().state(), QProcess::Running);

        // The administrator: no answer and no stop notice to anyone; the
        // connections end and the process ends in order with 0.
        server.admin.clearReceived();
        server.user1.clearReceived();
        server.admin.send(DTO{{"FN", "app_trShutdownServer"}, {"_receiver", "4"}});
        QVERIFY(server.admin.waitForDisconnected());
        QCOMPARE(server.run.waitExit(), 0);
        for (const DTO& m : server.admin.messages())
            QVERIFY2(m.value("FN").toString() != "app_saShutdownServer" &&
                         m.value("FN").toString() != "app_srStopClient",
                     m.data().constData());
        for (const DTO& m : server.user1.messages())
            QVERIFY2(m.value("FN").toString() != "app_srStopClient", m.data().constData());

        const QStringList log = server.run.mainLogMessages();
        QVERIFY(log.contains("Stop requested: app_trShutdownServer from 'admin'"));
        VERIFY_TOLD(!server.run.standardError().contains("terminate"), server.run.standardError());
    }

    // SIGTERM and SIGINT (Ctrl-C) stop in order with 0 and close no client:
    // the connections just end.
    void stopSignalLeavesTheClientsOpen_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("reason");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
    }
    void stopSignalLeavesTheClientsOpen()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, reason);
        RunningServer server;
        VERIFY_TOLD(server.start(), server.run.standardError());
        QCOMPARE(server.run.stop(signalNumber), 0);
        QVERIFY(server.admin.waitForDisconnected());
        QVERIFY(server.user1.waitForDisconnected());
        for (WireTestClient* client : {&server.admin, &server.user1})
            for (const DTO& m : client->messages())
                QVERIFY2(m.value("FN").toString() != "app_srStopClient", m.data().constData());
        QVERIFY(server.run.mainLogMessages().contains("Stop requested: " + reason));
    }

    void shutdownCompletesARunningRecording()
    {
        ServerRun run;
        QVERIFY(run.valid());
        const quint16 port = freeTcpPort();
        run.writeSettings({{"server/port", port}});
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        QCOMPARE(run.stop(SIGTERM), 0);

        // A camera of the administrator reading a clip of a moving square,
        // with motion detection on.
        const QString clip = run.path("square.mp4");
        QString error;
        QVERIFY2(PipelineTest::TestMedia::movingSquareClip(clip, 640, 360, 25, 60, &error),
                 qPrintable(error));
        const QString name = QUuid::createUuid().toString();
        auto exec = [&name](const QString& sql)
        {
            QSqlQuery q(QSqlDatabase::database(name));
            if (!q.exec(sql))
                qWarning() << sql << q.lastError().text();
            return q;
        };
        auto scalar = [&exec](const QString& sql)
        {
            QSqlQuery q = exec(sql);
            const QVariant value = q.next() ? q.value(0) : QVariant();
            q.finish();
            return value;
        };
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(run.path("var/lib/vexoDMS/main.db"));
            QVERIFY(db.open());
        }
        exec("INSERT INTO deviceType (code, name) VALUES (4, 'Video file')");
        exec(QString("INSERT INTO device (rstIdOwner, rstIdDeviceType, deviceName, uid, source, enabled, "
                     "isDetectMotion) SELECT 2, id, 'square', 'square-uid', '%1', 1, 1 FROM deviceType "
                     "WHERE code = 4")
                 .arg(clip));
        exec("INSERT INTO plugin (device_id) SELECT id FROM device WHERE deviceName = 'square'");

        run.writeSettings({{"server/isFirstRun", true}});
        run.start();
        VERIFY_TOLD(run.waitStarted(), run.standardError());
        WireTestClient admin;
        QVERIFY(admin.signIn(port, "admin"));
        // An event recording runs: its row is there, not final yet.
        QTRY_VERIFY_WITH_TIMEOUT(
            scalar("SELECT COUNT(*) FROM archive WHERE id > 1 AND type = 2 AND final = 0").toInt() == 1,
            60000);
        QTest::qWait(2000);

        admin.send(DTO{{"FN", "app_trShutdownServer"}});
        QVERIFY(admin.waitForDisconnected());
        QCOMPARE(run.waitExit(), 0);

        QSqlQuery rows = exec("SELECT filePath, final, duration FROM archive WHERE id > 1 AND type = 2");
        QVERIFY(rows.next());
        const QString file = rows.value(0).toString();
        QVERIFY2(rows.value(1).toBool(), qPrintable(file));
        QVERIFY(rows.value(2).toLongLong() > 0);
        QVERIFY(!rows.next());
        rows.finish();
        // The recording was closed: the file plays to its end.
        const QJsonObject probe = PipelineTest::TestMedia::probe(file);
        QVERIFY2(probe.value("format").toObject().value("duration").toString().toDouble() > 1.0,
                 qPrintable(file));
        QSqlDatabase::database(name).close();
        QSqlDatabase::removeDatabase(name);
    }
};

QTEST_GUILESS_MAIN(TestAppShutdown)
#include "tst_appShutdown.moc"
