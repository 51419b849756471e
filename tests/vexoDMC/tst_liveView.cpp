// The live page against the real media server with two cameras on RTSP test
// servers, driven by real pointer events (xdotool) on the test display: both
// cameras play in their tiles after a local login (the screen's pixels
// change), the stream files lie in the program's absolute folder and the
// working directory stays where it was; the layout buttons give their cell
// counts (also "Middle mode" in the one with a big cell); a drag swaps two
// cameras' places in the database; a drop on an empty cell opens no editor
// and the dragged tile is drawn above the cells; the enlarged tile turns and
// mirrors as its camera's cell; the tile menu
// disables and enables a camera and asks before deleting one; detection
// pushes reach only their camera's tile; a refused live request is not asked
// again, "not yet" answers are asked again after growing pauses (a camera
// that sends pictures only later); the tile of a camera whose port refuses
// says so and since when, also on an example camera's address; a camera added (from an empty tile and from
// the device table) with the address of a camera already there plays in its tile, its stream asked for once;
// a newer view of a camera by another connection of the same user is told on the tile and a click takes it
// back; a restarted server plays again by itself; with the server gone the tiles say so; views past the
// user's cap (40 cameras, 30 views) are refused and, after the layout changed, every refused tile says why,
// whole.
#include "DisplayServer.h"
#include "FreePort.h"
#include "QuickItems.h"
#include "RtspTestServer.h"
#include "Screenshots.h"
#include "ServerDevices.h"
#include "ServerRun.h"
#include "ShellFixture.h"
#include "WireTestClient.h"

#include "vexoClientController/controller/ControllerBase.h"
#include "vexoClientController/network/ClientNetworkSimple.h"
#include "vexoCore/Utils.h"
#include "vexoDMC/HandleRecievedMessages.h"
#include "vexoDMC/client/controllers/DeviceController.h"

#include <QJSValue>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QScreen>
#include <QtTest>
#include <csignal>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

namespace
{
// The live answers the spy (on the device controller's saGetSDP) caught for
// one device, in order.
QList<QJsonObject> answersFor(const QSignalSpy& answers, qint64 id)
{
    QList<QJsonObject> list;
    for (const QList<QVariant>& call : answers)
    {
        const QJsonObject answer = call.at(0).toJsonObject();
        if (answer.value("requestParams").toObject().value("idDevice").toVariant().toLongLong() == id)
            list << answer;
    }
    return list;
}
} // namespace

class TestLiveView : public QObject
{
    Q_OBJECT

    ServerRun m_server;
    ShellFixture m_client;
    RtspTestServer m_cameras[2];
    WireTestClient m_wire;
    quint16 m_port = 0;
    qint64 m_ids[2] = {0, 0};
    int m_rtspType = 0; // the device type of RTSP cameras
    QString m_startDir;

    // The test cameras' stream: small, few frames, no sound.
    static RtspTestServer::Options smallCamera()
    {
        RtspTestServer::Options options;
        options.width = 320;
        options.height = 240;
        options.fps = 10;
        options.audio = false;
        return options;
    }
    QQuickWindow* main() { return m_client.main; }
    QObject* globals() { return main()->findChild<QObject*>("globalObjects"); }
    QObject* grid() { return ShellFixture::item(main(), "tileGrid"); }
    // The tile of the grid's current cell.
    QQuickItem* tile(int index) { return m_client.tile(index); }
    QObject* player(QQuickItem* tile) { return tile ? tile->property("player").value<QObject*>() : nullptr; }
    int frames(QQuickItem* tile)
    {
        QObject* p = player(tile);
        return p ? p->property("frameCount").toInt() : -1;
    }
    bool plays(QQuickItem* tile)
    {
        QObject* p = player(tile);
        return p && p->property("state").toInt() == 3;
    }
    QQuickItem* tileOf(qint64 id) { return m_client.tileOf(id); }
    // A camera added on the media server at the address, in the grid's
    // cell `index`, and its tile once the grid shows it (null when it does
    // not; *id is the camera's).
    QQuickItem* addCameraTile(const QString& name, const QString& url, int index, qint64* id)
    {
        *id = ServerDevices::addCamera(m_wire, m_rtspType, name, url, index);
        QQuickItem* t = nullptr;
        if (*id > 0 && !QTest::qWaitFor([&] { return (t = tileOf(*id)) != nullptr; }, 20000))
            qWarning() << "no tile for camera" << *id;
        return t;
    }
    // The camera's pending live retry dropped and the camera removed from
    // the media server through this client, as its Delete does, so that
    // the client forgets it: the media server tells nobody else of a
    // removal, and a camera removed over the wire client's connection would
    // stay on this client's pages (its tile, its archive line) for the
    // functions after.
    void removeCamera(qint64 id)
    {
        QVERIFY(QMetaObject::invokeMethod(globals(), "clearRetry", Q_ARG(QVariant, id)));
        QObject* devices = globals()->property("deviceController").value<QObject*>();
        QVERIFY(devices);
        const QJsonObject request{{"values", QJsonObject{{"id", id}}}};
        QVERIFY(QMetaObject::invokeMethod(devices, "trRemove", Q_ARG(QJsonObject, request)));
        QTRY_VERIFY_WITH_TIMEOUT(deviceRow(id).isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!tileOf(id), 30000);
        const auto hasLine = [&]
        {
            for (const QVariant& line : ShellFixture::item(main(), "timeLineBox")->property("lines").toList())
                if (line.toMap().value("id").toLongLong() == id)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!hasLine(), 30000);
    }

    // Puts in a timer for the live retries that only the test fires, and
    // the real one back when it goes: the pauses are read, never waited for.
    struct ManualRetryTimer
    {
        explicit ManualRetryTimer(QObject* globals)
            : m_globals(globals), m_real(globals->property("retryTimerComponent")), m_fake(qmlEngine(globals))
        {
            m_fake.setData("import QtQml 2.15\n"
                           "QtObject {\n"
                           "    property int interval: 0\n"
                           "    property var action: null\n"
                           "    property bool running: false\n"
                           "    function start() { running = true }\n"
                           "    function fire() { running = false; if (action) action(); destroy() }\n"
                           "}\n",
                           QUrl());
            m_globals->setProperty("retryTimerComponent", QVariant::fromValue(&m_fake));
        }
        ~ManualRetryTimer() { m_globals->setProperty("retryTimerComponent", m_real); }
        QObject* m_globals;
        QVariant m_real;
        QQmlComponent m_fake;
    };
    // The pending retry of a device's live request ({"delay", "timer"}).
    QJSValue retryOf(qint64 id)
    {
        return globals()->property("sdpRetries").value<QJSValue>().property(QString::number(id));
    }
    int retryDelay(qint64 id)
    {
        const QJSValue retry = retryOf(id);
        return retry.isObject() ? retry.property("delay").toInt() : -1;
    }
    // A failed live answer for the device, as the server sends it.
    bool failLive(qint64 id, int code)
    {
        const QVariantMap answer{{"FN", "device_saGetSDP"},
                                 {"RES", false},
                                 {"ERRCODE", code},
                                 {"requestParams", QVariantMap{{"idDevice", id}}}};
        return QMetaObject::invokeMethod(globals(), "onLiveRequestFailed", Q_ARG(QVariant, answer));
    }

    DTO deviceRow(qint64 id)
    {
        const DTO list = m_wire.ask("device_trGetList", DTO());
        for (const QJsonValue& row : list.value("entries").toArray())
            if (row.toObject().value("id").toVariant().toLongLong() == id)
                return DTO(row.toObject());
        return DTO();
    }
    // The object labels a tile draws.
    static QStringList labels(QQuickItem* root)
    {
        QStringList found;
        if (root->objectName() == QLatin1String("objectLabel") && root->isVisible())
            found << root->property("text").toString();
        for (QQuickItem* child : root->childItems())
            found << labels(child);
        return found;
    }
    QQuickItem* menuItem(QQuickItem* tile, const char* name)
    {
        for (QQuickItem* item : tile->findChildren<QQuickItem*>(name))
            return item;
        return nullptr;
    }
    void openMenu(QQuickItem* t)
    {
        DisplayServer::clickAt(t, 3);
        QObject* menu = t->findChild<QObject*>("tileMenu");
        QVERIFY(menu);
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), 30000);
    }
    // A real click on a tile menu's entry once the pointer rests on it.
    void clickMenuEntry(QQuickItem* entry)
    {
        QVERIFY2(DisplayServer::clickMenuEntry(entry), qPrintable(entry ? entry->objectName() : "no entry"));
    }
    // A user's drag with the left button held: pressed at a, moved to b in
    // small steps, not yet released.
    static void pressAndMove(const QPoint& a, const QPoint& b)
    {
        QVERIFY(DisplayServer::drag(a, b, 10, false));
    }
    void waitPlaying(int index, int moreFrames = 10)
    {
        QTRY_VERIFY_WITH_TIMEOUT(plays(tile(index)), 30000);
        const int before = frames(tile(index));
        QTRY_VERIFY_WITH_TIMEOUT(frames(tile(index)) >= before + moreFrames, 20000);
    }

    // An event row of the first camera.
    QJsonObject eventRow(int id, qint64 at, const char* detected, bool final)
    {
        return QJsonObject{{"id", id},
                           {"dtStart", at},
                           {"dtInsert", at},
                           {"detected", detected},
                           {"deviceName", "door"},
                           {"final", final},
                           {"type", 2},
                           {"rstIDDevice", m_ids[0]}};
    }
    // The rows of a refresh after a push reach the controller's list.
    void arriveEvents(QObject* controller, const QJsonArray& rows)
    {
        auto router = qSharedPointerObjectCast<VexoDesktopMediaClient::HandleRecievedMessages>(
            ClientController::ControllerBase::clientNetwork()->handleReceivedMessages());
        QVERIFY(router);
        emit router->archiveMessage(
            "saGetList", SpDto(new DTO{{"FN", "archive_saGetList"},
                                       {"RES", true},
                                       {"_doNotClearModel", true},
                                       {"_receiver", controller->property("objectNumber").toString()},
                                       {"entries", rows}}));
    }
    // Empty when every time the events table draws carries the recording
    // mark exactly when its row is still being recorded; else the rows
    // that differ.
    static QString marksDifferFromRecords(QQuickItem* view, QObject* archive)
    {
        const QMap<int, QString> drawn = QuickItems::drawnColumn(view, 55);
        if (drawn.isEmpty())
            return "no time drawn";
        QStringList wrong;
        for (auto it = drawn.cbegin(); it != drawn.cend(); ++it)
        {
            const bool marked = it.value().startsWith(QString::fromUtf8("\U0001F534"));
            const QString final = QuickItems::cell(archive, it.key(), "final");
            if (marked != (final == QLatin1String("false")))
                wrong << QString("row %1 (id %2, final %3) drawn '%4'")
                             .arg(it.key())
                             .arg(QuickItems::cell(archive, it.key(), "id"), final, it.value());
        }
        return wrong.join("; ");
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("xdotool").isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display and xdotool");
        QVERIFY(m_server.valid());
        QVERIFY((m_port = ServerDevices::startSignedIn(m_server, m_wire)) != 0);
        QVERIFY((m_rtspType = ServerDevices::rtspType(m_wire)) > 0);
        // Only the two test cameras: the seeded sample rows go.
        QVERIFY(ServerDevices::removeAll(m_wire));
        RtspTestServer::Options options = smallCamera();
        const char* names[2] = {"door", "yard"};
        for (int i = 0; i < 2; ++i)
        {
            options.pattern = i == 0 ? "ball" : "smpte";
            QVERIFY2(m_cameras[i].start(options), qPrintable(m_cameras[i].errorText()));
            QVERIFY((m_ids[i] =
                         ServerDevices::addCamera(m_wire, m_rtspType, names[i], m_cameras[i].url(), i)) > 0);
        }

        QVERIFY(m_client.start(m_server.root(), {{"server/port", m_port}}));
        m_startDir = QDir::currentPath();
        QVERIFY(m_client.signInThroughLogin());
    }

    void cleanupTestCase()
    {
        m_client.stop();
        for (RtspTestServer& camera : m_cameras)
            camera.stop();
    }

    // Both cameras play in their own cells; the screen's pixels of each tile
    // change; each stream file is
    // "<program>/../var/lib/vexoDMS/tileSdp/<this process's id>/<id>.sdp"
    // with an even RTP port; the working directory has not moved.
    void twoCamerasPlayLive()
    {
        QTRY_VERIFY_WITH_TIMEOUT(tileOf(m_ids[0]) == tile(0), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(tileOf(m_ids[1]) == tile(1), 20000);
        waitPlaying(0);
        waitPlaying(1);
        QCOMPARE(ShellFixture::item(main(), "tile0")
                     ->findChild<QQuickItem*>("nameText")
                     ->property("text")
                     .toString(),
                 QString("door"));

        for (int i = 0; i < 2; ++i)
        {
            const QString path = QDir::cleanPath(m_server.root() + "/var/lib/vexoDMS/tileSdp/" +
                                                 QString::number(QCoreApplication::applicationPid()) + "/" +
                                                 QString::number(m_ids[i]) + ".sdp");
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            const QString sdp = QString::fromUtf8(file.readAll());
            const QRegularExpressionMatch m = QRegularExpression("m=video (\\d+) ").match(sdp);
            QVERIFY2(m.hasMatch(), qPrintable(sdp));
            QCOMPARE(m.captured(1).toInt() % 2, 0);
            QCOMPARE(player(tile(i))->property("mrl").toString(), QUrl::fromLocalFile(path).toString());
        }
        QCOMPARE(QDir::currentPath(), m_startDir);

        // The pictures on the screen: drawn, and moving.
        QImage first, firstOther;
        QTRY_VERIFY_WITH_TIMEOUT((first = DisplayServer::onScreen(tile(0)), distinctColours(first) > 8),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            (firstOther = DisplayServer::onScreen(tile(1)), distinctColours(firstOther) > 4), 30000);
        QImage second;
        QTRY_VERIFY_WITH_TIMEOUT((second = DisplayServer::onScreen(tile(0))) != first, 30000);
        first.save(screenshotPath("liveView-tile0-a"));
        second.save(screenshotPath("liveView-tile0-b"));
        grabAndSave(main(), "liveView-two-cameras");
    }

    // A camera added with the address of a camera already on the server
    // (its running pipeline is shared, so its stream is answered before the
    // refreshed device list comes): added from an empty tile (in that cell)
    // and from the device table's Add, its tile plays, and its stream is
    // asked for once per add.
    void cameraAddedWithAnAddressInUsePlays()
    {
        QTRY_VERIFY_WITH_TIMEOUT(tileOf(m_ids[0]) && tileOf(m_ids[1]), 20000);
        QObject* devices = globals()->property("deviceController").value<QObject*>();
        QSignalSpy answers(devices, SIGNAL(saGetSDP(QJsonObject)));
        const auto editor = []() -> QQuickWindow*
        {
            for (QWindow* w : QGuiApplication::topLevelWindows())
                if (w->objectName() == "deviceEditor" && w->isVisible())
                    return qobject_cast<QQuickWindow*>(w);
            return nullptr;
        };
        const QString address = m_cameras[0].url().mid(QString("rtsp://").size());
        QList<qint64> added;
        qint64 marker = 987700;
        for (const QString way : {"tile", "table"})
        {
            int cell = -1;
            if (way == "tile")
            {
                for (int i = 0; i < 8 && cell < 0; ++i)
                    if (tile(i) && tile(i)->property("empty").toBool())
                        cell = i;
                QVERIFY(cell >= 0);
                DisplayServer::clickAt(tile(cell));
            }
            else
            {
                DisplayServer::clickAt(ShellFixture::item(main(), "tabDevices"));
                QQuickItem* add = ShellFixture::item(main(), "deviceAddButton");
                QTRY_VERIFY_WITH_TIMEOUT(add && add->isVisible(), 30000);
                DisplayServer::clickAt(add);
            }
            QQuickWindow* window = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((window = editor()) != nullptr, 30000);
            QVERIFY(DisplayServer::waitShown(window));
            QQuickItem* form =
                QuickItems::named(ShellFixture::item(window, "deviceEditor"), "deviceEssentialsForm");
            QVERIFY(form);
            QTRY_VERIFY(
                QuickItems::named(form, "nameEdit")->property("editText").toString().startsWith("IPCAMERA "));
            DisplayServer::clickAt(QuickItems::textEditOf(QuickItems::named(form, "urlEdit")));
            DisplayServer::type(address);
            DisplayServer::clickAt(QuickItems::named(ShellFixture::item(window, "deviceEditor"), "okButton"));
            QTRY_VERIFY_WITH_TIMEOUT(editor() == nullptr, 30000);
            // The new row: the second one with the address.
            qint64 id = 0;
            const auto newId = [&]
            {
                for (const QJsonValue& row : m_wire.ask("device_trGetList", DTO()).value("entries").toArray())
                {
                    const qint64 rowId = row.toObject().value("id").toVariant().toLongLong();
                    if (row.toObject().value("source").toString() == m_cameras[0].url() &&
                        rowId != m_ids[0] && !added.contains(rowId))
                        return rowId;
                }
                return qint64(0);
            };
            QTRY_VERIFY_WITH_TIMEOUT((id = newId()) != 0, 30000);
            added << id;
            if (way == "table")
            {
                DisplayServer::clickAt(ShellFixture::item(main(), "tabDesktop"));
                QTRY_VERIFY_WITH_TIMEOUT(grid()->property("visible").toBool(), 30000);
            }
            QTRY_VERIFY2_WITH_TIMEOUT(tileOf(id) != nullptr, qPrintable(way), 30000);
            if (cell >= 0)
                QCOMPARE(tileOf(id), tile(cell));
            QTRY_VERIFY_WITH_TIMEOUT(plays(tileOf(id)), 30000);
            const int before = frames(tileOf(id));
            QTRY_VERIFY_WITH_TIMEOUT(frames(tileOf(id)) >= before + 10, 20000);
            // Once: the answer of a request sent after everything the add
            // sent comes after every answer for the new camera.
            ++marker;
            QVERIFY(QMetaObject::invokeMethod(globals(), "startLive", Q_ARG(QVariant, marker)));
            QTRY_COMPARE_WITH_TIMEOUT(answersFor(answers, marker).size(), 1, 30000);
            QCOMPARE(answersFor(answers, id).size(), 1);
        }
        grabAndSave(main(), "liveView-added-with-address-in-use");
        // Removed as the tile menu removes a camera (a removal by another
        // connection is not pushed to this one).
        for (qint64 id : added)
        {
            const QJsonObject removal{{"values", QJsonObject{{"id", id}}}};
            QVERIFY(QMetaObject::invokeMethod(devices, "trRemove", Q_ARG(QJsonObject, removal)));
            QTRY_VERIFY_WITH_TIMEOUT(tileOf(id) == nullptr, 30000);
        }
    }

    // Another connection of the same user (the wire client) asks for the
    // first camera's view: the media server replaces this client's view and
    // tells it; the tile says so on the screen and nothing is asked again;
    // a click on the tile takes the view back, and the other connection is
    // told in its turn.
    void newerViewElsewhereSaysSoAndAClickTakesItBack()
    {
        QQuickItem* t = tileOf(m_ids[0]);
        QVERIFY(t);
        QTRY_VERIFY_WITH_TIMEOUT(plays(t), 30000);
        QObject* devices = globals()->property("deviceController").value<QObject*>();
        QSignalSpy ended(devices, SIGNAL(srLiveViewEnded(QJsonObject)));
        QSignalSpy answers(devices, SIGNAL(saGetSDP(QJsonObject)));
        const quint16 rtp = freeUdpPortPair();
        QVERIFY(rtp != 0);
        m_wire.clearReceived();
        const DTO taken =
            m_wire.ask("device_trGetSDP",
                       DTO{{"idDevice", m_ids[0]}, {"rtpVideoPort", rtp}, {"rtcpVideoPort", rtp + 1}});
        QVERIFY2(taken.value("RES").toBool(), qPrintable(QJsonDocument(taken).toJson()));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        const QJsonObject push = ended.first().first().toJsonObject();
        QCOMPARE(push.value("deviceID").toVariant().toLongLong(), m_ids[0]);
        QCOMPARE(push.value("reason").toString(), QString("replaced"));

        const QString why =
            "This camera is now watched from another place of the same user. Click the tile to "
            "watch it here.";
        QQuickItem* text = t->findChild<QQuickItem*>("issueText");
        QVERIFY(text);
        QTRY_COMPARE_WITH_TIMEOUT(text->property("text").toString(), why, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!plays(t) && text->isVisible(), 30000);
        QCOMPARE(retryDelay(m_ids[0]), -1);
        QVERIFY(DisplayServer::waitAtRest(text));
        const auto area = [text] {
            return QRect(text->mapToScene(QPointF(0, 0)).toPoint(),
                         QSize(int(text->width()), int(text->height())));
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            DisplayServer::sameShare(DisplayServer::onScreen(text), main()->grabWindow().copy(area())) > 0.95,
            30000);
        QVERIFY(!text->property("truncated").toBool());
        grabAndSave(main(), "liveView-view-taken-elsewhere");
        // Not asked again by itself: a request sent now is answered before
        // any this client might have sent for the camera.
        const qint64 marker = 987690;
        QVERIFY(QMetaObject::invokeMethod(globals(), "startLive", Q_ARG(QVariant, marker)));
        QTRY_VERIFY_WITH_TIMEOUT(answers.size() >= 1, 30000);
        for (const QList<QVariant>& call : answers)
            QCOMPARE(call.at(0)
                         .toJsonObject()
                         .value("requestParams")
                         .toObject()
                         .value("idDevice")
                         .toVariant()
                         .toLongLong(),
                     marker);

        // The click takes the view back; the wire client's view ends with
        // a word to it.
        DisplayServer::clickAt(t);
        QTRY_VERIFY_WITH_TIMEOUT(plays(t), 30000);
        const int before = frames(t);
        QTRY_VERIFY_WITH_TIMEOUT(frames(t) >= before + 10, 20000);
        QCOMPARE(t->property("issueText").toString(), QString());
        DTO told;
        QVERIFY(m_wire.waitForFn("device_srLiveViewEnded", &told, 30000));
        QCOMPARE(told.value("deviceID").toVariant().toLongLong(), m_ids[0]);
        QCOMPARE(ended.size(), 1);
    }

    // Every layout button gives its cell count in big mode; "Middle mode"
    // from the first tile's menu gives the plain grid.
    void layoutButtonsGiveTheirCellCounts()
    {
        const int sizes[8] = {1, 2, 3, 5, 4, 6, 7, 8};
        QMap<int, int> big{{1, 1}, {2, 4}, {3, 6}, {4, 13}, {5, 8}, {6, 17}, {7, 21}, {8, 40}};
        QMap<int, int> middle{{1, 1}, {2, 4}, {3, 9}, {4, 16}, {5, 16}, {6, 25}, {7, 36}, {8, 64}};
        for (int size : sizes)
        {
            QQuickItem* button =
                ShellFixture::item(main(), QString("layoutButton%1").arg(size).toLatin1().constData());
            QVERIFY(button);
            grid()->setProperty("isBigMode", true);
            DisplayServer::clickAt(button);
            QTRY_COMPARE_WITH_TIMEOUT(grid()->property("size").toInt(), size, 3000);
            QCOMPARE(grid()->property("cells").toList().size(), big[size]);
            if (big[size] == middle[size])
                continue;
            openMenu(tile(0));
            clickMenuEntry(menuItem(tile(0), "menuMiddleMode"));
            QTRY_COMPARE_WITH_TIMEOUT(grid()->property("cells").toList().size(), middle[size], 3000);
            QVERIFY(!grid()->property("isBigMode").toBool());
        }
        // Back to the starting layout; each camera in its "tileIndex" cell.
        DisplayServer::clickAt(ShellFixture::item(main(), "layoutButton5"));
        QTRY_COMPARE_WITH_TIMEOUT(grid()->property("cells").toList().size(), 8, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(m_ids[0]), tile(0), 3000);
        QCOMPARE(tileOf(m_ids[1]), tile(1));
        grabAndSave(main(), "liveView-layout-big");
    }

    // Dragging the first camera onto the second swaps their places in the
    // database and on the screen.
    void dragSwapsTileIndex()
    {
        QQuickItem* from = tile(0);
        QQuickItem* to = tile(1);
        pressAndMove(DisplayServer::screenPoint(from), DisplayServer::screenPoint(to));
        DisplayServer::xdotool({"mouseup", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(m_ids[0]), tile(1), 5000);
        QCOMPARE(tileOf(m_ids[1]), tile(0));
        QTRY_COMPARE_WITH_TIMEOUT(deviceRow(m_ids[0]).value("tileIndex").toInt(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(deviceRow(m_ids[1]).value("tileIndex").toInt(), 0, 5000);
        waitPlaying(0, 5);
        waitPlaying(1, 5);
    }

    // A camera dragged onto an empty cell: while it moves it is drawn above
    // every cell (on the screen too); dropped there it stays, is stored, and
    // no "Add camera" editor opens. Its picture settings changed in the
    // editor (turned, mirrored, aspect kept) are the enlarged tile's too.
    void dropOnEmptyCellAndEnlargedTileSettings()
    {
        QTRY_COMPARE_WITH_TIMEOUT(grid()->property("cells").toList().size(), 8, 3000);
        QQuickItem* from = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((from = tileOf(m_ids[0])) != nullptr, 20000);
        const int fromIndex = from->property("tileIndex").toInt();
        const int target = 5;
        QVERIFY(tile(target)->property("empty").toBool());
        const QPoint b = DisplayServer::screenPoint(tile(target));
        pressAndMove(DisplayServer::screenPoint(from), b);
        // Over the empty cell the screen shows the moving camera's picture,
        // not the empty cell's plain theme colour drawn over it.
        const auto themeShare = [&]
        {
            const QImage shot =
                QGuiApplication::primaryScreen()->grabWindow(0, b.x() - 6, b.y() - 6, 12, 12).toImage();
            int theme = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                {
                    const QColor c(shot.pixel(x, y));
                    theme += qAbs(c.red() - 0x19) < 12 && qAbs(c.green() - 0x76) < 12 &&
                             qAbs(c.blue() - 0xD2) < 12;
                }
            return theme * 100 / (shot.width() * shot.height());
        };
        QTRY_VERIFY_WITH_TIMEOUT(themeShare() < 20, 3000);
        DisplayServer::onScreen(ShellFixture::item(main(), "tileGrid"))
            .save(screenshotPath("liveView-dragging"));
        DisplayServer::xdotool({"mouseup", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(m_ids[0]), tile(target), 5000);
        QVERIFY(tile(fromIndex)->property("empty").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(deviceRow(m_ids[0]).value("tileIndex").toInt(), target, 5000);
        QVERIFY(!ShellFixture::window("deviceEditor"));
        for (QWindow* w : QGuiApplication::topLevelWindows())
            QVERIFY2(w == main() || w == m_client.login || !w->isVisible(), qPrintable(w->objectName()));
        QVERIFY(DisplayServer::isShown(main()));
        grabAndSave(main(), "liveView-dropped-on-empty-cell");

        // Edit from the tile's menu: turn left, mirror, keep the aspect.
        QQuickItem* t = tileOf(m_ids[0]);
        openMenu(t);
        DisplayServer::clickAt(menuItem(t, "menuEdit"));
        QQuickWindow* editor = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((editor = ShellFixture::window("deviceEditor")) != nullptr, 8000);
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(editor), 5000);
        QQuickItem* form =
            QuickItems::named(ShellFixture::item(editor, "deviceEditor"), "deviceEssentialsForm");
        QVERIFY(form);
        QTRY_COMPARE_WITH_TIMEOUT(form->property("id").toLongLong(), m_ids[0], 8000);
        QTRY_VERIFY_WITH_TIMEOUT(
            form->property("stretchButton").value<QObject*>()->property("checked").toBool(), 5000);
        for (const char* button : {"rotateLeftButton", "mirrorHButton", "stretchButton"})
            DisplayServer::clickAt(QuickItems::named(form, button));
        DisplayServer::clickAt(QuickItems::named(ShellFixture::item(editor, "deviceEditor"), "okButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("deviceEditor"), 8000);
        QTRY_COMPARE_WITH_TIMEOUT(t->property("rotateAngle").toInt(), 90, 5000);
        QVERIFY(t->property("mirrorHorizontally").toBool());
        QVERIFY(!t->property("ignoreAspectRatio").toBool());

        // Enlarged by a double click: the same settings.
        DisplayServer::clickAt(t, 1, 2);
        QQuickItem* enlarged = ShellFixture::item(main(), "enlargedTile");
        QTRY_VERIFY_WITH_TIMEOUT(enlarged->isVisible(), 5000);
        QCOMPARE(enlarged->property("deviceId").toLongLong(), m_ids[0]);
        QCOMPARE(enlarged->property("rotateAngle").toInt(), 90);
        QCOMPARE(enlarged->property("mirrorHorizontally").toBool(), true);
        QCOMPARE(enlarged->property("mirrorVertically").toBool(), false);
        QCOMPARE(enlarged->property("ignoreAspectRatio").toBool(), false);
        QTRY_VERIFY_WITH_TIMEOUT(plays(enlarged), 30000);
        grabAndSave(main(), "liveView-enlarged-turned");
        DisplayServer::clickAt(enlarged, 1, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!enlarged->isVisible(), 5000);
    }

    // "Disable" writes enabled false, stops the player and shows the
    // disabled layer; "Enable" plays again.
    void menuDisablesAndEnables()
    {
        QQuickItem* t = tileOf(m_ids[1]);
        QVERIFY(t);
        openMenu(t);
        QQuickItem* entry = menuItem(t, "menuEnable");
        QCOMPARE(entry->property("text").toString(), QString("Disable"));
        clickMenuEntry(entry);
        QTRY_COMPARE_WITH_TIMEOUT(deviceRow(m_ids[1]).value("enabled").toBool(), false, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!plays(t), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(t->findChild<QQuickItem*>("disabledLayer")->isVisible(), 5000);
        const int stopped = frames(t);
        // The other tile's frames going on show the time in which this one
        // would have drawn its own.
        QQuickItem* other = tileOf(m_ids[0]);
        const int otherBefore = frames(other);
        QTRY_VERIFY_WITH_TIMEOUT(frames(other) >= otherBefore + 10, 30000);
        QVERIFY(frames(t) <= stopped + 1);
        grabAndSave(main(), "liveView-disabled");

        openMenu(t);
        QCOMPARE(menuItem(t, "menuEnable")->property("text").toString(), QString("Enable"));
        clickMenuEntry(menuItem(t, "menuEnable"));
        QTRY_COMPARE_WITH_TIMEOUT(deviceRow(m_ids[1]).value("enabled").toBool(), true, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!t->findChild<QQuickItem*>("disabledLayer")->isVisible(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(plays(t), 30000);
    }

    // "Delete" asks first; Cancel keeps the camera.
    void deleteAsksFirst()
    {
        QQuickItem* t = tileOf(m_ids[0]);
        openMenu(t);
        clickMenuEntry(menuItem(t, "menuDelete"));
        QQuickWindow* question = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((question = ShellFixture::window("deleteDeviceQuestion")) != nullptr, 30000);
        QVERIFY(QTest::qWaitForWindowExposed(question, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(question), 30000);
        grabAndSave(question, "liveView-delete-question");
        DisplayServer::clickAt(ShellFixture::item(question, "dialogButton65536"));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("deleteDeviceQuestion"), 30000);
        // A request of the client's own after the answer: a removal sent
        // before it would have been served first.
        QVERIFY(m_client.clientCaughtUp(m_ids[0]));
        QCOMPARE(deviceRow(m_ids[0]).value("id").toVariant().toLongLong(), m_ids[0]);
        QVERIFY(!t->findChild<QQuickItem*>("deletionLayer")->isVisible());
    }

    // A detection push draws labels on its camera's tile only; recording
    // states show and hide the mark.
    void detectionsAndRecordingMarks()
    {
        auto router = qSharedPointerObjectCast<VexoDesktopMediaClient::HandleRecievedMessages>(
            ClientController::ControllerBase::clientNetwork()->handleReceivedMessages());
        QVERIFY(router);
        const QJsonArray objects{
            QJsonObject{{"objectName", "person"},
                        {"percent", 0.8734},
                        {"coord", QJsonObject{{"x", 0.2}, {"y", 0.5}, {"width", 0.2}, {"height", 0.3}}}},
            QJsonObject{{"objectName", "chair"},
                        {"percent", 0.9},
                        {"coord", QJsonObject{{"x", 0.1}, {"y", 0.5}, {"width", 0.1}, {"height", 0.1}}}}};
        emit router->deviceMessage(
            "srObjectsDetected",
            SpDto(new DTO{{"FN", "device_srObjectsDetected"}, {"deviceID", m_ids[0]}, {"objects", objects}}));
        QQuickItem* mine = tileOf(m_ids[0]);
        QQuickItem* other = tileOf(m_ids[1]);
        QTRY_COMPARE_WITH_TIMEOUT(labels(mine), QStringList{"person (87.3%)"}, 3000);
        QCOMPARE(labels(other), QStringList());
        grabAndSave(main(), "liveView-detection");
        // Gone 1.2 s after the last push.
        QTRY_COMPARE_WITH_TIMEOUT(labels(mine), QStringList(), 3000);

        QObject* recStates = globals()->property("deviceRecStateController").value<QObject*>();
        QVERIFY(recStates);
        const QVariantMap recording{{"rstIDDevice", m_ids[1]},
                                    {"recState", "recording"},
                                    {"dtRecStarted", QDateTime::currentMSecsSinceEpoch() - 65000}};
        QVERIFY(QMetaObject::invokeMethod(recStates, "recState", Q_ARG(QVariant, recording)));
        QQuickItem* mark = other->findChild<QQuickItem*>("recIndicator");
        QTRY_VERIFY_WITH_TIMEOUT(mark->isVisible(), 3000);
        // On a dark backing, whatever the picture under it.
        QQuickItem* backing = other->findChild<QQuickItem*>("recBacking");
        QVERIFY(backing && backing->isVisible() && backing->z() <= mark->z());
        QVERIFY(backing->mapRectToItem(other, QRectF(0, 0, backing->width(), backing->height()))
                    .contains(mark->mapRectToItem(other, QRectF(0, 0, mark->width(), mark->height()))));
        QVERIFY(qGray(backing->property("color").value<QColor>().rgb()) < 40);
        QVERIFY(!mine->findChild<QQuickItem*>("recIndicator")->isVisible());
        grabAndSave(main(), "liveView-recording");
        QVariantMap stopped = recording;
        stopped["recState"] = "stopped";
        QVERIFY(QMetaObject::invokeMethod(recStates, "recState", Q_ARG(QVariant, stopped)));
        QTRY_VERIFY_WITH_TIMEOUT(!mark->isVisible(), 3000);
    }

    // The filter's device from the device table: the chooser opens the table
    // as a "Devices" window in its selection state; the picked camera's name
    // shows in the chooser; the applied filter asks the server for that
    // camera's events only and the Filter button shows a filter in force;
    // cleared, the list asks for every camera again.
    void eventsFilterChoosesDeviceFromTable()
    {
        QQuickItem* table = ShellFixture::item(main(), "eventsTable");
        QVERIFY(table);
        QObject* archive = table->property("archiveController").value<QObject*>();
        QVERIFY(archive);
        const QString receiver = archive->property("objectNumber").toString();
        // The events table's list requests as the client sends them.
        QList<DTO> sent;
        QObject guard;
        auto* network = ClientController::ControllerBase::clientNetwork().data();
        QVERIFY(network);
        connect(
            network, QOverload<SpDto, bool, bool>::of(&ClientBase::ClientNetworkSimple::sendMessageSignal),
            &guard,
            [&](SpDto dto, bool, bool)
            {
                if (dto && dto->value("FN").toString() == "archive_trGetList" &&
                    dto->value("_receiver").toVariant().toString() == receiver)
                    sent << *dto;
            },
            Qt::DirectConnection);
        const auto deviceFilterOf = [](const DTO& request)
        {
            const QJsonArray e =
                request.value("where").toArray().at(0).toObject().value("expressions").toArray();
            for (const QJsonValue& x : e)
                if (x.toObject().value("role").toString() == "rstIDDevice")
                    return x.toObject().value("value").toVariant().toLongLong();
            return qlonglong(0);
        };
        QQuickItem* filterButton = ShellFixture::item(main(), "eventsFilterButton");
        QVERIFY(filterButton);
        QQuickItem* mark = ShellFixture::item(main(), "eventsFilterMark");
        QVERIFY(mark);
        QVERIFY(!filterButton->property("checked").toBool());
        QVERIFY(!mark->isVisible());

        const auto openFilter = [&]() -> QQuickWindow*
        {
            if (!DisplayServer::click(filterButton))
                return nullptr;
            return DisplayServer::waitWindow("eventsFilterEditor");
        };
        QQuickWindow* editor = openFilter();
        QVERIFY(editor);
        QVERIFY(DisplayServer::isViewable(editor));
        QQuickItem* chosen = ShellFixture::item(editor, "filterDeviceText");
        QVERIFY(chosen);
        QCOMPARE(chosen->property("text").toString(), QString("All devices"));
        QVERIFY(!ShellFixture::item(editor, "filterDeviceClear")->isEnabled());

        // The device table, picked from by a click on the camera's row and the select button.
        QVERIFY(DisplayServer::click(ShellFixture::item(editor, "filterDeviceButton")));
        QQuickWindow* devices = DisplayServer::waitWindow("deviceTable");
        QVERIFY(devices);
        QVERIFY(devices->isExposed());
        QVERIFY(DisplayServer::isViewable(devices));
        QCOMPARE(devices->size(), QSize(800, 600));
        QCOMPARE(devices->title(), QString("Devices"));
        QQuickItem* deviceTable = ShellFixture::item(devices, "deviceTable");
        QVERIFY(deviceTable);
        QCOMPARE(deviceTable->property("state").toString(), QString("SELECT"));
        QObject* deviceController = deviceTable->property("deviceController").value<QObject*>();
        QQuickItem* deviceView = ShellFixture::item(devices, "deviceTableView");
        QVERIFY(deviceController && deviceView);
        const qint64 yard = m_ids[1];
        int row = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            (row = QuickItems::rowOf(deviceController, "id", QString::number(yard))) >= 0, 10000);
        const int top = QuickItems::rowTop(deviceView, row, 100);
        QVERIFY(top >= 0);
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(deviceView, QPointF(100, top + 10)));
        QTRY_COMPARE_WITH_TIMEOUT(deviceView->property("currentRow").toInt(), row, 5000);
        grabAndSave(devices, "liveView-events-devices-select");
        QQuickItem* select = ShellFixture::item(devices, "selectButton");
        QVERIFY(select && select->isVisible());
        QVERIFY(DisplayServer::click(select));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("deviceTable"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(chosen->property("text").toString(), QString("yard"), 5000);
        QVERIFY(ShellFixture::item(editor, "filterDeviceClear")->isEnabled());
        grabAndSave(editor, "liveView-events-filter-device");

        // Applied: the server is asked for the camera's events and answers; the button shows the filter.
        const int answers = archive->property("amountSaGetListFinished").toInt();
        sent.clear();
        QVERIFY(DisplayServer::click(ShellFixture::item(editor, "filterApply")));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("eventsFilterEditor"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 5000);
        QCOMPARE(deviceFilterOf(sent.last()), yard);
        QTRY_VERIFY_WITH_TIMEOUT(archive->property("amountSaGetListFinished").toInt() > answers, 10000);
        QVERIFY(filterButton->property("checked").toBool());
        QVERIFY(mark->isVisible());
        grabAndSave(main(), "liveView-events-filtered");

        // Cleared in the editor, which starts from the table's filter.
        editor = openFilter();
        QVERIFY(editor);
        chosen = ShellFixture::item(editor, "filterDeviceText");
        QCOMPARE(chosen->property("text").toString(), QString("yard"));
        QVERIFY(DisplayServer::click(ShellFixture::item(editor, "filterDeviceClear")));
        QTRY_COMPARE_WITH_TIMEOUT(chosen->property("text").toString(), QString("All devices"), 5000);
        sent.clear();
        QVERIFY(DisplayServer::click(ShellFixture::item(editor, "filterApply")));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("eventsFilterEditor"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 5000);
        QCOMPARE(deviceFilterOf(sent.last()), qlonglong(0));
        QTRY_VERIFY_WITH_TIMEOUT(!filterButton->property("checked").toBool(), 5000);
        QVERIFY(!mark->isVisible());
    }

    // A refused request (no such camera of this user) is answered once and
    // not asked again.
    void refusedRequestIsNotRepeated()
    {
        QObject* devices = globals()->property("deviceController").value<QObject*>();
        QSignalSpy answers(devices, SIGNAL(saGetSDP(QJsonObject)));
        const qint64 foreign = 987654;
        QVERIFY(QMetaObject::invokeMethod(globals(), "startLive", Q_ARG(QVariant, foreign)));
        QTRY_COMPARE_WITH_TIMEOUT(answersFor(answers, foreign).size(), 1, 5000);
        // Asked again only through a pending retry: none is pending once the
        // answer was handled, nor once the answer of a later request (queued
        // behind anything the client sent since) came.
        QCOMPARE(retryDelay(foreign), -1);
        const qint64 later = foreign + 1;
        QVERIFY(QMetaObject::invokeMethod(globals(), "startLive", Q_ARG(QVariant, later)));
        QTRY_COMPARE_WITH_TIMEOUT(answersFor(answers, later).size(), 1, 30000);
        QCOMPARE(answersFor(answers, foreign).size(), 1);
        QCOMPARE(retryDelay(foreign), -1);
        QCOMPARE(retryDelay(later), -1);
        QCOMPARE(QDir::currentPath(), m_startDir);
    }

    // The answers after which a live request is asked again later (no
    // pipeline yet, no picture yet, a failure) against refusals, which end
    // the attempts that are pending.
    void liveRetryCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("retried");
        QTest::newRow("no pipeline yet") << 9001 << true;
        QTest::newRow("no picture yet") << 9003 << true;
        QTest::newRow("failure") << 1 << true;
        QTest::newRow("camera disabled") << 9002 << false;
        QTest::newRow("not allowed") << 4000 << false;
    }
    void liveRetryCodes()
    {
        QFETCH(int, code);
        QFETCH(bool, retried);
        ManualRetryTimer timers(globals());
        const qint64 id = 987655; // no camera: nothing is ever sent for it
        QVERIFY(failLive(id, 9001));
        QCOMPARE(retryDelay(id), 2000);
        QVERIFY(failLive(id, code));
        QCOMPARE(retryDelay(id), retried ? 4000 : -1);
        QVERIFY(QMetaObject::invokeMethod(globals(), "clearRetry", Q_ARG(QVariant, id)));
        QVERIFY(failLive(id, code));
        QCOMPARE(retryDelay(id), retried ? 2000 : -1);
        if (retried)
        {
            QObject* timer = retryOf(id).property("timer").toQObject();
            QVERIFY(timer);
            QCOMPARE(timer->property("interval").toInt(), 2000);
            QVERIFY(timer->property("running").toBool());
        }
        QVERIFY(QMetaObject::invokeMethod(globals(), "clearRetry", Q_ARG(QVariant, id)));
    }

    // A camera whose pipeline runs before its first picture: its live
    // request fails and is asked again after pauses of 2, 4, 8, 16 and then
    // 30 s; once the camera sends pictures the next attempt plays, and a
    // later failure starts again at 2 s. The test fires each pause's timer
    // itself.
    void liveRetryBacksOffUntilTheCameraSendsPictures()
    {
        ManualRetryTimer timers(globals());
        QObject* devices = globals()->property("deviceController").value<QObject*>();
        QSignalSpy answers(devices, SIGNAL(saGetSDP(QJsonObject)));
        RtspTestServer late;
        QVERIFY2(late.start(smallCamera()), qPrintable(late.errorText()));
        late.stop(); // the port stays the camera's
        const qint64 id = ServerDevices::addCamera(m_wire, m_rtspType, "late", late.url());
        QVERIFY(id > 0);
        // Fires the pending pause's timer and waits for the answer it brings.
        const auto fire = [&]
        {
            QObject* timer = retryOf(id).property("timer").toQObject();
            const int before = answersFor(answers, id).size();
            if (!timer || !QMetaObject::invokeMethod(timer, "fire"))
                return QJsonObject();
            if (!QTest::qWaitFor([&] { return answersFor(answers, id).size() > before; }, 20000))
                return QJsonObject();
            return answersFor(answers, id).last();
        };

        // The list brings the new camera, whose first request fails.
        QTRY_COMPARE_WITH_TIMEOUT(retryDelay(id), 2000, 20000);
        QList<int> delays{retryDelay(id)};
        while (delays.size() < 6)
        {
            const QJsonObject answer = fire();
            QCOMPARE(answer.value("RES"), QJsonValue(false));
            delays << retryDelay(id);
        }
        QCOMPARE(delays, (QList<int>{2000, 4000, 8000, 16000, 30000, 30000}));
        // A pipeline without pictures has no stream parameters to open the
        // sender with: the request fails (code 1).
        QStringList codes;
        for (const QJsonObject& answer : answersFor(answers, id))
            codes << answer.value("ERRCODE").toVariant().toString();
        QVERIFY2(codes.count("1") == codes.size(), qPrintable(codes.join(' ')));

        // The camera comes: an attempt soon plays, and nothing is pending.
        QVERIFY2(late.restart(), qPrintable(late.errorText()));
        QDeadlineTimer deadline(60000);
        QJsonObject answer;
        while (answer.value("RES") != QJsonValue(true) && !deadline.hasExpired())
        {
            answer = fire();
            QVERIFY(!answer.isEmpty());
            if (answer.value("RES") != QJsonValue(true))
            {
                QCOMPARE(retryDelay(id), 30000);
                QTest::qWait(250); // the next poll of the camera
            }
        }
        QCOMPARE(answer.value("RES"), QJsonValue(true));
        QCOMPARE(retryDelay(id), -1);
        // A failure after the success starts from the first pause again.
        QVERIFY(failLive(id, 9003));
        QCOMPARE(retryDelay(id), 2000);

        removeCamera(id);
        late.stop();
    }

    // A camera whose port refuses: its tile shows the broken link and under
    // it why and since when (local time), on the screen.
    void brokenLinkTileSaysWhyAndSinceWhen()
    {
        RtspTestServer gone;
        QVERIFY2(gone.start(smallCamera()), qPrintable(gone.errorText()));
        gone.stop(); // its port refuses from now on
        const QDateTime before = QDateTime::currentDateTime();
        qint64 id = 0;
        QQuickItem* t = addCameraTile("gone", gone.url(), 2, &id);
        QVERIFY(t);
        // Removed however the function ends: the functions after count the cameras.
        const auto removeAtEnd = qScopeGuard([&] { removeCamera(id); });
        QQuickItem* layer = t->findChild<QQuickItem*>("issuesLayer");
        QQuickItem* text = t->findChild<QQuickItem*>("issueText");
        QVERIFY(layer && text);
        const QString why = "Camera refused the connection\nsince ";
        QTRY_VERIFY_WITH_TIMEOUT(text->property("text").toString().startsWith(why), 60000);
        const QDateTime after = QDateTime::currentDateTime();
        const QString since = text->property("text").toString().mid(why.size());
        // (the date too when the failure's day is no longer today: a run
        // across midnight)
        QVERIFY2(since == before.toString("hh:mm") || since == after.toString("hh:mm") ||
                     (before.date() != after.date() && since == before.toString("dd.MM.yyyy hh:mm")),
                 qPrintable(since));
        // The layer follows the text once the tile has been laid out again.
        QTRY_VERIFY_WITH_TIMEOUT(layer->isVisible() && text->isVisible(), 30000);
        QVERIFY(DisplayServer::isShown(main()));
        // Both lines lie inside the tile, above its name bar, and the display
        // server shows them as Qt draws them: white text on the orange layer.
        const QRectF inTile = text->mapRectToItem(t, QRectF(0, 0, text->width(), text->height()));
        QVERIFY2(inTile.top() >= 0 && inTile.bottom() <= t->height() - 18 && text->property("lineCount") == 2,
                 qPrintable(QString("%1 %2").arg(inTile.bottom()).arg(text->property("lineCount").toInt())));
        const auto whitePixels = [](const QImage& image)
        {
            int white = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) > 240)
                        ++white;
            return white;
        };
        // The text's place is read once it is at rest, and again at each
        // look: the grid may still lay the tile out on a busy computer.
        QVERIFY(DisplayServer::waitAtRest(text));
        const auto area = [text] {
            return QRect(text->mapToScene(QPointF(0, 0)).toPoint(),
                         QSize(int(text->width()), int(text->height())));
        };
        QTRY_VERIFY_WITH_TIMEOUT(whitePixels(main()->grabWindow().copy(area())) >= 20, 30000);
        QVERIFY(DisplayServer::showsAsDrawn(text));
        grabAndSave(main(), "liveView-tile-sourceError");
    }

    // A camera that goes away long after its tile began to play, for longer
    // than the player waits for its stream to go on: the tile turns to the
    // error layer and asks for the stream again by itself, again and again,
    // and all the while it says why the camera fails (never that an answered
    // stream brings no picture), on the screen. Once the camera is back the
    // tile plays again and its reason goes.
    void lostCameraPlaysAgainOnceBack()
    {
        RtspTestServer porch;
        QVERIFY2(porch.start(smallCamera()), qPrintable(porch.errorText()));
        qint64 id = 0;
        QQuickItem* t = addCameraTile("porch", porch.url(), 2, &id);
        QVERIFY(t);
        const auto removeAtEnd = qScopeGuard([&] { removeCamera(id); });
        // The client's watch of a stream that shows no picture, half its
        // usual time where the stream is to play (the first picture, on a
        // busy computer, comes within it).
        globals()->setProperty("playWatchMs", 10000);
        const auto usualWatch = qScopeGuard([&] { globals()->setProperty("playWatchMs", 20000); });
        QTRY_VERIFY_WITH_TIMEOUT(plays(t), 60000);
        // Played long enough that nothing watches its start any more.
        const auto watched = [&]
        { return globals()->property("playWatches").value<QJSValue>().hasOwnProperty(QString::number(id)); };
        QTRY_VERIFY_WITH_TIMEOUT(!watched(), 40000);
        QVERIFY(plays(t));
        QQuickItem* errorLayer = t->findChild<QQuickItem*>("errorLayer");
        QQuickItem* text = t->findChild<QQuickItem*>("issueText");
        QVERIFY(errorLayer && text);
        QObject* devices = globals()->property("deviceController").value<QObject*>();
        QSignalSpy answers(devices, SIGNAL(saGetSDP(QJsonObject)));
        // Each text the tile shows, as the waits below look.
        QStringList texts;
        const auto look = [&]
        {
            const QString now = text->isVisible() ? text->property("text").toString() : QString();
            if (texts.isEmpty() || texts.last() != now)
                texts << now;
        };

        porch.stop(); // its port refuses until it is back
        // While the camera is away each answer says why (the tile keeps that
        // reason, whatever the watch's time) and its stream cannot play: the
        // watch that asks again is shortened, until the camera is back.
        globals()->setProperty("playWatchMs", 2000);
        QTRY_VERIFY_WITH_TIMEOUT(errorLayer->isVisible(), 40000);
        const QString why = "Camera refused the connection\nsince ";
        QTRY_VERIFY2_WITH_TIMEOUT(
            (look(), text->isVisible() && text->property("text").toString().startsWith(why)),
            qPrintable(texts.join(" | ")), 40000);
        QVERIFY(DisplayServer::waitAtRest(text));
        QVERIFY(DisplayServer::showsAsDrawn(text));
        grabAndSave(main(), "liveView-camera-lost");
        // Asked again after the first answer, once its stream brought nothing.
        QTRY_VERIFY_WITH_TIMEOUT((look(), answersFor(answers, id).size() >= 2), 60000);
        QVERIFY(!plays(t));

        globals()->setProperty("playWatchMs", 10000);
        QVERIFY2(porch.restart(), qPrintable(porch.errorText()));
        QTRY_VERIFY_WITH_TIMEOUT((look(), plays(t)), 90000);
        const int before = frames(t);
        QTRY_VERIFY_WITH_TIMEOUT(frames(t) >= before + 10, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!text->isVisible() && !errorLayer->isVisible(), 30000);
        look();
        QCOMPARE(texts.last(), QString());
        for (const QString& shown : texts)
            QVERIFY2(shown.isEmpty() || shown.startsWith(why), qPrintable(texts.join(" | ")));
    }

    // A camera the user adds at an example camera's address, with an
    // example camera's name even (nothing answers there): not one of the
    // example cameras the media server made, so its tile says why the
    // camera fails, whole and on the screen, and never the example camera's
    // hint (tst_vexoDMC_freshServer shows the hint on the real ones).
    void userCameraOnAnExampleAddressSaysItsReason()
    {
        qint64 id = 0;
        QQuickItem* t = addCameraTile("Default camera 0", "rtsp://127.0.0.1/abc", 2, &id);
        QVERIFY(t);
        QQuickItem* text = t->findChild<QQuickItem*>("issueText");
        QVERIFY(text);
        QTRY_VERIFY_WITH_TIMEOUT(text->isVisible() && text->property("text").toString().startsWith(
                                                          "Camera refused the connection\nsince "),
                                 60000);
        QVERIFY(!t->property("exampleCamera").toBool());
        QVERIFY(!text->property("text").toString().contains("example camera"));
        QVERIFY(!text->property("truncated").toBool());
        QVERIFY(DisplayServer::showsAsDrawn(text));
        grabAndSave(main(), "liveView-user-camera-on-example-address");
        removeCamera(id);
    }

    // The events table: the request carries the filters; rows arrive by
    // the list answer; an unfinished event, opened by a double click, shows
    // "File is not yet ready.".
    void eventsTableListsAndRefusesUnfinishedRows()
    {
        QQuickItem* table = ShellFixture::item(main(), "eventsTable");
        QVERIFY(table);
        QObject* archive = table->property("archiveController").value<QObject*>();
        QVERIFY(archive);
        auto request = [&](const QVariant& text, const QVariant& device)
        {
            table->setProperty("filterText", text);
            table->setProperty("filterRowID", device);
            QVariant result;
            QMetaObject::invokeMethod(table, "request", Q_RETURN_ARG(QVariant, result));
            return QJsonObject::fromVariantMap(result.toMap())
                .value("where")
                .toArray()
                .at(0)
                .toObject()
                .value("expressions")
                .toArray();
        };
        struct Case
        {
            QVariant text;
            QVariant device;
            int expressions;
            QString like;
        };
        const QList<Case> cases{{"", "", 3, ""}, {"50%_x", 0, 4, "%50%_x%"}, {"person", 7, 5, "%person%"}};
        for (const Case& c : cases)
        {
            const QJsonArray e = request(c.text, c.device);
            QCOMPARE(e.size(), c.expressions);
            QCOMPARE(e.at(2).toObject().value("value").toInt(), 2);
            if (!c.like.isEmpty())
                QCOMPARE(e.at(3).toObject().value("value").toString(), c.like);
            if (c.expressions == 5)
                QCOMPARE(e.at(4).toObject().value("role").toString(), QString("rstIDDevice"));
        }
        table->setProperty("filterText", "");
        table->setProperty("filterRowID", "");

        auto router = qSharedPointerObjectCast<VexoDesktopMediaClient::HandleRecievedMessages>(
            ClientController::ControllerBase::clientNetwork()->handleReceivedMessages());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QJsonArray rows{QJsonObject{{"id", 41},
                                          {"dtStart", now - 60000},
                                          {"dtInsert", now - 60000},
                                          {"detected", "person"},
                                          {"deviceName", "door"},
                                          {"final", true},
                                          {"type", 2},
                                          {"rstIDDevice", m_ids[0]}},
                              QJsonObject{{"id", 42},
                                          {"dtStart", now - 1000},
                                          {"dtInsert", now - 1000},
                                          {"detected", "car"},
                                          {"deviceName", "yard"},
                                          {"final", false},
                                          {"type", 2},
                                          {"rstIDDevice", m_ids[1]}}};
        emit router->archiveMessage("saGetList",
                                    SpDto(new DTO{{"FN", "archive_saGetList"},
                                                  {"RES", true},
                                                  {"_receiver", archive->property("objectNumber").toString()},
                                                  {"entries", rows}}));
        QObject* proxy = archive->property("proxyModel").value<QObject*>();
        auto* rowsShown = qobject_cast<QAbstractItemModel*>(proxy);
        QVERIFY(rowsShown);
        QTRY_COMPARE_WITH_TIMEOUT(rowsShown->rowCount(), 2, 5000);
        // The table sorts the new rows once they are in.
        QTRY_VERIFY_WITH_TIMEOUT(
            !ShellFixture::item(main(), "eventsTableView")->property("renewPending").toBool(), 5000);
        grabAndSave(main(), "liveView-events");

        // The times in the short relative form; the unfinished row bold behind a red circle.
        QQuickItem* timesView = ShellFixture::item(main(), "eventsTableView");
        QVERIFY(timesView);
        QStringList shownTexts;
        std::function<void(QQuickItem*)> collectTexts = [&](QQuickItem* item)
        {
            if (item->isVisible() && item->inherits("QQuickText"))
                shownTexts << item->property("text").toString();
            for (QQuickItem* child : item->childItems())
                collectTexts(child);
        };
        QTRY_VERIFY_WITH_TIMEOUT((shownTexts.clear(), collectTexts(timesView),
                                  shownTexts.contains(VexoCore::Utils().utcmsec2LocalDateTime(now - 60000))),
                                 5000);
        QVERIFY2(shownTexts.contains(QString::fromUtf8("\U0001F534 ") +
                                     VexoCore::Utils().utcmsec2LocalDateTime(now - 1000)),
                 qPrintable(shownTexts.join("|")));

        // The unfinished row, found on the screen and double-clicked.
        QQuickItem* view = ShellFixture::item(main(), "eventsTableView");
        QVERIFY(view);
        int unfinishedRow = -1;
        for (int r = 0; r < 2; ++r)
            if (!QuickItems::proxyValue(proxy, r, "final").toBool())
                unfinishedRow = r;
        QVERIFY(unfinishedRow >= 0);
        const int top = QuickItems::rowTop(view, unfinishedRow, 20);
        QVERIFY(top >= 0);
        const int y = top + 10;
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(view, QPointF(60, y)), 1, 2);
        QQuickWindow* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = ShellFixture::window("fileNotReadyDialog")) != nullptr, 30000);
        QVERIFY(QTest::qWaitForWindowExposed(dialog, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(dialog), 30000);
        QCOMPARE(dialog->title(), QString("Video file error"));
        QCOMPARE(ShellFixture::text(dialog, "text"), QString("File is not yet ready."));
        grabAndSave(dialog, "liveView-file-not-ready");
        DisplayServer::clickAt(ShellFixture::item(dialog, "dialogButton1"));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("fileNotReadyDialog"), 5000);
    }

    // A new event arriving keeps the event row the pointer chose: the row
    // stays highlighted and Return opens that event (still being recorded:
    // "File is not yet ready."), not the newest one, which is finished.
    void newEventKeepsTheChosenRow()
    {
        QQuickItem* table = ShellFixture::item(main(), "eventsTable");
        QObject* archive = table->property("archiveController").value<QObject*>();
        QQuickItem* view = ShellFixture::item(main(), "eventsTableView");
        auto router = qSharedPointerObjectCast<VexoDesktopMediaClient::HandleRecievedMessages>(
            ClientController::ControllerBase::clientNetwork()->handleReceivedMessages());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        auto arrive = [&](const QJsonArray& rows)
        {
            emit router->archiveMessage(
                "saGetList", SpDto(new DTO{{"FN", "archive_saGetList"},
                                           {"RES", true},
                                           {"_doNotClearModel", true},
                                           {"_receiver", archive->property("objectNumber").toString()},
                                           {"entries", rows}}));
        };
        arrive(QJsonArray{eventRow(61, now - 30000, "cat", false), eventRow(62, now - 20000, "dog", true)});
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowOf(archive, "id", "62") >= 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!view->property("renewPending").toBool(), 5000);
        const int rowOfCat = QuickItems::rowOf(archive, "id", "61");
        QVERIFY(rowOfCat >= 0);
        const int top = QuickItems::rowTop(view, rowOfCat, 150);
        QVERIFY(top >= 0);
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(view, QPointF(150, top + 10)));
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::cell(archive, view->property("currentRow").toInt(), "id"),
                                  QString("61"), 5000);

        // The newest event, finished, arrives on top.
        arrive(QJsonArray{eventRow(63, now, "bird", true)});
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowOf(archive, "id", "63") >= 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!view->property("renewPending").toBool(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::cell(archive, view->property("currentRow").toInt(), "id"),
                                  QString("61"), 5000);
        QVariant selected;
        QMetaObject::invokeMethod(view->property("selection").value<QObject*>(), "contains",
                                  Q_RETURN_ARG(QVariant, selected),
                                  Q_ARG(QVariant, view->property("currentRow").toInt()));
        QVERIFY(selected.toBool());
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::viewDiffersFromModel(view, archive, "detected", 150), QString(),
                                  5000);
        grabAndSave(main(), "liveView-events-new-event-keeps-row");
        QVERIFY(DisplayServer::keys("Return"));
        QQuickWindow* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = ShellFixture::window("fileNotReadyDialog")) != nullptr, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(dialog), 5000);
        QVERIFY(!ShellFixture::window("externalArchivePlayer"));
        DisplayServer::clickAt(ShellFixture::item(dialog, "dialogButton1"));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("fileNotReadyDialog"), 5000);
    }

    // The recording mark belongs to its record: clicks on the "Time" header
    // while events arrive, then a push that finishes one event and adds one
    // still being recorded; each time drawn carries the mark exactly when
    // its row is still being recorded, and Return on the marked row says
    // "File is not yet ready.".
    void recordingMarkFollowsItsRecord()
    {
        QQuickItem* table = ShellFixture::item(main(), "eventsTable");
        QObject* archive = table->property("archiveController").value<QObject*>();
        QQuickItem* view = ShellFixture::item(main(), "eventsTableView");
        QVERIFY(table && archive && view);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        arriveEvents(archive, QJsonArray{eventRow(81, now - 50000, "cat", false),
                                         eventRow(82, now - 45000, "dog", false),
                                         eventRow(83, now - 40000, "owl", true)});
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowOf(archive, "id", "83") >= 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!view->property("renewPending").toBool(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(marksDifferFromRecords(view, archive), QString(), 5000);

        // Two clicks on the header: each turns the order round.
        QVERIFY(DisplayServer::waitAtRest(view));
        const QPoint header = DisplayServer::screenPoint(view, QPointF(55, 8));
        for (int click = 0; click < 2; ++click)
        {
            const QStringList before = QuickItems::column(archive, "id");
            DisplayServer::clickAtPoint(header);
            QTRY_VERIFY_WITH_TIMEOUT(QuickItems::column(archive, "id") != before, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(marksDifferFromRecords(view, archive), QString(), 5000);
            grabAndSave(main(), QString("liveView-events-sorted-%1").arg(click));
        }
        // Ascending again: the oldest first, the newest recording last.
        DisplayServer::clickAtPoint(header);
        QTRY_COMPARE_WITH_TIMEOUT(view->property("sortIndicatorOrder").toInt(), int(Qt::AscendingOrder),
                                  5000);
        QTRY_COMPARE_WITH_TIMEOUT(marksDifferFromRecords(view, archive), QString(), 5000);

        // The push's refresh: the dog is finished, a bird is being recorded.
        arriveEvents(archive, QJsonArray{eventRow(82, now - 45000, "dog", true),
                                         eventRow(84, now - 35000, "bird", false)});
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowOf(archive, "id", "84") >= 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::cell(archive, QuickItems::rowOf(archive, "id", "82"), "final"),
                                  QString("true"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(marksDifferFromRecords(view, archive), QString(), 5000);
        grabAndSave(main(), "liveView-events-sorted-pushed");

        // The bird's row, chosen by the pointer: not yet ready.
        const int bird = QuickItems::rowOf(archive, "id", "84");
        const int top = QuickItems::rowTop(view, bird, 150);
        QVERIFY(top >= 0);
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(view, QPointF(150, top + 10)));
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::cell(archive, view->property("currentRow").toInt(), "id"),
                                  QString("84"), 5000);
        QVERIFY(DisplayServer::keys("Return"));
        QQuickWindow* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = ShellFixture::window("fileNotReadyDialog")) != nullptr, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(dialog), 5000);
        DisplayServer::clickAt(ShellFixture::item(dialog, "dialogButton1"));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("fileNotReadyDialog"), 5000);
        // Back to the newest first.
        DisplayServer::clickAtPoint(header);
        QTRY_COMPARE_WITH_TIMEOUT(view->property("sortIndicatorOrder").toInt(), int(Qt::DescendingOrder),
                                  5000);
    }

    // A camera removed while it records, with its rows in the events table
    // and on the archive page: its question says that its recordings leave
    // the archive, and once it is removed its rows and its archive line are
    // gone (its unfinished event too), on the screen as well.
    void removedCameraLeavesTheTablesAndTheArchive()
    {
        RtspTestServer camera;
        QVERIFY2(camera.start(smallCamera()), qPrintable(camera.errorText()));
        qint64 id = 0;
        QQuickItem* t = addCameraTile("porch", camera.url(), 3, &id);
        QVERIFY(t);

        QQuickItem* table = ShellFixture::item(main(), "eventsTable");
        QObject* archive = table->property("archiveController").value<QObject*>();
        QQuickItem* view = ShellFixture::item(main(), "eventsTableView");
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        auto porchEvent = [&](int rowId, qint64 at, bool final)
        {
            QJsonObject row = eventRow(rowId, at, "person", final);
            row["rstIDDevice"] = id;
            row["deviceName"] = "porch";
            return row;
        };
        arriveEvents(archive,
                     QJsonArray{porchEvent(91, now - 20000, true), porchEvent(92, now - 5000, false)});
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowOf(archive, "id", "92") >= 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!view->property("renewPending").toBool(), 5000);
        const int others = QuickItems::shownRowCount(archive) - 2;

        // The archive page's line and bar of the camera.
        QQuickItem* page = ShellFixture::item(main(), "pageArchive");
        QObject* pageArchive = page->property("archiveController").value<QObject*>();
        QQuickItem* timeLine = ShellFixture::item(main(), "timeLineBox");
        const auto lineIds = [&]
        {
            QStringList ids;
            for (const QVariant& line : timeLine->property("lines").toList())
                ids << line.toMap().value("id").toString();
            return ids;
        };
        QTRY_VERIFY_WITH_TIMEOUT(lineIds().contains(QString::number(id)), 20000);
        // The bar's offset is from the start of its own day (a run just past
        // midnight puts it on yesterday's line).
        const qint64 dayStart =
            QDateTime(QDateTime::fromMSecsSinceEpoch(now - 20000).date(), QTime(0, 0)).toMSecsSinceEpoch();
        QJsonObject bar = porchEvent(91, now - 20000, true);
        bar["dtEnd"] = now - 10000;
        bar["duration"] = 10000;
        bar["xOffset"] = now - 20000 - dayStart;
        bar["filePath"] = "/nowhere/porch.mp4";
        arriveEvents(pageArchive, QJsonArray{bar});
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::rowOf(pageArchive, "id", "91") >= 0, 5000);

        // Removed from its tile's menu, after the question.
        openMenu(t);
        clickMenuEntry(menuItem(t, "menuDelete"));
        QQuickWindow* question = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((question = ShellFixture::window("deleteDeviceQuestion")) != nullptr, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(question), 30000);
        QVERIFY2(ShellFixture::text(question, "text").contains("porch"),
                 qPrintable(ShellFixture::text(question, "text")));
        // Over the middle of the main window, on the screen (no window
        // manager places it here).
        const QRect placed = DisplayServer::geometry(QString::number(question->winId()));
        QVERIFY2((placed.center() - main()->geometry().center()).manhattanLength() < 60,
                 qPrintable(QString("question at %1,%2").arg(placed.x()).arg(placed.y())));
        const QString explanation = ShellFixture::text(question, "explanation");
        QVERIFY2(explanation.contains("recordings") && explanation.contains("archive"),
                 qPrintable(explanation));
        grabAndSave(question, "liveView-delete-recording-camera");
        DisplayServer::clickAt(ShellFixture::item(question, "dialogButton1"));
        QTRY_VERIFY_WITH_TIMEOUT(deviceRow(id).isEmpty(), 30000);

        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::rowOf(archive, "id", "92"), -1, 10000);
        QCOMPARE(QuickItems::rowOf(archive, "id", "91"), -1);
        QCOMPARE(QuickItems::shownRowCount(archive), others);
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::viewDiffersFromModel(view, archive, "detected", 150), QString(),
                                  5000);
        const QStringList drawn = QuickItems::drawnColumn(view, 250).values();
        QVERIFY2(!drawn.contains("porch"), qPrintable(drawn.join(",")));
        grabAndSave(main(), "liveView-events-after-camera-removal");

        QVERIFY(DisplayServer::click(ShellFixture::item(main(), "tabArchive")));
        QTRY_VERIFY_WITH_TIMEOUT(page->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!lineIds().contains(QString::number(id)), 10000);
        QCOMPARE(QuickItems::rowOf(pageArchive, "id", "91"), -1);
        QVERIFY(!timeLine->property("barsByDevice").toMap().contains(QString::number(id)));
        QVERIFY(DisplayServer::waitFreshFrames(main()));
        QVERIFY(!QuickItems::shows(timeLine, "porch"));
        grabAndSave(main(), "liveView-archive-after-camera-removal");
        QVERIFY(DisplayServer::click(ShellFixture::item(main(), "tabDesktop")));
        QTRY_VERIFY_WITH_TIMEOUT(grid() && static_cast<QQuickItem*>(grid())->isVisible(), 10000);
        camera.stop();
    }

    // A killed and restarted server: the tiles play again by themselves.
    void restartedServerPlaysAgain()
    {
        QCOMPARE(m_server.stop(SIGKILL), -2);
        QTRY_VERIFY_WITH_TIMEOUT(!plays(tileOf(m_ids[0])), 10000);
        m_server.start();
        QVERIFY(ServerRun::waitListening(m_port));
        QTRY_COMPARE_WITH_TIMEOUT(m_client.net("amountAuthorizedConnections").toLongLong(), 2, 30000);
        for (qint64 id : m_ids)
        {
            QQuickItem* t = tileOf(id);
            QVERIFY(t);
            QTRY_VERIFY_WITH_TIMEOUT(plays(t), 40000);
            const int before = frames(t);
            QTRY_VERIFY_WITH_TIMEOUT(frames(t) >= before + 10, 20000);
        }
        QCOMPARE(QDir::currentPath(), m_startDir);
    }

    // Without a connection every tile action that would send a request
    // says so and sends nothing: Disable, Edit and Delete from the menu, a
    // click on an empty cell, a drag out of a cell. The camera is as it
    // was once the server is back.
    void offlineTileActionsSaySo()
    {
        QQuickItem* t = tileOf(m_ids[1]);
        QVERIFY(t);
        // The wire client's connection ended with the last restart.
        m_wire.disconnect();
        QVERIFY(m_wire.signIn(m_port, "admin"));
        const bool enabled = deviceRow(m_ids[1]).value("enabled").toBool();
        const int place = t->property("tileIndex").toInt();
        // The sign-ins so far: the first and the one after the restart.
        QCOMPARE(m_client.net("amountAuthorizedConnections").toLongLong(), 2);
        QCOMPARE(m_server.stop(SIGKILL), -2);
        QTRY_VERIFY_WITH_TIMEOUT(!globals()->property("networkConnectionState").toBool(), 30000);
        // The tiles say that the media server is out of reach, not a reason
        // it gave before.
        QQuickItem* offlineText = t->findChild<QQuickItem*>("issueText");
        QVERIFY(offlineText);
        QTRY_VERIFY_WITH_TIMEOUT(offlineText->isVisible() &&
                                     offlineText->property("text").toString() ==
                                         QLatin1String("No connection to the media server"),
                                 30000);

        const auto saysConnectionLost = [&](const char* what)
        {
            QQuickWindow* dialog = nullptr;
            const bool shown = QTest::qWaitFor(
                [&]
                {
                    for (QWindow* w : QGuiApplication::topLevelWindows())
                        if (w->isVisible() && w->title() == QLatin1String("Network error"))
                            dialog = qobject_cast<QQuickWindow*>(w);
                    return dialog != nullptr;
                },
                10000);
            QVERIFY2(shown, what);
            QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(dialog), 10000);
            QCOMPARE(ShellFixture::text(dialog, "text"), QString("Connection is lost. Try again later..."));
            DisplayServer::clickAt(ShellFixture::item(dialog, "dialogButton1"));
            const auto anyShown = []
            {
                for (QWindow* w : QGuiApplication::topLevelWindows())
                    if (w->isVisible() && w->title() == QLatin1String("Network error"))
                        return true;
                return false;
            };
            QTRY_VERIFY_WITH_TIMEOUT(!anyShown(), 30000);
        };
        for (const char* entry : {"menuEnable", "menuEdit", "menuDelete"})
        {
            openMenu(t);
            clickMenuEntry(menuItem(t, entry));
            saysConnectionLost(entry);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(!ShellFixture::window("deviceEditor"));
        QVERIFY(!ShellFixture::window("deleteDeviceQuestion"));

        // An empty cell's click, and a drag out of the camera's cell.
        int empty = -1;
        for (int i = 0; i < 8 && empty < 0; ++i)
            if (tile(i) && tile(i)->property("empty").toBool())
                empty = i;
        QVERIFY(empty >= 0);
        DisplayServer::clickAt(tile(empty));
        saysConnectionLost("empty cell");
        QVERIFY(!ShellFixture::window("deviceEditor"));
        pressAndMove(DisplayServer::screenPoint(t), DisplayServer::screenPoint(tile(empty)));
        DisplayServer::xdotool({"mouseup", "1"});
        saysConnectionLost("drag");
        QCOMPARE(tileOf(m_ids[1]), tile(place));
        grabAndSave(main(), "liveView-offline-actions");

        m_server.start();
        QVERIFY(ServerRun::waitListening(m_port));
        QTRY_VERIFY_WITH_TIMEOUT(globals()->property("networkConnectionState").toBool(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_client.net("amountAuthorizedConnections").toLongLong(), 3, 30000);
        m_wire.disconnect();
        QVERIFY(m_wire.signIn(m_port, "admin"));
        QCOMPARE(deviceRow(m_ids[1]).value("enabled").toBool(), enabled);
        QCOMPARE(deviceRow(m_ids[1]).value("tileIndex").toInt(), place);
    }

    // A server that allows 30 live views per user, restarted, then 38
    // cameras more on the first camera's address (40 in all): the grid is
    // at its 8 cells, so most refusals (4000) come for cameras without a
    // tile; none is asked again. After the 8x8 layout
    // is chosen every tile of a refused camera says why, whole: wrapped in
    // the tile, or under the pointer in a tool tip, and in the enlarged tile.
    void viewsPastTheCapSayWhyAfterALayoutChange()
    {
        DisplayServer::clickAt(ShellFixture::item(main(), "layoutButton5"));
        QTRY_COMPARE_WITH_TIMEOUT(grid()->property("cells").toList().size(), 8, 3000);
        const qint64 signIns = m_client.net("amountAuthorizedConnections").toLongLong();
        QCOMPARE(m_server.stop(SIGKILL), -2);
        QTRY_VERIFY_WITH_TIMEOUT(!plays(tileOf(m_ids[0])) && !plays(tileOf(m_ids[1])), 10000);
        m_server.writeSettings({{"limits/liveViewsPerUser", 30}});
        m_server.start();
        QVERIFY(ServerRun::waitListening(m_port));
        QTRY_COMPARE_WITH_TIMEOUT(m_client.net("amountAuthorizedConnections").toLongLong(), signIns + 1,
                                  30000);
        // 38 more cameras on the first one's address (one shared pipeline):
        // the client asks for each one's view as it comes.
        m_wire.disconnect();
        QVERIFY(m_wire.signIn(m_port, "admin"));
        for (int i = 0; i < 38; ++i)
            QVERIFY(ServerDevices::addCamera(m_wire, m_rtspType, QString("more %1").arg(i),
                                             m_cameras[0].url(), i + 2) > 0);
        // Every enabled camera of the user; those past the 30th view are
        // refused.
        QList<qint64> all;
        for (const QJsonValue& row : m_wire.ask("device_trGetList", DTO()).value("entries").toArray())
            if (row.toObject().value("enabled").toBool())
                all << row.toObject().value("id").toVariant().toLongLong();
        QVERIFY(all.size() >= 40);
        const int past = all.size() - 30;
        const QString why = "Live view refused: too many live views are open for this user or on the media "
                            "server";
        const auto keptReason = [&](qint64 id)
        {
            QVariant reason;
            QMetaObject::invokeMethod(globals(), "liveIssueOf", Q_RETURN_ARG(QVariant, reason),
                                      Q_ARG(QVariant, id));
            return reason.toString();
        };
        const auto refusedIds = [&]
        {
            QList<qint64> ids;
            for (qint64 id : all)
                if (keptReason(id).startsWith(why))
                    ids << id;
            return ids;
        };
        const auto reasons = [&]
        {
            QStringList lines;
            for (qint64 id : all)
                lines << QString("%1: %2").arg(id).arg(keptReason(id).left(40));
            return lines.join("; ");
        };
        QTRY_VERIFY2_WITH_TIMEOUT(refusedIds().size() == past, qPrintable(reasons()), 120000);
        const QList<qint64> refused = refusedIds();
        for (qint64 id : refused)
            QCOMPARE(retryDelay(id), -1);
        QCOMPARE(grid()->property("cells").toList().size(), 8);

        DisplayServer::clickAt(ShellFixture::item(main(), "layoutButton8"));
        QTRY_COMPARE_WITH_TIMEOUT(grid()->property("cells").toList().size(), 40, 3000);
        // Each refused camera's tile says why, whole: in the tile, else in
        // the tool tip under the pointer.
        const auto reasonsWhole = [&](int* wrapped, int* tipped)
        {
            for (qint64 id : refused)
            {
                QQuickItem* t = nullptr;
                // Forty cells' tiles are made anew: slow on a busy computer.
                QTRY_VERIFY_WITH_TIMEOUT((t = tileOf(id)) != nullptr, 60000);
                QVERIFY(!plays(t));
                QQuickItem* text = t->findChild<QQuickItem*>("issueText");
                QVERIFY(text);
                QVERIFY2(text->property("text").toString().startsWith(why),
                         qPrintable(text->property("text").toString()));
                QTRY_VERIFY_WITH_TIMEOUT(text->isVisible(), 10000);
                QVERIFY(DisplayServer::waitAtRest(t));
                if (!text->property("cut").toBool())
                {
                    ++*wrapped;
                    const QRectF inTile = text->mapRectToItem(t, QRectF(0, 0, text->width(), text->height()));
                    QVERIFY(inTile.top() >= 0 && inTile.bottom() <= t->height() - 18 + 0.5);
                    const auto area = [text] {
                        return QRect(text->mapToScene(QPointF(0, 0)).toPoint(),
                                     QSize(int(text->width()), int(text->height())));
                    };
                    QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::sameShare(DisplayServer::onScreen(text),
                                                                      main()->grabWindow().copy(area())) >
                                                 0.95,
                                             30000);
                    continue;
                }
                ++*tipped;
                QObject* tip = t->findChild<QObject*>("issueToolTip");
                QVERIFY(tip);
                DisplayServer::moveTo(DisplayServer::screenPoint(t) + QPoint(1, 1));
                DisplayServer::moveTo(DisplayServer::screenPoint(t));
                QTRY_VERIFY2_WITH_TIMEOUT(
                    tip->property("opened").toBool(),
                    qPrintable(
                        QString("tile %1x%2 at %3,%4, pointer over it: %5, window %6x%7")
                            .arg(t->width())
                            .arg(t->height())
                            .arg(DisplayServer::screenPoint(t).x())
                            .arg(DisplayServer::screenPoint(t).y())
                            .arg(t->findChild<QObject*>("tilePointer")->property("containsMouse").toBool())
                            .arg(main()->width())
                            .arg(main()->height())),
                    10000);
                QCOMPARE(tip->property("text").toString(), text->property("text").toString());
                QQuickItem* tipText = tip->property("contentItem").value<QQuickItem*>();
                QVERIFY(tipText && !tipText->property("truncated").toBool());
                QVERIFY(tipText->height() >= tipText->property("contentHeight").toReal() - 0.5);
                QVERIFY(DisplayServer::waitAtRest(tipText));
                const auto tipArea = [tipText]
                {
                    return QRect(tipText->mapToScene(QPointF(0, 0)).toPoint(),
                                 QSize(int(tipText->width()), int(tipText->height())));
                };
                QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::sameShare(DisplayServer::onScreen(tipText),
                                                                  main()->grabWindow().copy(tipArea())) >
                                             0.95,
                                         30000);
            }
        };
        int wrapped = 0, tipped = 0;
        reasonsWhole(&wrapped, &tipped);
        if (QTest::currentTestFailed())
            return;
        qInfo() << "default size: refused tiles with the reason wrapped:" << wrapped
                << "in a tool tip:" << tipped;
        grabAndSave(main(), "liveView-tiles-refusedPastTheCap");
        // The smallest window the program allows: the tiles are too small
        // for the reason, the tool tip shows it.
        const QSize normal = main()->size();
        const QSize small = main()->minimumSize();
        main()->resize(small);
        QTRY_COMPARE_WITH_TIMEOUT(main()->size(), small, 10000);
        QVERIFY(DisplayServer::waitShown(main()));
        wrapped = tipped = 0;
        reasonsWhole(&wrapped, &tipped);
        if (QTest::currentTestFailed())
            return;
        qInfo() << "small window: refused tiles with the reason wrapped:" << wrapped
                << "in a tool tip:" << tipped;
        QVERIFY(tipped > 0);
        grabAndSave(main(), "liveView-tiles-refusedPastTheCap-small");
        main()->resize(normal);
        QTRY_COMPARE_WITH_TIMEOUT(main()->size(), normal, 10000);
        DisplayServer::moveTo(QPoint(1, 1));
        // The enlarged tile of a refused camera says it whole.
        QQuickItem* first = tileOf(refused.first());
        DisplayServer::clickAt(first, 1, 2);
        QQuickItem* enlarged = ShellFixture::item(main(), "enlargedTile");
        QTRY_VERIFY_WITH_TIMEOUT(enlarged->isVisible(), 10000);
        QQuickItem* big = enlarged->findChild<QQuickItem*>("issueText");
        QTRY_VERIFY_WITH_TIMEOUT(big->isVisible() && big->property("text").toString().startsWith(why), 10000);
        QVERIFY(!big->property("cut").toBool());
        grabAndSave(main(), "liveView-enlarged-refusedPastTheCap");
        DisplayServer::clickAt(enlarged, 1, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!enlarged->isVisible(), 10000);
        // Still refused, never asked again.
        for (qint64 id : refused)
        {
            QCOMPARE(retryDelay(id), -1);
            QVERIFY(keptReason(id).startsWith(why));
        }
    }
};

QTEST_MAIN(TestLiveView)
#include "tst_liveView.moc"
