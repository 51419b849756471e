// The live page against the real media server with two cameras on RTSP test
// servers, driven by real pointer events (xdotool) on the test display: both
// cameras play in their tiles after a local login (the screen's pixels
// change), the stream files lie in the program's absolute folder and the
// working directory stays where it was; the layout buttons give their cell
// counts; a drag swaps two cameras' places in the database; the tile menu
// disables and enables a camera and asks before deleting one; detection
// pushes reach only their camera's tile; a refused live request is not asked
// again; a restarted server plays again by itself.
#include "DisplayServer.h"
#include "FreePort.h"
#include "QuickItems.h"
#include "RtspTestServer.h"
#include "Screenshots.h"
#include "ServerRun.h"
#include "ShellFixture.h"
#include "WireTestClient.h"

#include "vexoClientController/controller/ControllerBase.h"
#include "vexoClientController/network/ClientNetworkSimple.h"
#include "vexoCore/Utils.h"
#include "vexoDMC/HandleRecievedMessages.h"
#include "vexoDMC/client/controllers/DeviceController.h"

#include <QProcess>
#include <QQmlProperty>
#include <QScreen>
#include <QtTest>
#include <csignal>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

class TestLiveView : public QObject
{
    Q_OBJECT

    ServerRun m_server;
    ShellFixture m_client;
    RtspTestServer m_cameras[2];
    WireTestClient m_wire;
    quint16 m_port = 0;
    qint64 m_ids[2] = {0, 0};
    QString m_startDir;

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
    QQuickItem* tileOf(qint64 id)
    {
        for (int i = 0; i < 64; ++i)
        {
            QQuickItem* t = tile(i);
            if (!t)
                break;
            if (t->property("deviceId").toLongLong() == id)
                return t;
        }
        return nullptr;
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
        DisplayServer::clickAt(t, 3, 1, 150);
        QObject* menu = t->findChild<QObject*>("tileMenu");
        QVERIFY(menu);
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), 5000);
    }
    void waitPlaying(int index, int moreFrames = 10)
    {
        QTRY_VERIFY_WITH_TIMEOUT(plays(tile(index)), 30000);
        const int before = frames(tile(index));
        QTRY_VERIFY_WITH_TIMEOUT(frames(tile(index)) >= before + moreFrames, 20000);
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("xdotool").isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display and xdotool");
        QVERIFY(m_server.valid());
        m_port = freeTcpPort();
        m_server.writeSettings({{"p2pServer/port", freeTcpPort()}});
        QVERIFY(m_server.startQuietOn(m_port));
        QVERIFY(m_wire.signIn(m_port, "admin"));

        RtspTestServer::Options options;
        options.width = 320;
        options.height = 240;
        options.fps = 10;
        options.audio = false;
        int rtspType = 0;
        for (const QJsonValue& row : m_wire.ask("deviceType_trGetList", DTO()).value("entries").toArray())
            if (row.toObject().value("code").toVariant().toInt() == 2)
                rtspType = row.toObject().value("id").toVariant().toInt();
        QVERIFY(rtspType > 0);
        // Only the two test cameras: the seeded sample rows go.
        for (const QJsonValue& row : m_wire.ask("device_trGetList", DTO()).value("entries").toArray())
        {
            const DTO removed = m_wire.ask("device_trRemove",
                                           DTO{{"values", QJsonObject{{"id", row.toObject().value("id")}}}});
            QVERIFY2(removed.value("RES").toBool(), qPrintable(QJsonDocument(removed).toJson()));
        }
        const char* names[2] = {"door", "yard"};
        for (int i = 0; i < 2; ++i)
        {
            options.pattern = i == 0 ? "ball" : "smpte";
            QVERIFY2(m_cameras[i].start(options), qPrintable(m_cameras[i].errorText()));
            const DTO created =
                m_wire.ask("device_trCreate", DTO{{"values", QJsonObject{{"deviceName", names[i]},
                                                                         {"rstIdDeviceType", rtspType},
                                                                         {"source", m_cameras[i].url()},
                                                                         {"tileIndex", i},
                                                                         {"enabled", true}}}});
            QVERIFY2(created.value("RES").toBool(), qPrintable(QJsonDocument(created).toJson()));
            m_ids[i] = created.value("entry").toObject().value("id").toVariant().toLongLong();
        }

        QVERIFY(m_client.start(m_server.root(), {{"server/port", m_port}}));
        m_startDir = QDir::currentPath();
        QQuickItem* connect = ShellFixture::item(m_client.login, "connectButton");
        QTRY_VERIFY_WITH_TIMEOUT(connect->isEnabled(), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(m_client.login));
        DisplayServer::clickAt(connect, 1, 1, 150);
        QTRY_VERIFY_WITH_TIMEOUT(main()->isVisible(), 20000);
        QVERIFY(QTest::qWaitForWindowExposed(main()));
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(main()), 5000);
    }

    void cleanupTestCase()
    {
        m_client.stop();
        for (RtspTestServer& camera : m_cameras)
            camera.stop();
    }

    // Both cameras play in their own cells; the screen's pixels of each tile
    // change; each stream file is "<program>/../var/lib/vexoDMS/tileSdp/<id>.sdp"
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

        QTest::qWait(300);
        const QImage first = DisplayServer::onScreen(tile(0));
        const QImage firstOther = DisplayServer::onScreen(tile(1));
        QTest::qWait(700);
        const QImage second = DisplayServer::onScreen(tile(0));
        first.save(screenshotPath("liveView-tile0-a"));
        second.save(screenshotPath("liveView-tile0-b"));
        QVERIFY(distinctColours(first) > 8);
        QVERIFY(distinctColours(firstOther) > 4);
        QVERIFY(first != second);
        grabAndSave(main(), "liveView-two-cameras");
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
            DisplayServer::clickAt(button, 1, 1, 150);
            QTRY_COMPARE_WITH_TIMEOUT(grid()->property("size").toInt(), size, 3000);
            QCOMPARE(grid()->property("cells").toList().size(), big[size]);
            if (size == 5)
                continue; // this layout is always in big mode
            if (big[size] == middle[size])
                continue;
            openMenu(tile(0));
            DisplayServer::clickAt(menuItem(tile(0), "menuMiddleMode"), 1, 1, 150);
            QTRY_COMPARE_WITH_TIMEOUT(grid()->property("cells").toList().size(), middle[size], 3000);
            QVERIFY(!grid()->property("isBigMode").toBool());
        }
        // Back to the starting layout; each camera in its "tileIndex" cell.
        DisplayServer::clickAt(ShellFixture::item(main(), "layoutButton5"), 1, 1, 150);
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
        const QPoint a = DisplayServer::screenPoint(from);
        const QPoint b = DisplayServer::screenPoint(to);
        DisplayServer::moveTo(a);
        QTest::qWait(150);
        DisplayServer::xdotool({"mousedown", "1"});
        for (int step = 1; step <= 10; ++step)
        {
            DisplayServer::moveTo(a + (b - a) * step / 10);
            QTest::qWait(40);
        }
        DisplayServer::xdotool({"mouseup", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(tileOf(m_ids[0]), tile(1), 5000);
        QCOMPARE(tileOf(m_ids[1]), tile(0));
        QTRY_COMPARE_WITH_TIMEOUT(deviceRow(m_ids[0]).value("tileIndex").toInt(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(deviceRow(m_ids[1]).value("tileIndex").toInt(), 0, 5000);
        waitPlaying(0, 5);
        waitPlaying(1, 5);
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
        DisplayServer::clickAt(entry, 1, 1, 150);
        QTRY_COMPARE_WITH_TIMEOUT(deviceRow(m_ids[1]).value("enabled").toBool(), false, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!plays(t), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(t->findChild<QQuickItem*>("disabledLayer")->isVisible(), 5000);
        const int stopped = frames(t);
        QTest::qWait(800);
        QVERIFY(frames(t) <= stopped + 1);
        grabAndSave(main(), "liveView-disabled");

        openMenu(t);
        QCOMPARE(menuItem(t, "menuEnable")->property("text").toString(), QString("Enable"));
        DisplayServer::clickAt(menuItem(t, "menuEnable"), 1, 1, 150);
        QTRY_COMPARE_WITH_TIMEOUT(deviceRow(m_ids[1]).value("enabled").toBool(), true, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!t->findChild<QQuickItem*>("disabledLayer")->isVisible(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(plays(t), 30000);
    }

    // "Delete" asks first; Cancel keeps the camera.
    void deleteAsksFirst()
    {
        QQuickItem* t = tileOf(m_ids[0]);
        openMenu(t);
        DisplayServer::clickAt(menuItem(t, "menuDelete"), 1, 1, 150);
        QQuickWindow* question = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((question = ShellFixture::window("deleteDeviceQuestion")) != nullptr, 5000);
        QVERIFY(QTest::qWaitForWindowExposed(question));
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(question), 5000);
        grabAndSave(question, "liveView-delete-question");
        DisplayServer::clickAt(ShellFixture::item(question, "dialogButton65536"), 1, 1, 150);
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("deleteDeviceQuestion"), 5000);
        QTest::qWait(500);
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
        QVERIFY(!mine->findChild<QQuickItem*>("recIndicator")->isVisible());
        grabAndSave(main(), "liveView-recording");
        QVariantMap stopped = recording;
        stopped["recState"] = "stopped";
        QVERIFY(QMetaObject::invokeMethod(recStates, "recState", Q_ARG(QVariant, stopped)));
        QTRY_VERIFY_WITH_TIMEOUT(!mark->isVisible(), 3000);
    }

    // A refused request (no such camera of this user) is answered once and
    // not asked again.
    void refusedRequestIsNotRepeated()
    {
        QObject* devices = globals()->property("deviceController").value<QObject*>();
        QSignalSpy answers(devices, SIGNAL(saGetSDP(QJsonObject)));
        const qint64 foreign = 987654;
        QVERIFY(QMetaObject::invokeMethod(globals(), "startLive", Q_ARG(QVariant, foreign)));
        auto countFor = [&]
        {
            int n = 0;
            for (const QList<QVariant>& call : answers)
                if (call.at(0)
                        .toJsonObject()
                        .value("requestParams")
                        .toObject()
                        .value("idDevice")
                        .toVariant()
                        .toLongLong() == foreign)
                    ++n;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(countFor(), 1, 5000);
        QTest::qWait(4500);
        QCOMPARE(countFor(), 1);
        QCOMPARE(QDir::currentPath(), m_startDir);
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
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(view, QPointF(60, y)), 1, 2, 0);
        QQuickWindow* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = ShellFixture::window("fileNotReadyDialog")) != nullptr, 5000);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(dialog), 5000);
        QCOMPARE(dialog->title(), QString("Video file error"));
        QCOMPARE(ShellFixture::text(dialog, "text"), QString("File is not yet ready."));
        grabAndSave(dialog, "liveView-file-not-ready");
        DisplayServer::clickAt(ShellFixture::item(dialog, "dialogButton1"), 1, 1, 150);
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
        auto event = [&](int id, qint64 at, const char* detected, bool final)
        {
            return QJsonObject{{"id", id},
                               {"dtStart", at},
                               {"dtInsert", at},
                               {"detected", detected},
                               {"deviceName", "door"},
                               {"final", final},
                               {"type", 2},
                               {"rstIDDevice", m_ids[0]}};
        };
        auto arrive = [&](const QJsonArray& rows)
        {
            emit router->archiveMessage(
                "saGetList", SpDto(new DTO{{"FN", "archive_saGetList"},
                                           {"RES", true},
                                           {"_doNotClearModel", true},
                                           {"_receiver", archive->property("objectNumber").toString()},
                                           {"entries", rows}}));
        };
        arrive(QJsonArray{event(61, now - 30000, "cat", false), event(62, now - 20000, "dog", true)});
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
        arrive(QJsonArray{event(63, now, "bird", true)});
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
        DisplayServer::clickAt(ShellFixture::item(dialog, "dialogButton1"), 1, 1, 150);
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("fileNotReadyDialog"), 5000);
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
};

QTEST_MAIN(TestLiveView)
#include "tst_liveView.moc"
