// The tray icon of the media server. In the program: on a display of its own
// (Xvfb) with a tray host (trayer), a click on the icon starts the desktop
// client (a stand-in program in the server's current directory records how
// it was started), and the menu's "Stop server" tells the local client and
// ends the server with exit code 0. In process, on a server brought up by
// start-up's routines: the menu's texts follow the local client's
// connection, and the client entry starts or shows the client.
#include "FreePort.h"
#include "ServerHarness.h"
#include "ServerRun.h"
#include "ToldFailure.h"
#include "TrayDesktop.h"
#include "WireTestClient.h"

#include "vexoDMS/ServerStatics.h"
#include "vexoDMS/SystemTrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using Corvane::SystemTrayIcon;
using VexoCore::DTO;

namespace
{
// A stand-in for the desktop client: appends "<working folder>|<arguments>"
// to vexoscope.started beside itself.
void installClientStandIn(const QString& folder)
{
    const QString path = folder + "/vexoscope";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\nprintf '%s|%s\\n' \"$PWD\" \"$*\" >> \"$(dirname \"$0\")/vexoscope.started\"\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QStringList clientStarts(const QString& folder)
{
    QFile file(folder + "/vexoscope.started");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

bool hasFn(WireTestClient& client, const QString& fn)
{
    for (const DTO& message : client.messages())
        if (message.value("FN").toString() == fn)
            return true;
    return false;
}

// The server on the desktop's display, listening on the port, with its tray
// icon's window made.
void startOnDesktop(TrayDesktop& desktop, ServerRun& run, quint16 port)
{
    QVERIFY(run.valid());
    run.process().setProcessEnvironment(desktop.environment());
    VERIFY_TOLD(run.startQuietOn(port), run.standardError());
    QVERIFY(ServerRun::waitListening(port));
    QVERIFY(desktop.waitForWindow("corvane"));
}
} // namespace

class TestTrayIcon : public QObject
{
    Q_OBJECT

private slots:
    // ---- the program with a tray host

    void trayStartsTheClientAndStopsTheServer()
    {
        const QString missing = TrayDesktop::missingTool();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + " is not installed: no tray host to test with"));
        TrayDesktop desktop;
        const QString trouble = desktop.start();
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));

        ServerRun run;
        installClientStandIn(run.path("bin"));
        const quint16 port = freeTcpPort();
        startOnDesktop(desktop, run, port);
        if (QTest::currentTestFailed())
            return;

        // No client signed in: a click starts the client from the server's
        // current directory, with the one argument.
        desktop.clickIcon(1);
        QTRY_COMPARE_WITH_TIMEOUT(clientStarts(run.path("bin")).size(), 1, 20000);
        QCOMPARE(clientStarts(run.path("bin")).first(), run.path("bin") + "|--started_by_server");

        // The local client signed in: a click shows it and starts nothing.
        WireTestClient admin;
        QVERIFY(admin.signIn(port, "admin"));
        WireTestClient user1;
        QVERIFY(user1.signIn(port, "user1"));
        desktop.clickIcon(1);
        QVERIFY(admin.waitForFn("app_srShowClient"));

        // The menu's first entry: the stop notice, then the end with 0.
        desktop.clickIcon(3);
        desktop.keys({"Down", "Return"});
        DTO notice;
        QVERIFY(admin.waitForFn("app_srStopClient", &notice, 20000));
        QCOMPARE(notice.value("RES").toBool(), true);
        QCOMPARE(run.waitExit(), 0);
        QCOMPARE(clientStarts(run.path("bin")).size(), 1);
        QVERIFY(!hasFn(user1, "app_srShowClient"));
        QVERIFY(!hasFn(user1, "app_srStopClient"));
        QVERIFY(run.mainLogMessages().contains("Stop requested: tray: Stop server"));
    }

    // The display goes away under the server, a client signed in and one
    // gone before: Qt then ends the process at once. The server still stops
    // its services in order, the tray icon on the broken connection among
    // them, and ends with 1, instead of crashing in the threads that were
    // left running (beside statics made after start-up, already destroyed).
    void lostDisplayStopsTheServerInOrder()
    {
        const QString missing = TrayDesktop::missingTool();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + " is not installed: no tray host to test with"));
        TrayDesktop desktop;
        const QString trouble = desktop.start();
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));

        ServerRun run;
        const quint16 port = freeTcpPort();
        run.writeSettings({{"p2pServer/port", freeTcpPort()}}); // the relay link keeps trying
        startOnDesktop(desktop, run, port);
        if (QTest::currentTestFailed())
            return;
        {
            WireTestClient gone;
            QVERIFY(gone.signIn(port, "user1"));
        }
        WireTestClient admin;
        QVERIFY(admin.signIn(port, "admin"));

        desktop.stopDisplay();
        QCOMPARE(run.waitExit(), 1);
        const QStringList messages = run.mainLogMessages();
        QVERIFY2(messages.contains("The display connection broke: stopping the services"),
                 qPrintable(messages.join('\n')));
        for (const char* step : {"recordings", "TCP server", "relay link", "tray icon", "job threads"})
            QVERIFY2(messages.contains(QString("%1 stopped").arg(step)), step);
    }

    // ---- the actions in process

    void clientEntryFollowsTheLocalClient()
    {
        ServerHarness harness;
        QString error;
        QVERIFY2(harness.start(&error), qPrintable(error));
        QTemporaryDir bin;
        installClientStandIn(bin.path());
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(bin.path()));

        SystemTrayIcon tray(Corvane::startupDB());
        const QList<QAction*> actions = tray.menu()->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), QString("Stop server"));
        QCOMPARE(actions[1]->text(), QString("Start client"));
        QVERIFY(!tray.trayIcon()->icon().isNull());

        // Nobody signed in: each click starts a copy, also before the first
        // has signed in.
        tray.iconActivated(QSystemTrayIcon::Trigger);
        actions[1]->trigger();
        QTRY_COMPARE(clientStarts(bin.path()).size(), 2);
        for (const QString& start : clientStarts(bin.path()))
            QCOMPARE(start, QDir(bin.path()).canonicalPath() + "|--started_by_server");

        // Other users do not count as the local client; other reasons change nothing.
        WireTestClient user1;
        QVERIFY(harness.signIn(user1, "user1"));
        tray.iconActivated(QSystemTrayIcon::Context);
        QCOMPARE(actions[1]->text(), QString("Start client"));

        WireTestClient admin;
        QVERIFY(harness.signIn(admin));
        tray.iconActivated(QSystemTrayIcon::DoubleClick);
        tray.iconActivated(QSystemTrayIcon::MiddleClick);
        QCOMPARE(actions[1]->text(), QString("Start client")); // refreshed only with the menu
        tray.iconActivated(QSystemTrayIcon::Context);
        QCOMPARE(actions[1]->text(), QString("Show client"));

        // Signed in: the click shows the client, to "admin" only.
        tray.iconActivated(QSystemTrayIcon::Trigger);
        QVERIFY(admin.waitForFn("app_srShowClient"));
        QVERIFY(user1.quietUntilMarker());
        QCOMPARE(clientStarts(bin.path()).size(), 2);

        // Gone again: the next menu says "Start client".
        admin.disconnect();
        QTRY_VERIFY(!harness.server()->containsVexoConnection("admin"));
        tray.iconActivated(QSystemTrayIcon::Context);
        QCOMPARE(actions[1]->text(), QString("Start client"));
        QVERIFY(QDir::setCurrent(previous));
    }

    void missingClientProgramChangesNothing()
    {
        ServerHarness harness;
        QString error;
        QVERIFY2(harness.start(&error), qPrintable(error));
        QTemporaryDir empty;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(empty.path()));
        SystemTrayIcon tray(Corvane::startupDB());
        tray.iconActivated(QSystemTrayIcon::Trigger);
        tray.iconActivated(QSystemTrayIcon::Trigger);
        QVERIFY(QDir::setCurrent(previous));
        QCOMPARE(QDir(empty.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(tray.menu()->actions()[1]->text(), QString("Start client"));
    }
};

int main(int argc, char* argv[])
{
    // The in-process icon needs no display: it is made on the off-screen platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestTrayIcon test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_trayIcon.moc"
