// The client against a media server on its first start (its two example
// cameras, nothing serving their addresses), as a new user meets them: the
// server on a display of its own with a tray host, the client in this
// process on a display with a window manager, signed in through the login
// window by real clicks, its log on. Signed in with cameras that cannot be
// reached, neither program logs an error line (the keep-alive goes plain on
// the direct connection; the camera's loss is one warning, its retries
// silent). Only the example cameras say how to set their address: the
// user's own cameras on an example address say why their view is refused
// past the cap and that another place of the same user took it. A second
// client's login window opens centred, above the first client's main
// window (both as the window manager shows them). A stop signal leaves the client running: it says that the
// server is gone and plays again once it is back; two clients started from
// one folder keep their stream files apart and log no error across a
// restart; the tray's "Stop server" closes it.
// The suite runs in a network of its own (its test camera takes the example
// camera's fixed port).
#include "DisplayServer.h"
#include "FreePort.h"
#include "OwnNetwork.h"
#include "ProgramWindows.h"
#include "QuickItems.h"
#include "RtspTestServer.h"
#include "Screenshots.h"
#include "ServerDevices.h"
#include "ServerRun.h"
#include "ShellFixture.h"
#include "ToldFailure.h"
#include "TrayDesktop.h"
#include "WireTestClient.h"

#include "vexoCore/singleton/SpSingleton.h"
#include "vexoDMC/VexoClientNetworkSimple.h"

#include <QQmlProperty>
#include <QScopeGuard>
#include <QtTest>
#include <csignal>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

namespace
{
const char* const kExampleHint =
    "This is the example camera. To watch your own camera, right-click here, choose Edit and enter its URL.";
const char* const kPastTheCap =
    "Live view refused: too many live views are open for this user or on the media server";
const char* const kElsewhere =
    "This camera is now watched from another place of the same user. Click the tile to watch it here.";
const qint64 kExampleUnserved = 2; // "Default camera 0", rtsp://127.0.0.1/abc
const qint64 kExampleServed = 3;   // "Default camera 1", rtsp://127.0.0.1:8554/live

// Every line of the log files in the folder as its level letter, a space and
// its message (of a message that spans lines, its first line).
QStringList logLines(const QString& folder)
{
    static const QRegularExpression lineRe(
        R"(^\[\d+\] \[[\d:.]+ [+-]\d{2}:\d{2}\] \[thread \d+\] \[\w+\] \[(\w)\] (.*?)\.?\r?$)");
    QStringList lines;
    QDir dir(folder);
    for (const QString& name : dir.entryList({"*.txt"}, QDir::Files, QDir::Name))
    {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n'))
        {
            const auto m = lineRe.match(QString::fromUtf8(line));
            if (m.hasMatch())
                lines << m.captured(1) + " " + m.captured(2);
        }
    }
    return lines;
}

QStringList errorLines(const QStringList& lines)
{
    QStringList errors;
    for (const QString& line : lines)
        if (line.startsWith("E ") || line.startsWith("C "))
            errors << line;
    return errors;
}
} // namespace

class TestFreshServer : public QObject
{
    Q_OBJECT

    TrayDesktop m_desktop;
    ServerRun m_server;
    ShellFixture m_client;
    WireTestClient m_wire;
    quint16 m_port = 0;

    QQuickWindow* main() { return m_client.main; }
    QObject* globals() { return main()->findChild<QObject*>("globalObjects"); }
    QString clientLogFolder() const { return m_server.path("var/log/vexoDMC/main"); }
    bool plays(QQuickItem* tile)
    {
        QObject* player = tile ? tile->property("player").value<QObject*>() : nullptr;
        return player && player->property("state").toInt() == 3;
    }
    static QString shown(QQuickItem* tile)
    {
        QQuickItem* text = tile ? tile->findChild<QQuickItem*>("issueText") : nullptr;
        return text && text->isVisible() ? text->property("text").toString() : QString();
    }
    // The tile's reason as the X server shows it: at rest, drawn as Qt
    // draws it.
    static bool onScreen(QQuickItem* tile)
    {
        QQuickItem* text = tile->findChild<QQuickItem*>("issueText");
        return text && DisplayServer::waitAtRest(text) && DisplayServer::showsAsDrawn(text);
    }
    void startServer()
    {
        m_server.process().setProcessEnvironment(m_desktop.environment());
        VERIFY_TOLD(m_server.startQuietOn(m_port), m_server.standardError());
        QVERIFY(ServerRun::waitListening(m_port));
        QVERIFY(m_desktop.waitForWindow("corvane"));
    }

    // Starts the client program from the server's program folder, as a user
    // who starts a second client there does.
    bool startProgram(QProcess& program)
    {
        const QString bin = m_server.path("bin");
        QFile::remove(bin + "/vexoscope");
        if (!QFile::copy(QString(CORVANE_BINARY_DIR) + "/bin/vexoscope", bin + "/vexoscope"))
            return false;
        QFile::setPermissions(bin + "/vexoscope", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QUICK_BACKEND", "software");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(bin);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start(bin + "/vexoscope", QStringList());
        return program.waitForStarted(10000);
    }
    // Ends the program however a function ends, without the 30 s wait of
    // QProcess's own clean-up.
    static void endProgram(QProcess& program)
    {
        if (program.state() == QProcess::NotRunning)
            return;
        program.kill();
        program.waitForFinished(10000);
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("xdotool").isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display and xdotool");
        const QString missing = TrayDesktop::missingTool();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + " is not installed: no tray host to test with"));
        const QString trouble = m_desktop.start();
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
        QVERIFY(m_server.valid());
        m_port = freeTcpPort();
        // No relay server here (its port is closed); two live views a user.
        m_server.writeSettings({{"p2pServer/port", freeTcpPort()}, {"limits/liveViewsPerUser", 2}});
        startServer();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_client.start(m_server.root(), {{"server/port", m_port}, {"log/logging", true}}));
        QVERIFY(m_client.signInThroughLogin());
        QVERIFY(m_wire.signIn(m_port, "admin"));
    }

    // A failed function shows what the server logged meanwhile: its run
    // folder goes with the test.
    void cleanup()
    {
        if (!QTest::currentTestFailed())
            return;
        const QStringList lines = m_server.mainLogLines();
        for (const QString& line : lines.mid(std::max(0, int(lines.size()) - 300)))
            qInfo().noquote() << "server:" << line;
    }

    void cleanupTestCase() { m_client.stop(); }

    // Signed in while neither example camera can be reached: the client's
    // keep-alives (every second here) go plain and are answered, the live
    // requests of both cameras are asked again and again; neither log holds
    // an error line, and the server's log says each camera's loss once.
    void quietWhileTheExampleCamerasAreUnreachable()
    {
        auto network = SpSingleton<VexoDesktopMediaClient::VexoClientNetworkSimple>::handle();
        QObject* devices = globals()->property("deviceController").value<QObject*>();
        QSignalSpy answers(devices, SIGNAL(saGetSDP(QJsonObject)));
        const auto failedFor = [&answers](qint64 id)
        {
            int count = 0;
            for (const QList<QVariant>& call : answers)
            {
                const QJsonObject answer = call.at(0).toJsonObject();
                if (!answer.value("RES").toBool() &&
                    answer.value("requestParams").toObject().value("idDevice").toVariant().toLongLong() == id)
                    ++count;
            }
            return count;
        };
        const auto sent = [this](const QString& what)
        {
            int count = 0;
            for (const QString& line : logLines(clientLogFolder()))
                if (line.contains("SEND") && line.contains(what))
                    ++count;
            return count;
        };
        network->setRelayKeepAliveMs(1000);
        const int before = sent("userSession_trPing");
        // Four retries of each camera (2 + 4 + 8 + 16 s) and ten keep-alives
        // at least.
        QTRY_VERIFY2_WITH_TIMEOUT(failedFor(kExampleUnserved) >= 4 && failedFor(kExampleServed) >= 4 &&
                                      sent("userSession_trPing") >= before + 10,
                                  qPrintable(QString("retries %1 and %2, keep-alives %3")
                                                 .arg(failedFor(kExampleUnserved))
                                                 .arg(failedFor(kExampleServed))
                                                 .arg(sent("userSession_trPing") - before)),
                                  120000);
        network->setRelayKeepAliveMs(VexoDesktopMediaClient::VexoClientNetworkSimple::RelayKeepAliveMs);
        QCOMPARE(m_client.net("isWrapMessageForP2P").toBool(), false);
        QCOMPARE(sent("tcpRelay"), 0);

        const QStringList serverLog = m_server.mainLogLines();
        QVERIFY2(errorLines(serverLog).isEmpty(), qPrintable(errorLines(serverLog).join("\n")));
        QVERIFY2(serverLog.filter("tcpRelay").isEmpty(), qPrintable(serverLog.filter("tcpRelay").join("\n")));
        const QStringList clientLog = logLines(clientLogFolder());
        QVERIFY(!clientLog.isEmpty());
        // As the README says: one file of this start, named by its start
        // time and date.
        const QStringList files = QDir(clientLogFolder()).entryList({"*.txt"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY2(QRegularExpression(R"(^\d{4}_\d{2}_\d{2} \d{2}_\d{2}_\d{2}_\d{4}-\d{2}-\d{2}\.txt$)")
                     .match(files.first())
                     .hasMatch(),
                 qPrintable(files.first()));
        QVERIFY2(errorLines(clientLog).isEmpty(), qPrintable(errorLines(clientLog).join("\n")));
        for (const char* source : {"rtsp://127.0.0.1/abc", "rtsp://127.0.0.1:8554/live"})
            QCOMPARE(serverLog.filter(QString("W Camera unreachable: '%1'").arg(source)).size(), 1);
        QVERIFY(serverLog.filter("still unreachable").isEmpty());
    }

    // Something serves the second example camera's address now: it plays.
    // The user adds two cameras on that address; with two views a user, the
    // second is refused and its tile says so, not the example camera's
    // hint. Another connection of the same user takes the first one's view:
    // its tile says so, and a click takes it back. The unserved example
    // camera still shows its hint first.
    void exampleHintOnlyOnTheExampleCameras()
    {
        RtspTestServer::Options options = RtspTestServer::Options::small(10, false);
        options.port = 8554;
        options.path = "/live";
        RtspTestServer camera;
        QVERIFY2(camera.start(options), qPrintable("port 8554 must be free: " + camera.errorText()));
        QCOMPARE(camera.url(), QString("rtsp://127.0.0.1:8554/live"));
        QQuickItem* served = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((served = m_client.tileOf(kExampleServed)) && plays(served), 90000);

        const int rtsp = ServerDevices::rtspType(m_wire);
        QVERIFY(rtsp > 0);
        const qint64 porch = ServerDevices::addCamera(m_wire, rtsp, "porch", camera.url(), 2);
        QVERIFY(porch > 0);
        QQuickItem* porchTile = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((porchTile = m_client.tileOf(porch)) && plays(porchTile), 60000);
        const qint64 shed = ServerDevices::addCamera(m_wire, rtsp, "shed", camera.url(), 3);
        QVERIFY(shed > 0);
        QQuickItem* shedTile = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((shedTile = m_client.tileOf(shed)) != nullptr, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(shown(shedTile), QString(kPastTheCap), 30000);
        QVERIFY(!shedTile->property("exampleCamera").toBool());
        QVERIFY(onScreen(shedTile));

        // The unserved example camera: its hint first, then any reason kept.
        QQuickItem* example = m_client.tileOf(kExampleUnserved);
        QVERIFY(example);
        QTRY_VERIFY2_WITH_TIMEOUT(shown(example).startsWith(kExampleHint), qPrintable(shown(example)), 30000);
        QVERIFY(example->property("exampleCamera").toBool());
        QVERIFY(onScreen(example));

        // The same user elsewhere takes the porch's view.
        const quint16 rtp = freeUdpPortPair();
        const DTO taken = m_wire.ask(
            "device_trGetSDP", DTO{{"idDevice", porch}, {"rtpVideoPort", rtp}, {"rtcpVideoPort", rtp + 1}});
        QVERIFY2(taken.value("RES").toBool(), QJsonDocument(taken).toJson().constData());
        QTRY_COMPARE_WITH_TIMEOUT(shown(porchTile), QString(kElsewhere), 30000);
        QVERIFY(onScreen(porchTile));
        grabAndSave(main(), "freshServer-example-and-user-cameras");
        // A click takes it back.
        DisplayServer::clickAt(porchTile);
        QTRY_VERIFY_WITH_TIMEOUT(plays(porchTile), 30000);
        QCOMPARE(shown(porchTile), QString());
        QVERIFY(shown(example).startsWith(kExampleHint));
        QVERIFY(plays(served));

        QVERIFY(
            m_wire.ask("device_trRemove", DTO{{"values", QJsonObject{{"id", shed}}}}).value("RES").toBool());
        QVERIFY(
            m_wire.ask("device_trRemove", DTO{{"values", QJsonObject{{"id", porch}}}}).value("RES").toBool());

        // The camera goes away while it plays: the server says so once, a
        // warning; neither program writes an error line.
        const QString lost = "W Camera unreachable: 'rtsp://127.0.0.1:8554/live'";
        QCOMPARE(m_server.mainLogLines().filter(lost).size(), 1);
        camera.stop();
        QTRY_VERIFY_WITH_TIMEOUT(m_server.mainLogLines().filter(lost).size() == 2, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!plays(served), 60000);
        const QStringList serverErrors = errorLines(m_server.mainLogLines());
        QVERIFY2(serverErrors.isEmpty(), qPrintable(serverErrors.join("\n")));
        const QStringList clientErrors = errorLines(logLines(clientLogFolder()));
        QVERIFY2(clientErrors.isEmpty(), qPrintable(clientErrors.join("\n")));
    }

    // A second client started while the first one's main window fills the
    // screen: its login window opens centred on the screen, above that
    // main window, shown by the X server.
    void secondClientsLoginWindowIsCentredAbove()
    {
        QVERIFY(DisplayServer::isShown(main()));
        QProcess second;
        const auto end = qScopeGuard([&second] { endProgram(second); });
        QVERIFY(startProgram(second));
        QString login;
        QTRY_VERIFY_WITH_TIMEOUT(!(login = DisplayServer::shownWindowNamed("^vexoscope$")).isEmpty(), 60000);
        const QRect screen = main()->screen()->geometry();
        QRect at;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (at = DisplayServer::geometry(login),
             at.size() == QSize(450, 250) && (at.center() - screen.center()).manhattanLength() <= 40),
            qPrintable(QString("login window at %1,%2 %3x%4 on a screen of %5x%6")
                           .arg(at.x())
                           .arg(at.y())
                           .arg(at.width())
                           .arg(at.height())
                           .arg(screen.width())
                           .arg(screen.height())),
            30000);
        const auto above = [&]
        {
            const QList<quint64> order = DisplayServer::stacking();
            const int l = order.indexOf(login.toULongLong());
            const int m = order.indexOf(main()->winId());
            return l >= 0 && m >= 0 && l > m;
        };
        QTRY_VERIFY_WITH_TIMEOUT(above(), 30000);
        QVERIFY(DisplayServer::isShown(main()));
        second.terminate();
        QVERIFY(second.waitForFinished(20000));
    }

    // A stop signal: the client stays, its status line and its tiles say
    // the server is gone; once the server is back it signs in again and
    // plays by itself.
    void stopSignalLeavesTheClientRunning()
    {
        RtspTestServer::Options options = RtspTestServer::Options::small(10, false);
        options.port = 8554;
        options.path = "/live";
        RtspTestServer camera;
        QVERIFY2(camera.start(options), qPrintable("port 8554 must be free: " + camera.errorText()));
        QQuickItem* served = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((served = m_client.tileOf(kExampleServed)) && plays(served),
                                  qPrintable("the camera: " + camera.describe()), 90000);
        const qint64 signIns = m_client.net("amountAuthorizedConnections").toLongLong();

        QCOMPARE(m_server.stop(SIGTERM), 0);
        QVERIFY(m_server.mainLogMessages().contains("Stop requested: SIGTERM"));
        QTRY_COMPARE_WITH_TIMEOUT(ShellFixture::text(main(), "footerState"), QString("Disconnected"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(shown(served), QString("No connection to the media server"), 30000);
        QVERIFY(main()->isVisible());
        QVERIFY(DisplayServer::isShown(main()));
        QVERIFY(!QQmlProperty::read(main(), "isClosingByServer").toBool());
        QCOMPARE(m_client.quitRequests, 0);
        grabAndSave(main(), "freshServer-server-stopped");

        startServer();
        QTRY_COMPARE_WITH_TIMEOUT(m_client.net("amountAuthorizedConnections").toLongLong(), signIns + 1,
                                  30000);
        QTRY_COMPARE_WITH_TIMEOUT(ShellFixture::text(main(), "footerState"), QString("Connected"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(plays(m_client.tileOf(kExampleServed)), 60000);
        camera.stop();
        const QStringList clientErrors = errorLines(logLines(clientLogFolder()));
        QVERIFY2(clientErrors.isEmpty(), qPrintable(clientErrors.join("\n")));
    }

    // Two clients started from one program folder, both signed in (as the
    // same user), when the server stops and comes back: each writes its
    // cameras' stream descriptions into a folder of its own process, so
    // neither replaces a file the other's player reads, and neither log holds
    // an error line.
    void twoClientsFromOneFolderAfterARestart()
    {
        RtspTestServer::Options options = RtspTestServer::Options::small(10, false);
        options.port = 8554;
        options.path = "/live";
        RtspTestServer camera;
        QVERIFY2(camera.start(options), qPrintable("port 8554 must be free: " + camera.errorText()));
        QTRY_VERIFY2_WITH_TIMEOUT(plays(m_client.tileOf(kExampleServed)),
                                  qPrintable("the camera: " + camera.describe()), 90000);
        const QStringList logsBefore = QDir(clientLogFolder()).entryList({"*.txt"}, QDir::Files);

        QProcess second;
        const auto end = qScopeGuard([&second] { endProgram(second); });
        QVERIFY(startProgram(second));
        QVERIFY(!ProgramWindows::signIn(second.processId()).isEmpty());

        const QString file = QString("/%1.sdp").arg(kExampleServed);
        const QString own = m_server.path("var/lib/vexoDMS/tileSdp/") +
                            QString::number(QCoreApplication::applicationPid()) + file;
        const QString other =
            m_server.path("var/lib/vexoDMS/tileSdp/") + QString::number(second.processId()) + file;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(other), 60000);
        QVERIFY(QFileInfo::exists(own));
        QString secondLog;
        for (const QString& name : QDir(clientLogFolder()).entryList({"*.txt"}, QDir::Files))
            if (!logsBefore.contains(name))
                secondLog = name;
        QVERIFY2(!secondLog.isEmpty(), "the second client writes no log file of its own");
        // The second client's live answers that name the camera, as its log
        // shows them.
        const auto secondsAnswers = [&]
        {
            QFile log(QDir(clientLogFolder()).filePath(secondLog));
            int count = 0;
            if (log.open(QIODevice::ReadOnly))
                for (const QByteArray& line : log.readAll().split('\n'))
                    if (line.contains("RECEIVE") && line.contains("device_saGetSDP") &&
                        line.contains("\"RES\":true"))
                        ++count;
            return count;
        };
        const int answered = secondsAnswers();

        const QDateTime stopped = QDateTime::currentDateTime().addSecs(-1);
        QCOMPARE(m_server.stop(SIGTERM), 0);
        startServer();
        // Both ask again for the camera once signed in again, each writing its
        // own file; the later view takes the camera from the earlier (one view
        // a camera for a user), whose tile says so.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo(own).lastModified() > stopped && QFileInfo(other).lastModified() > stopped, 90000);
        QTRY_VERIFY_WITH_TIMEOUT(secondsAnswers() > answered, 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(plays(m_client.tileOf(kExampleServed)) ||
                                      shown(m_client.tileOf(kExampleServed)) == kElsewhere,
                                  qPrintable(shown(m_client.tileOf(kExampleServed))), 60000);
        QVERIFY(second.state() == QProcess::Running);
        second.terminate();
        QVERIFY(second.waitForFinished(20000));
        camera.stop();
        const QStringList clientErrors = errorLines(logLines(clientLogFolder()));
        QVERIFY2(clientErrors.isEmpty(), qPrintable(clientErrors.join("\n")));
    }

    // The tray's "Stop server" (its menu's first entry, by real clicks on
    // the server's display) closes the client's main window without a
    // question, and the server ends with 0.
    void traysStopClosesTheClient()
    {
        QVERIFY(main()->isVisible());
        m_desktop.clickIcon(3);
        m_desktop.keys({"Down", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(!main()->isVisible(), 30000);
        QVERIFY(QQmlProperty::read(main(), "isClosingByServer").toBool());
        QVERIFY(!ShellFixture::window("confirmCloseDialog"));
        QCOMPARE(m_server.waitExit(), 0);
        QVERIFY(m_server.mainLogMessages().contains("Stop requested: tray: Stop server"));
    }
};

int main(int argc, char** argv)
{
    // Every media server a suite starts tries the example camera's address
    // (127.0.0.1:8554) once a second: in a network of the suite's own, the
    // test camera there serves this suite's server only, and no other
    // suite's server records it.
    QString why;
    if (!OwnNetwork::enter(&why))
        qInfo("In the machine's network (%s): another suite's media server may reach the test camera",
              qPrintable(why));
    // The display and its window manager come before the application
    // connects to a display.
    DisplayServer::OwnDisplay display;
    if (!display.start())
        return 1;
    QTEST_MAIN_IMPL(TestFreshServer)
}

#include "tst_freshServer.moc"
