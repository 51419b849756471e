// The client against a media server on its first start (its two example
// cameras, nothing serving their addresses), as a new user meets them: the
// server on a display of its own with a tray host, the client in this
// process on a display with a window manager, signed in through the login
// window by real clicks, its log on. Signed in with cameras that cannot be
// reached, neither program logs an error line (the keep-alive goes plain on
// the direct connection; the camera's loss is one warning, its retries
// silent). Only the example cameras say how to set their address: the
// user's own cameras on an example address say why their view is refused
// past the cap and that another place of the same user took it; a renamed
// example camera is the user's own. A second client's login window opens
// centred, above the first client's main window (both as the window
// manager shows them). A stop signal leaves the client running: it says
// that the server is gone and plays again once it is back, and its events
// table then shows the events recorded and ended meanwhile; two clients
// started from one folder keep their stream files apart and log no error
// across a restart. The archive's extended table, left open over a
// restart, shows the event recorded while away too. The README's test
// camera, with motion switched on in the editor at the default
// sensitivity, gives an event row within a minute that plays once it has
// ended. The tray's "Stop server" closes the client.
// The suite runs in a network of its own (its test camera takes the example
// camera's fixed port).
#include "CalendarPopup.h"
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

#include <QElapsedTimer>
#include <QQmlProperty>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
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
    // The events table docked on the desktop page, and its list controller.
    QQuickItem* eventsView() { return ShellFixture::item(main(), "eventsTableView"); }
    QObject* events() { return eventsView()->property("controller").value<QObject*>(); }
    QObject* eventsProxy() { return events()->property("proxyModel").value<QObject*>(); }
    // The first row of the table (as it is sorted) of the camera's event
    // recording that runs or has ended, or -1.
    int eventRow(qint64 device, bool running)
    {
        for (int i = 0; i < QuickItems::shownRowCount(events()); ++i)
            if (QuickItems::proxyValue(eventsProxy(), i, "rstIDDevice").toLongLong() == device &&
                QuickItems::proxyValue(eventsProxy(), i, "final").toBool() != running)
                return i;
        return -1;
    }
    // The time cells the table draws with the red dot of a recording that
    // runs.
    int redDotsDrawn()
    {
        int dots = 0;
        for (const QString& text : QuickItems::drawnColumn(eventsView(), 30))
            dots += text.startsWith(QString::fromUtf8("\xF0\x9F\x94\xB4")) ? 1 : 0;
        return dots;
    }
    // A double click on the row's time cell, as the user opens an event.
    void doubleClickEventRow(int row)
    {
        const int top = QuickItems::rowTop(eventsView(), row, 30);
        QVERIFY2(top >= 0, qPrintable(QString("row %1 is not shown").arg(row)));
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(eventsView(), QPointF(30, top + 12)), 1, 2);
    }
    // The top-level window, once shown, that holds the item of that name,
    // or null.
    static QQuickWindow* windowWith(const char* itemName)
    {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (auto* quick = qobject_cast<QQuickWindow*>(w))
                if (quick->isVisible() && QuickItems::visualItem(quick->contentItem(), itemName))
                    return quick;
        return nullptr;
    }
    // The event player's window once shown, or null.
    static QQuickWindow* eventWindow() { return windowWith("externalArchivePlayer"); }
    // The archive's extended table window once shown, or null.
    static QQuickWindow* extendedWindow() { return windowWith("archiveExtendedTable"); }
    // The camera editor of the tile's camera, opened from the tile's menu
    // by real clicks (right button, "Edit"), once shown; null when not.
    QQuickWindow* editorFromTile(QQuickItem* tile, qint64 id)
    {
        DisplayServer::clickAt(tile, 3);
        QObject* menu = tile->findChild<QObject*>("tileMenu");
        if (!menu || !QTest::qWaitFor([menu] { return menu->property("opened").toBool(); }, 30000) ||
            !DisplayServer::clickMenuEntry(tile->findChild<QQuickItem*>("menuEdit")))
            return nullptr;
        QQuickWindow* editor = DisplayServer::waitWindow("deviceEditor");
        QQuickItem* form =
            editor ? QuickItems::named(ShellFixture::item(editor, "deviceEditor"), "deviceEssentialsForm")
                   : nullptr;
        if (!form || !QTest::qWaitFor([&] { return form->property("id").toLongLong() == id; }, 30000))
            return nullptr;
        return editor;
    }
    QVariantMap deviceRow(qint64 id)
    {
        for (const QJsonValue& row : m_wire.ask("device_trGetList", DTO()).value("entries").toArray())
            if (row.toObject().value("id").toVariant().toLongLong() == id)
                return row.toObject().toVariantMap();
        return {};
    }
    // The camera's newest event recording as the media server lists it to
    // the test's own connection, or an empty object.
    QJsonObject newestEvent(qint64 device)
    {
        const QJsonArray expressions{
            QJsonObject{{"role", "rstIDDevice"}, {"operation", "="}, {"value", device}, {"condition", "and"}},
            QJsonObject{{"role", "type"}, {"operation", "="}, {"value", 2}, {"condition", "and"}}};
        const DTO listed = m_wire.ask(
            "archive_trGetList",
            DTO{{"where", QJsonArray{QJsonObject{{"condition", "and"}, {"expressions", expressions}}}}});
        QJsonObject newest;
        for (const QJsonValue& row : listed.value("entries").toArray())
            if (row.toObject().value("id").toVariant().toLongLong() >
                newest.value("id").toVariant().toLongLong())
                newest = row.toObject();
        return newest;
    }
    // The local day an event recording starts on.
    static QDate dayOf(const QJsonObject& event)
    {
        return QDateTime::fromMSecsSinceEpoch(event.value("dtStart").toVariant().toLongLong()).date();
    }
    // The events table on the day: picked in the live page's calendar by
    // real clicks when it shows another, as a user who looks for an event
    // of a new day after a midnight (the calendar stays on its day).
    void showEventsOf(const QDate& day)
    {
        QQuickItem* calendar = ShellFixture::item(main(), "calendarButton");
        QVERIFY(calendar);
        if (calendar->property("selectedDate").toDate() == day)
            return;
        qInfo("The live page's calendar shows %s: %s picked",
              qPrintable(calendar->property("selectedDate").toDate().toString(Qt::ISODate)),
              qPrintable(day.toString(Qt::ISODate)));
        CalendarPopup::pickDay(calendar, day);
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
        // As the README says: the files of this start, named by its start
        // time and the date, one for each date the run has seen (a new one
        // each midnight): the start's date and each day after it up to
        // today.
        const QDate todayBefore = QDate::currentDate();
        const QStringList files = QDir(clientLogFolder()).entryList({"*.txt"}, QDir::Files, QDir::Name);
        const QDate todayAfter = QDate::currentDate();
        QVERIFY(!files.isEmpty());
        static const QRegularExpression nameRe(
            R"(^(\d{4}_\d{2}_\d{2} \d{2}_\d{2}_\d{2})_(\d{4}-\d{2}-\d{2})\.txt$)");
        const QString started = nameRe.match(files.first()).captured(1);
        QDate day = QDateTime::fromString(started, "yyyy_MM_dd hh_mm_ss").date();
        QVERIFY2(day.isValid(), qPrintable(files.first()));
        for (const QString& name : files)
        {
            const auto m = nameRe.match(name);
            QVERIFY2(m.hasMatch(), qPrintable(name));
            QVERIFY2(m.captured(1) == started && m.captured(2) == day.toString("yyyy-MM-dd"),
                     qPrintable(files.join(", ")));
            day = day.addDays(1);
        }
        const QDate last = day.addDays(-1);
        QVERIFY2(last == todayBefore || last == todayAfter, qPrintable(files.join(", ")));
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

    // A renamed example camera is the user's own: renamed in the editor
    // opened from its tile (real clicks; the answer alone judges it here,
    // the refresh after the server's notice held back), its tile drops the
    // example hint; renamed back from another place (the refresh after the
    // notice judges it), the hint returns.
    void renamedExampleCameraIsTheUsers()
    {
        QQuickItem* example = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((example = m_client.tileOf(kExampleUnserved)) != nullptr, 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(shown(example).startsWith(kExampleHint), qPrintable(shown(example)), 30000);
        QObject* devices = globals()->property("deviceController").value<QObject*>();
        QVERIFY(devices->setProperty("ignoreSrUpdated", true));
        auto heedNotices = qScopeGuard([devices] { devices->setProperty("ignoreSrUpdated", false); });

        QQuickWindow* editor = editorFromTile(example, kExampleUnserved);
        QVERIFY(editor);
        QQuickItem* form =
            QuickItems::named(ShellFixture::item(editor, "deviceEditor"), "deviceEssentialsForm");
        QQuickItem* name = QuickItems::named(form, "nameEdit");
        QTRY_COMPARE_WITH_TIMEOUT(name->property("editText").toString(), QString("Default camera 0"), 30000);
        QVERIFY(QuickItems::focusByClick(QuickItems::textEditOf(name)));
        DisplayServer::keys("ctrl+a");
        DisplayServer::type("Garden");
        DisplayServer::clickAt(QuickItems::named(ShellFixture::item(editor, "deviceEditor"), "okButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("deviceEditor"), 30000);
        QCOMPARE(deviceRow(kExampleUnserved).value("deviceName").toString(), QString("Garden"));
        QTRY_COMPARE_WITH_TIMEOUT(example->property("deviceName").toString(), QString("Garden"), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(!example->property("exampleCamera").toBool() &&
                                      !shown(example).contains(kExampleHint),
                                  qPrintable(shown(example)), 30000);
        if (!shown(example).isEmpty())
            QVERIFY(onScreen(example));
        grabAndSave(main(), "freshServer-example-renamed");

        QVERIFY(devices->setProperty("ignoreSrUpdated", false));
        heedNotices.dismiss();
        const DTO back = m_wire.ask(
            "device_trUpdate",
            DTO{{"values", QJsonObject{{"id", kExampleUnserved}, {"deviceName", "Default camera 0"}}}});
        QVERIFY2(back.value("RES").toBool(), QJsonDocument(back).toJson().constData());
        // The answer the tile judges holds the whole row as stored, not only
        // the field the request changed.
        const QJsonObject entry = back.value("entry").toObject();
        QCOMPARE(entry.value("id").toVariant().toLongLong(), kExampleUnserved);
        QCOMPARE(entry.value("deviceName").toString(), QString("Default camera 0"));
        QCOMPARE(entry.value("source").toString(), QString("rtsp://127.0.0.1/abc"));
        QTRY_VERIFY2_WITH_TIMEOUT(example->property("exampleCamera").toBool() &&
                                      shown(example).startsWith(kExampleHint),
                                  qPrintable(shown(example)), 30000);
        QCOMPARE(example->property("deviceName").toString(), QString("Default camera 0"));
        QVERIFY(onScreen(example));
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
        QTRY_VERIFY_WITH_TIMEOUT(!(login = DisplayServer::shownWindowNamed("^Quendra$")).isEmpty(), 60000);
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
        QString why;
        QVERIFY2(!ProgramWindows::signIn(second.processId(), &why).isEmpty(), qPrintable(why));

        const QString file = QString("/%1.sdp").arg(kExampleServed);
        const QString own = m_server.path("var/lib/vexoDMS/tileSdp/") +
                            QString::number(QCoreApplication::applicationPid()) + file;
        const QString other =
            m_server.path("var/lib/vexoDMS/tileSdp/") + QString::number(second.processId()) + file;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(other), 60000);
        QVERIFY(QFileInfo::exists(own));
        // The second client's log files: those named by a start time no
        // file had before (each midnight adds one of the same start).
        const auto startOf = [](const QString& name)
        { return name.left(QString("yyyy_MM_dd hh_mm_ss").size()); };
        QSet<QString> startsBefore;
        for (const QString& name : logsBefore)
            startsBefore << startOf(name);
        QString secondStart;
        for (const QString& name : QDir(clientLogFolder()).entryList({"*.txt"}, QDir::Files))
            if (!startsBefore.contains(startOf(name)))
                secondStart = startOf(name);
        QVERIFY2(!secondStart.isEmpty(), "the second client writes no log file of its own");
        // The second client's live answers that name the camera, as its log
        // shows them.
        const auto secondsAnswers = [&]
        {
            int count = 0;
            QDir folder(clientLogFolder());
            for (const QString& name : folder.entryList({secondStart + "_*.txt"}, QDir::Files))
            {
                QFile log(folder.filePath(name));
                if (log.open(QIODevice::ReadOnly))
                    for (const QByteArray& line : log.readAll().split('\n'))
                        if (line.contains("RECEIVE") && line.contains("device_saGetSDP") &&
                            line.contains("\"RES\":true"))
                            ++count;
            }
            return count;
        };
        const int answered = secondsAnswers();

        // The stop's time as the file system tells it (a file written now):
        // file times are the kernel's, whatever clock the suite runs under.
        const QString stopMark = m_server.path("stopMark");
        {
            QFile mark(stopMark);
            QVERIFY(mark.open(QIODevice::WriteOnly | QIODevice::Truncate) && mark.write("stop\n") > 0);
        }
        const QDateTime stopped = QFileInfo(stopMark).lastModified().addSecs(-1);
        QCOMPARE(m_server.stop(SIGTERM), 0);
        startServer();
        // Both ask again for the camera once signed in again, each writing its
        // own file; the later view takes the camera from the earlier (one view
        // a camera for a user), whose tile says so.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo(own).lastModified() > stopped && QFileInfo(other).lastModified() > stopped, 90000);
        QTRY_VERIFY_WITH_TIMEOUT(secondsAnswers() > answered, 60000);
        // Which of the two asks last after the restart is the machine's to
        // decide: this client's tile plays, or says where the camera went
        // (after the hint, on an example camera).
        const auto elsewhere = [](const QString& text)
        { return text == kElsewhere || text == QString(kExampleHint) + "\n" + kElsewhere; };
        QTRY_VERIFY2_WITH_TIMEOUT(plays(m_client.tileOf(kExampleServed)) ||
                                      elsewhere(shown(m_client.tileOf(kExampleServed))),
                                  qPrintable(shown(m_client.tileOf(kExampleServed))), 60000);
        QVERIFY(second.state() == QProcess::Running);
        second.terminate();
        QVERIFY(second.waitForFinished(20000));
        camera.stop();
        const QStringList clientErrors = errorLines(logLines(clientLogFolder()));
        QVERIFY2(clientErrors.isEmpty(), qPrintable(clientErrors.join("\n")));
    }

    // The server stopped while an event records, and an event recorded
    // while the client was away (its row put in while the server was
    // stopped): once the client has signed in again, the table shows both,
    // the first one ended, without its red dot, with no new event or notice
    // to bring them (the camera is switched off meanwhile). The archive's
    // extended table, opened by clicks before the stop and left open, lists
    // the event recorded while away too.
    void eventsTableCatchesUpAfterARestart()
    {
        m_wire.disconnect();
        QVERIFY(m_wire.signIn(m_port, "admin"));
        RtspTestServer camera;
        RtspTestServer::Options options = RtspTestServer::Options::small(10, false);
        options.port = 8554;
        options.path = "/live";
        QVERIFY2(camera.start(options), qPrintable("port 8554 must be free: " + camera.errorText()));
        const DTO on = m_wire.ask("device_trUpdate", DTO{{"values", QJsonObject{{"id", kExampleServed},
                                                                                {"enabled", true},
                                                                                {"isDetectMotion", true}}}});
        QVERIFY2(on.value("RES").toBool(), QJsonDocument(on).toJson().constData());
        QVERIFY(eventsView()->isVisible());
        // The extended table lists the day it opens on: when a midnight
        // comes between the running event's start and that opening, the
        // event cut is the next one, of the new day (once the running one
        // has ended: up to 90 s, and the next one's start).
        qint64 cut = 0;
        qint64 signIns = 0;
        QQuickWindow* extended = nullptr;
        QQuickItem* extendedView = nullptr;
        QObject* extendedList = nullptr;
        for (QDate newDay; cut == 0;)
        {
            // The running event as the media server lists it, shown in the
            // table on its day.
            QJsonObject event;
            QTRY_VERIFY2_WITH_TIMEOUT(
                (event = newestEvent(kExampleServed), !event.isEmpty() &&
                                                          !event.value("final").toVariant().toBool() &&
                                                          (!newDay.isValid() || dayOf(event) == newDay)),
                qPrintable("no running event on the server; the camera: " + camera.describe()),
                newDay.isValid() ? 300000 : 90000);
            showEventsOf(dayOf(event));
            if (QTest::currentTestFailed())
                return;
            QTRY_VERIFY2_WITH_TIMEOUT(eventRow(kExampleServed, true) >= 0,
                                      qPrintable("no running event; the camera: " + camera.describe()),
                                      90000);
            QTRY_VERIFY_WITH_TIMEOUT(redDotsDrawn() == 1, 30000);
            const int row = eventRow(kExampleServed, true);
            cut = QuickItems::proxyValue(eventsProxy(), row, "id").toLongLong();
            const QDate cutDay = QDateTime::fromMSecsSinceEpoch(
                                     QuickItems::proxyValue(eventsProxy(), row, "dtStart").toLongLong())
                                     .date();
            signIns = m_client.net("amountAuthorizedConnections").toLongLong();

            // The archive's extended table, opened by clicks and left open over
            // the restart, lists the running event.
            DisplayServer::clickAt(ShellFixture::item(main(), "tabArchive"));
            QTRY_VERIFY_WITH_TIMEOUT(ShellFixture::item(main(), "pageArchive")->isVisible(), 30000);
            DisplayServer::clickAt(ShellFixture::item(main(), "archiveExtendedButton"));
            QTRY_VERIFY_WITH_TIMEOUT(
                (extended = extendedWindow()) != nullptr && DisplayServer::isShown(extended), 30000);
            QQuickItem* table = ShellFixture::item(extended, "archiveExtendedTable");
            extendedView = ShellFixture::item(extended, "archiveExtendedTableView");
            extendedList = table->property("archiveController").value<QObject*>();
            QVERIFY(extendedView && extendedList);
            const QDate listed = QDateTime::fromMSecsSinceEpoch(
                                     table->property("dateRange").toMap().value("dtInsertStart").toLongLong())
                                     .date();
            if (listed != cutDay)
            {
                QVERIFY2(!newDay.isValid(),
                         qPrintable(QString("the extended table lists %1, the event started on %2")
                                        .arg(listed.toString(Qt::ISODate), cutDay.toString(Qt::ISODate))));
                qInfo("The extended table lists %s, the event started on %s: the next event",
                      qPrintable(listed.toString(Qt::ISODate)), qPrintable(cutDay.toString(Qt::ISODate)));
                newDay = listed;
                cut = 0;
                extended->close();
                QTRY_VERIFY_WITH_TIMEOUT(!extendedWindow(), 30000);
                DisplayServer::clickAt(ShellFixture::item(main(), "tabDesktop"));
                QTRY_VERIFY_WITH_TIMEOUT(eventsView()->isVisible(), 30000);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowOf(extendedList, "id", QString::number(cut)) >= 0, 30000);

        QCOMPARE(m_server.stop(SIGTERM), 0);
        camera.stop();
        qint64 away = 0;
        {
            const QString connection = "freshServerArchive";
            auto closeDb = qScopeGuard([&] { QSqlDatabase::removeDatabase(connection); });
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
                db.setDatabaseName(m_server.path("var/lib/vexoDMS/main.db"));
                QVERIFY2(db.open(), qPrintable(db.lastError().text()));
                QSqlQuery query(db);
                QVERIFY2(
                    query.exec(QString("UPDATE device SET enabled = 0 WHERE id = %1").arg(kExampleServed)),
                    qPrintable(query.lastError().text()));
                QVERIFY(
                    query.exec(QString("SELECT filePath, dtEnd, duration, dtStart FROM archive WHERE id = %1")
                                   .arg(cut)));
                QVERIFY(query.next());
                const QString file = query.value(0).toString();
                const qint64 end = query.value(1).toLongLong();
                const qint64 duration = query.value(2).toLongLong();
                const QDate cutDay = QDateTime::fromMSecsSinceEpoch(query.value(3).toLongLong()).date();
                query.finish();
                // The recording while away: a copy of the cut one's file, a
                // minute after it, on the cut one's day (the day both tables
                // list): when that minute is on the next day, in the day's
                // last second.
                const QString copy = QFileInfo(file).path() + "/away-" + QFileInfo(file).fileName();
                QVERIFY2(QFile::copy(file, copy), qPrintable(file));
                qint64 start = end + 60000;
                if (QDateTime::fromMSecsSinceEpoch(start).date() != cutDay)
                {
                    start = QDateTime(cutDay, QTime(23, 59, 59)).toMSecsSinceEpoch();
                    qInfo("The recording while away starts at %s",
                          qPrintable(QDateTime::fromMSecsSinceEpoch(start).toString(Qt::ISODate)));
                }
                query.prepare("INSERT INTO archive (rstIDDevice, rstIdOwner, deviceName, type, archiveUuid, "
                              "dtStart, dtEnd, "
                              "duration, xOffset, filePath, final, dtInsert, dtUpdate, detected, "
                              "youtubeUploadedStatus, "
                              "tgUploadedStatus) SELECT rstIDDevice, rstIdOwner, deviceName, type, :uuid, "
                              ":start, :end, "
                              "duration, :xOffset, :file, 1, :now, :now, detected, "
                              "youtubeUploadedStatus, "
                              "tgUploadedStatus FROM archive WHERE id = :cut");
                query.bindValue(":uuid", QUuid::createUuid().toString());
                query.bindValue(":start", start);
                query.bindValue(":end", start + duration);
                query.bindValue(":xOffset",
                                QDateTime::fromMSecsSinceEpoch(start).time().msecsSinceStartOfDay());
                query.bindValue(":file", copy);
                query.bindValue(":now", QDateTime::currentMSecsSinceEpoch());
                query.bindValue(":cut", cut);
                QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
                away = query.lastInsertId().toLongLong();
            }
        }
        QVERIFY(away > 0);

        startServer();
        QTRY_COMPARE_WITH_TIMEOUT(m_client.net("amountAuthorizedConnections").toLongLong(), signIns + 1,
                                  30000);
        // The extended table, still open, asked anew: the row recorded while
        // away drawn in its place, the table drawing its rows as listed,
        // and the X server showing the window as Qt draws it.
        const QString awayId = QString::number(away);
        QTRY_VERIFY2_WITH_TIMEOUT(
            QuickItems::drawnColumn(extendedView, 30).values().contains(awayId),
            qPrintable(QStringList(QuickItems::drawnColumn(extendedView, 30).values()).join(",")), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::viewDiffersFromModel(extendedView, extendedList, "id", 30),
                                  QString(), 30000);
        QVERIFY(DisplayServer::isShown(extended));
        QVERIFY(DisplayServer::showsAsDrawn(extendedView));
        grabAndSave(extended, "freshServer-extended-after-restart");
        extended->close();
        QTRY_VERIFY_WITH_TIMEOUT(!extendedWindow(), 30000);
        // Back on the desktop, as the user watches the events table.
        DisplayServer::clickAt(ShellFixture::item(main(), "tabDesktop"));
        QTRY_VERIFY_WITH_TIMEOUT(eventsView()->isVisible(), 30000);
        const auto rowOf = [&](qint64 id)
        {
            for (int i = 0; i < QuickItems::shownRowCount(events()); ++i)
                if (QuickItems::proxyValue(eventsProxy(), i, "id").toLongLong() == id)
                    return i;
            return -1;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(rowOf(away) >= 0 && rowOf(cut) >= 0 &&
                                      QuickItems::proxyValue(eventsProxy(), rowOf(cut), "final").toBool(),
                                  qPrintable(QString("rows %1 of %2").arg(rowOf(away)).arg(rowOf(cut))),
                                  30000);
        QCOMPARE(eventRow(kExampleServed, true), -1);
        // On the screen: no red dot, and the new row drawn.
        QTRY_COMPARE_WITH_TIMEOUT(redDotsDrawn(), 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowTop(eventsView(), rowOf(away), 30) >= 0, 30000);
        QVERIFY(DisplayServer::isShown(main()));
        grabAndSave(main(), "freshServer-events-after-restart");

        // The camera as the first start made it, for the next function.
        m_wire.disconnect();
        QVERIFY(m_wire.signIn(m_port, "admin"));
        const DTO back = m_wire.ask(
            "device_trUpdate",
            DTO{{"values",
                 QJsonObject{{"id", kExampleServed}, {"enabled", true}, {"isDetectMotion", false}}}});
        QVERIFY2(back.value("RES").toBool(), QJsonDocument(back).toJson().constData());
    }

    // The README's way to a first event: its test camera, run as the README
    // runs it (the script's own picture, 1920x1080 with the ball), serves
    // the second example camera; motion detection, off as the first start
    // made the camera, is switched on in the editor opened from the tile
    // (real clicks) and left at its default sensitivity. An event row comes
    // within a minute, with the red dot of a recording that runs; a double
    // click on it says that its file is not ready yet. Once it has ended
    // (the camera switched off from the tile's menu, which then shows its
    // off sign) the row plays in the event window. Switched on again from
    // another place, the tile drops its off sign and its picture moves.
    void firstEventAsTheReadmeSays()
    {
        RtspTestServer::Options options;
        options.port = 8554;
        options.path = "/live";
        RtspTestServer camera;
        QVERIFY2(camera.start(options), qPrintable("port 8554 must be free: " + camera.errorText()));
        QQuickItem* served = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((served = m_client.tileOf(kExampleServed)) && plays(served),
                                  qPrintable("the camera: " + camera.describe()), 90000);
        QCOMPARE(deviceRow(kExampleServed).value("isDetectMotion").toBool(), false);

        QQuickWindow* editor = editorFromTile(served, kExampleServed);
        QVERIFY(editor);
        QQuickItem* editorItem = ShellFixture::item(editor, "deviceEditor");
        DisplayServer::clickAt(QuickItems::named(editorItem, "tabDetection"));
        QQuickItem* detection = QuickItems::named(editorItem, "deviceDetectionForm");
        QQuickItem* motion = QuickItems::named(editorItem, "panel_isDetectMotion");
        QVERIFY(detection && motion);
        // The form holds the camera's flags and its motion settings.
        QTRY_VERIFY_WITH_TIMEOUT(motion->isVisible() && !detection->property("pluginRow").isNull() &&
                                     detection->property("pluginRow").toMap().contains("movement_sens"),
                                 30000);
        QCOMPARE(detection->property("pluginRow").toMap().value("movement_sens").toInt(), 97);
        QVERIFY(!motion->property("checked").toBool());
        QVERIFY(QuickItems::drawnAgain(editor));
        const qint64 eventsBefore = newestEvent(kExampleServed).value("id").toVariant().toLongLong();
        DisplayServer::clickAt(motion);
        QTRY_VERIFY_WITH_TIMEOUT(deviceRow(kExampleServed).value("isDetectMotion").toBool(), 30000);
        QElapsedTimer sinceOn;
        sinceOn.start();
        grabAndSave(editor, "freshServer-motion-on");
        DisplayServer::clickAt(QuickItems::named(editorItem, "okButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("deviceEditor"), 30000);

        // An event row within a minute, its recording running: the media
        // server's event, and its row in the table on the event's day (the
        // clicks that pick it when the calendar shows another are the
        // test's time, not the client's).
        QVERIFY(eventsView()->isVisible());
        QJsonObject event;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (event = newestEvent(kExampleServed), event.value("id").toVariant().toLongLong() > eventsBefore),
            qPrintable(QString("no event on the server after %1 s; the camera: %2")
                           .arg(sinceOn.elapsed() / 1000)
                           .arg(camera.describe())),
            int(qMax<qint64>(1000, 60000 - sinceOn.elapsed())));
        QElapsedTimer picking;
        picking.start();
        showEventsOf(dayOf(event));
        if (QTest::currentTestFailed())
            return;
        const int minuteLeft = int(qMax<qint64>(1000, 60000 - sinceOn.elapsed() + picking.elapsed()));
        // The new event's row (the rows of the events before it, ended, are
        // on the table already).
        const qint64 eventId = event.value("id").toVariant().toLongLong();
        const auto rowOfEvent = [&]
        {
            for (int i = 0; i < QuickItems::shownRowCount(events()); ++i)
                if (QuickItems::proxyValue(eventsProxy(), i, "id").toLongLong() == eventId)
                    return i;
            return -1;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(rowOfEvent() >= 0,
                                  qPrintable(QString("no event after %1 s; the camera: %2")
                                                 .arg(sinceOn.elapsed() / 1000)
                                                 .arg(camera.describe())),
                                  minuteLeft);
        const int running = eventRow(kExampleServed, true);
        if (running >= 0)
        {
            QTRY_VERIFY_WITH_TIMEOUT(redDotsDrawn() == 1, 30000);
            doubleClickEventRow(running);
            QQuickWindow* notReady = DisplayServer::waitWindow("fileNotReadyDialog");
            QVERIFY(notReady);
            QVERIFY(QuickItems::withText(notReady->contentItem(), "File is not yet ready."));
            DisplayServer::clickAt(ShellFixture::item(notReady, "dialogButton1"));
            QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("fileNotReadyDialog"), 30000);
        }
        QVERIFY(eventId > 0);

        // Switched off from the tile's menu, the camera's event ends.
        DisplayServer::clickAt(served, 3);
        QObject* menu = served->findChild<QObject*>("tileMenu");
        QVERIFY(menu);
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), 30000);
        QQuickItem* enable = served->findChild<QQuickItem*>("menuEnable");
        QVERIFY(enable && !enable->property("nextEnabled").toBool());
        QVERIFY(DisplayServer::clickMenuEntry(enable));
        QTRY_VERIFY_WITH_TIMEOUT(!deviceRow(kExampleServed).value("enabled").toBool(), 30000);
        // The tile shows its off sign, on the X screen.
        QQuickItem* offSign = QuickItems::visualItem(served, "disabledLayer");
        QVERIFY(offSign);
        QTRY_VERIFY_WITH_TIMEOUT(offSign->isVisible(), 30000);
        QVERIFY(DisplayServer::isShown(main()));
        QVERIFY(DisplayServer::showsAsDrawn(offSign));
        QTRY_VERIFY_WITH_TIMEOUT(rowOfEvent() >= 0 &&
                                     QuickItems::proxyValue(eventsProxy(), rowOfEvent(), "final").toBool(),
                                 60000);
        QTRY_COMPARE_WITH_TIMEOUT(redDotsDrawn(), 0, 30000);

        // Ended, it plays in the event window: its picture moves.
        doubleClickEventRow(rowOfEvent());
        QQuickWindow* window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = eventWindow()) != nullptr && DisplayServer::isShown(window),
                                 30000);
        QQuickItem* playerItem = QuickItems::visualItem(window->contentItem(), "externalArchivePlayer");
        QObject* player =
            playerItem->property("video").value<QObject*>()->property("player").value<QObject*>();
        QTRY_VERIFY_WITH_TIMEOUT(player->property("frameCount").toInt() > 0, 60000);
        QQuickItem* area = ShellFixture::item(window, "archiveVideoArea");
        QVERIFY(area);
        const QImage first = DisplayServer::onScreen(area);
        QTRY_VERIFY_WITH_TIMEOUT(
            player->property("state").toInt() == 6 || DisplayServer::onScreen(area) != first, 30000);
        grabAndSave(window, "freshServer-first-event");
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!eventWindow(), 30000);

        // The camera switched on again from another place: the tile follows.
        QVERIFY(!served->property("tileEnabled").toBool());
        const DTO on = m_wire.ask("device_trUpdate",
                                  DTO{{"values", QJsonObject{{"id", kExampleServed}, {"enabled", true}}}});
        QVERIFY2(on.value("RES").toBool(), QJsonDocument(on).toJson().constData());
        QTRY_VERIFY_WITH_TIMEOUT(served->property("tileEnabled").toBool(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(plays(served), 60000);
        // On the screen: the off sign gone, the camera's picture moving.
        QVERIFY(!offSign->isVisible());
        QVERIFY(DisplayServer::isShown(main()));
        QVERIFY(DisplayServer::waitAtRest(served));
        const QImage still = DisplayServer::onScreen(served);
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::onScreen(served) != still, 30000);
        camera.stop();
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
