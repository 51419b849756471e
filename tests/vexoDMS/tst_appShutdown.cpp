// The media server program as a process: the shutdown request (refused for
// anyone but the administrator, an orderly stop with exit code 0 for the
// administrator) and the stop notice to the local client ("admin") before
// every stop.
#include "FreePort.h"
#include "ServerRun.h"
#include "WireTestClient.h"

#include "vexoCore/Utils.h"

#include <QtTest>

using VexoCore::DTO;

namespace
{
bool signIn(WireTestClient& client, quint16 port, const QString& sign)
{
    if (!client.connectTo(port))
        return false;
    client.send(DTO{{"FN", "auth_trAuth"}, {"sign", sign}, {"SID", VexoCore::Utils::getPwdHash(QString())}});
    DTO answer;
    return client.waitForFn("auth_saAuth", &answer) && answer.value("RES").toBool();
}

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
        return run.waitStarted() && ServerRun::waitListening(port) && signIn(admin, port, "admin") &&
               signIn(user1, port, "user1");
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
        QVERIFY2(server.start(), qPrintable(server.run.standardError()));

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

        // The administrator: no answer; the local client ("admin") gets the
        // stop notice before its connection ends, nobody else does, and the
        // process ends in order with 0.
        server.admin.clearReceived();
        server.user1.clearReceived();
        server.admin.send(DTO{{"FN", "app_trShutdownServer"}, {"_receiver", "4"}});
        DTO notice;
        QVERIFY(server.admin.waitForFn("app_srStopClient", &notice));
        QCOMPARE(notice.value("RES").toBool(), true);
        QVERIFY(server.admin.waitForDisconnected());
        QCOMPARE(server.run.waitExit(), 0);
        for (const DTO& m : server.admin.messages())
            QVERIFY2(m.value("FN").toString() != "app_saShutdownServer", m.data().constData());
        for (const DTO& m : server.user1.messages())
            QVERIFY2(m.value("FN").toString() != "app_srStopClient", m.data().constData());

        const QStringList log = server.run.mainLogMessages();
        QVERIFY(log.contains("Stop requested: app_trShutdownServer from 'admin'"));
        QVERIFY(!log.contains("Stop notice to the local client is not available yet"));
        QVERIFY2(!server.run.standardError().contains("terminate"), qPrintable(server.run.standardError()));
    }

    void stopSignalAlsoNotifiesTheLocalClient()
    {
        RunningServer server;
        QVERIFY2(server.start(), qPrintable(server.run.standardError()));
        QCOMPARE(server.run.stop(SIGTERM), 0);
        QVERIFY(server.admin.waitForFn("app_srStopClient"));
        for (const DTO& m : server.user1.messages())
            QVERIFY2(m.value("FN").toString() != "app_srStopClient", m.data().constData());
    }
};

QTEST_GUILESS_MAIN(TestAppShutdown)
#include "tst_appShutdown.moc"
