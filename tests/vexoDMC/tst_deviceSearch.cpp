// The camera search end to end, driven by real pointer events on the test
// display: the media server (the program over a fake USB device tree, the
// network scan's helper program stood in by a script, one RTSP test camera
// behind the scan's first camera) finds the cameras; the search window shows
// the USB rows, then the network rows with their state circles, and enables
// Save only at the end; Save creates the ticked rows in free cells, or
// without a cell once the grid is full; no password shows in clear; the exit
// button closes the window with a stop; the editor's USB picker hands over a
// camera found by a USB-only search.
#include "FakeUsbTreeFolder.h"
#include "FreePort.h"
#include "JsonLines.h"
#include "RtspTestServer.h"
#include "Screenshots.h"
#include "ServerRun.h"
#include "ShellFixture.h"
#include "WireTestClient.h"

#include "vexoCore/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlContext>
#include <QQmlExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

namespace
{
const QString CameraPassword = "Sup3rSecret";
const QString MaskedPassword = QString(6, QChar(0x2022));

// The scan's cameras, each behind a loopback address of its own (the helper
// stand-in answers per address; nothing connects to them).
QJsonObject scanEntry(const QString& urn, const QString& hw, const QString& ip)
{
    return QJsonObject{{"hw", hw},
                       {"url", "http://" + ip + "/onvif/device_service"},
                       {"ip", ip},
                       {"manuf", "Maker"},
                       {"urn", urn}};
}
QString compact(const QJsonValue& value)
{
    return QString::fromUtf8(value.isArray()
                                 ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 && qAbs(a.blue() - b.blue()) <= 8;
}
} // namespace

class TestDeviceSearch : public QObject
{
    Q_OBJECT

    RtspTestServer m_camera;
    ServerRun m_server{QString(CORVANE_BINARY_DIR) + "/tests/bin/corvaneWithFakeDevices"};
    ShellFixture m_client;
    WireTestClient m_wire;
    quint16 m_port = 0;
    int m_rtspType = 0;
    QString m_db = "deviceSearchDb";

    QQuickWindow* main() { return m_client.main; }
    QString helperDir() const { return m_server.root() + "/lib/3rdparty/onvif"; }
    QString goodStream() const
    {
        return QString("rtsp://viewer:%1@127.0.0.1:%2/test").arg(CameraPassword).arg(m_camera.port());
    }

    // A gate file the helper stand-in waits for.
    void open(const QString& gate)
    {
        QFile file(helperDir() + "/" + gate);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QJsonArray devices() { return m_wire.ask("device_trGetList", DTO()).value("entries").toArray(); }
    DTO createDevice(const QJsonObject& values)
    {
        return m_wire.ask("device_trCreate", DTO{{"values", values}});
    }
    // Every column of the device's row as the database holds it.
    QVariantMap storedDevice(const QString& name)
    {
        QSqlQuery query(QSqlDatabase::database(m_db));
        query.prepare("SELECT * FROM device WHERE deviceName = ?");
        query.addBindValue(name);
        QVariantMap row;
        if (query.exec() && query.next())
            for (int i = 0; i < query.record().count(); ++i)
                row.insert(query.record().fieldName(i), query.value(i));
        return row;
    }
    int storedCount(const QString& name)
    {
        QSqlQuery query(QSqlDatabase::database(m_db));
        query.prepare("SELECT COUNT(*) FROM device WHERE deviceName = ?");
        query.addBindValue(name);
        return query.exec() && query.next() ? query.value(0).toInt() : -1;
    }
    // Every request with this "FN" the media server received, in order, as
    // its log shows it.
    QList<QJsonObject> received(const QString& fn) const
    {
        QList<QJsonObject> found;
        for (const QString& line : m_server.mainLogMessages())
        {
            if (!line.startsWith("RECEIVE") || !line.contains(fn))
                continue;
            const int from = line.indexOf("message: '") + 10;
            const int to = line.lastIndexOf("'");
            const QJsonDocument doc = VexoCore::JsonText::parse(line.mid(from, to - from).toUtf8());
            const QJsonArray messages = doc.isArray() ? doc.array() : QJsonArray{doc.object()};
            for (const QJsonValue& message : messages)
                if (message.toObject().value("FN") == fn)
                    found << message.toObject();
        }
        return found;
    }
    // The "values" of the device creation received for this name (empty
    // when none was).
    QJsonObject receivedCreate(const QString& name) const
    {
        for (const QJsonObject& message : received("device_trCreate"))
            if (message.value("values").toObject().value("deviceName") == name)
                return message.value("values").toObject();
        return QJsonObject();
    }
    // Every search stop received.
    QList<QJsonObject> receivedStops() const
    {
        QList<QJsonObject> stops;
        for (const QJsonObject& message : received("searchDevices_trSearch"))
            if (message.value("command") == "stop")
                stops << message;
        return stops;
    }

    // Scan runs of the network helper so far.
    int scanRuns() const
    {
        int runs = 0;
        for (const QJsonObject& run : JsonLines::read(helperDir() + "/tessary.log"))
            runs += run.value("run") == "scan" ? 1 : 0;
        return runs;
    }

    QQuickWindow* openSearchWindow()
    {
        ShellFixture::click(ShellFixture::item(main(), "deviceSearchButton"));
        QQuickWindow* window = nullptr;
        QTest::qWaitFor([&] { return (window = ShellFixture::window("searchDeviceTable")) != nullptr; },
                        30000);
        if (window && !DisplayServer::waitShown(window))
            return nullptr;
        return window;
    }
    static QQuickItem* searchTable(QQuickWindow* window)
    {
        return ShellFixture::item(window, "searchDeviceTable");
    }
    static QQuickItem* view(QQuickWindow* window)
    {
        return ShellFixture::item(window, "searchDeviceTableView");
    }
    // A value of the window's QML context (the main window's helpers).
    static QVariant qmlValue(QQuickItem* item, const QString& expression)
    {
        QQmlExpression evaluated(qmlContext(item), item, expression);
        return evaluated.evaluate();
    }

    // A row as the table shows it: the visible texts at the height of the
    // row whose "Device name" cell shows `name`, its state circle and its
    // Save box.
    struct ShownRow
    {
        QStringList texts;
        QQuickItem* circle = nullptr;
        QQuickItem* saveBox = nullptr;
        bool found() const { return !texts.isEmpty(); }
    };
    static void collect(QQuickItem* item, QList<QQuickItem*>& out)
    {
        if (!item || !item->isVisible())
            return;
        out << item;
        for (QQuickItem* child : item->childItems())
            collect(child, out);
    }
    static qreal centreY(QQuickItem* item) { return item->mapToScene(QPointF(0, item->height() / 2)).y(); }
    static ShownRow shownRow(QQuickWindow* window, const QString& name)
    {
        QList<QQuickItem*> items;
        collect(view(window), items);
        qreal y = -1;
        for (QQuickItem* item : items)
            if (item->inherits("QQuickText") && item->property("text").toString() == name)
                y = centreY(item);
        ShownRow row;
        if (y < 0)
            return row;
        for (QQuickItem* item : items)
        {
            if (qAbs(centreY(item) - y) > 20)
                continue;
            if (item->inherits("QQuickText"))
                row.texts << item->property("text").toString();
            else if (QString(item->metaObject()->className())
                         .startsWith("VexoTableViewSearchDeviceStateDelegate"))
                row.circle = item->childItems().value(0);
            else if (item->objectName().startsWith("saveBox"))
                row.saveBox = item;
        }
        return row;
    }
    // The colour the display shows in the middle of the item.
    static QColor shownColour(QQuickWindow* window, QQuickItem* item)
    {
        const QImage screen = DisplayServer::grabScreen(window);
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        return screen.isNull() ? QColor() : QColor(screen.pixel(at));
    }
    int rowCount(QQuickWindow* window) { return view(window)->property("rowCount").toInt(); }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("xdotool").isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display and xdotool");
        QVERIFY(m_server.valid());
        RtspTestServer::Options options;
        options.width = 320;
        options.height = 240;
        options.fps = 10;
        options.audio = false;
        QVERIFY2(m_camera.start(options), qPrintable(m_camera.errorText()));

        // The machine's capture devices: one camera (with its metadata node,
        // not a capture device) and its microphone.
        FakeUsbTreeFolder tree(m_server.path("usbTree"));
        QVERIFY(tree.addVideo("video0", "Desk Cam", 0, true));
        QVERIFY(tree.addVideo("video1", "Desk Cam", 1, false));
        QVERIFY(tree.setPcm("01-00: USB Audio : Desk Mic : capture 1\n"));

        // The network: a camera whose stream is the RTSP test camera, one that
        // cannot be reached and one that refuses the login. Each part of the
        // scan waits for the test's word.
        QDir().mkpath(helperDir());
        QVERIFY(QFile::copy(QString(CORVANE_SOURCE_DIR) + "/tests/vexoDMS/support/fake_tessary.py",
                            helperDir() + "/tessary"));
        QFile::setPermissions(helperDir() + "/tessary",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QJsonArray scan{scanEntry("urn:good", "Good Cam", "127.0.0.21"),
                              scanEntry("urn:dead", "Dead Cam", "127.0.0.22"),
                              scanEntry("urn:locked", "Locked Cam", "127.0.0.23")};
        const QString profiles =
            compact(QJsonObject{{"profiles", QJsonArray{QJsonObject{{"stream", goodStream()}}}}});
        const auto answer = [](const QString& key, const QString& text) {
            return QJsonObject{{"viewer", QJsonObject{{key, text}, {"waitFor", "connect.go"}}}};
        };
        const QJsonObject scenario{
            {"scan", compact(scan)},
            {"scanWaitFor", "scan.go"},
            {"connect", QJsonObject{{"http://127.0.0.21/onvif/device_service", answer("result", profiles)},
                                    {"http://127.0.0.22/onvif/device_service", answer("error", "{}")},
                                    {"http://127.0.0.23/onvif/device_service",
                                     answer("error", R"({"error": "auth"})")}}}};
        {
            QFile file(helperDir() + "/tessary.scenario.json");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(scenario).toJson());
        }

        m_port = freeTcpPort();
        // The suite reads the requests the server received from its RECEIVE
        // lines, which count against the user's log budget: room for all.
        m_server.writeSettings({{"p2pServer/port", freeTcpPort()},
                                {"log/signedInBytesPerMinutePerUser", 1LL << 30},
                                {"log/signedInBytesPerMinute", 1LL << 30}});
        m_server.process().setArguments({"--usb-tree", tree.folder()});
        QVERIFY(m_server.startQuietOn(m_port));
        QVERIFY(m_wire.signIn(m_port, "admin"));
        for (const QJsonValue& row : m_wire.ask("deviceType_trGetList", DTO()).value("entries").toArray())
            if (row.toObject().value("code").toVariant().toInt() == 2)
                m_rtspType = row.toObject().value("id").toVariant().toInt();
        QVERIFY(m_rtspType > 0);
        for (const QJsonValue& row : devices())
            QVERIFY(
                m_wire
                    .ask("device_trRemove", DTO{{"values", QJsonObject{{"id", row.toObject().value("id")}}}})
                    .value("RES")
                    .toBool());
        // The search tries the one stored camera login.
        for (const QJsonValue& row : m_wire.ask("devicePassword_trGetList", DTO()).value("entries").toArray())
            m_wire.ask("devicePassword_trRemove",
                       DTO{{"values", QJsonObject{{"id", row.toObject().value("id")}}}});
        const DTO login =
            m_wire.ask("devicePassword_trCreate",
                       DTO{{"values", QJsonObject{{"login", "viewer"}, {"password", CameraPassword}}}});
        QVERIFY2(login.value("RES").toBool(), qPrintable(QJsonDocument(login).toJson()));
        // Two cameras the owner has already (known to the search by their
        // identity), in cells 0 and 2: the first free cell is 1.
        const QList<QPair<QString, QString>> known{{"door", "urn:dead"}, {"yard", "urn:locked"}};
        for (int i = 0; i < known.size(); ++i)
        {
            const DTO created = createDevice({{"deviceName", known[i].first},
                                              {"rstIdDeviceType", m_rtspType},
                                              {"onvifUID", known[i].second},
                                              {"source", "rtsp://127.0.0.1:9/" + known[i].first},
                                              {"tileIndex", i * 2},
                                              {"enabled", false}});
            QVERIFY2(created.value("RES").toBool(), qPrintable(QJsonDocument(created).toJson()));
        }

        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_db);
        db.setDatabaseName(m_server.path("var/lib/vexoDMS/main.db"));
        QVERIFY(db.open());

        QVERIFY(m_client.start(m_server.root(), {{"server/port", m_port}}));
        QQuickItem* connect = ShellFixture::item(m_client.login, "connectButton");
        QTRY_VERIFY_WITH_TIMEOUT(connect->isEnabled(), 30000);
        QVERIFY(DisplayServer::waitShown(m_client.login));
        ShellFixture::click(connect);
        QTRY_VERIFY_WITH_TIMEOUT(main()->isVisible(), 20000);
        QVERIFY(DisplayServer::waitShown(main()));
        ShellFixture::click(ShellFixture::item(main(), "tabDevices"));
        QQuickItem* table = ShellFixture::item(main(), "deviceTableView");
        QTRY_VERIFY_WITH_TIMEOUT(table->isVisible(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(table->property("rowCount").toInt() == 2, 10000);
    }

    // A search window stays open for the next step of its story, unless
    // this step failed.
    void cleanup()
    {
        QQuickWindow* window = ShellFixture::window("searchDeviceTable");
        if (window && QTest::currentTestFailed())
            window->close();
        if (QQuickWindow* message = ShellFixture::window("searchSaveMessage"))
            message->close();
    }

    void cleanupTestCase()
    {
        m_client.stop();
        QSqlDatabase::database(m_db, false).close();
        QSqlDatabase::removeDatabase(m_db);
        m_camera.stop();
    }

    // The search as the user sees it: the USB rows first ("n/a" for address,
    // login and password; the microphone and the metadata node are not
    // cameras), then the network rows as found, then their states once the
    // streams are checked; Save only once the search has ended. The state
    // circles on the display have the style's colours; no password in clear.
    void searchShowsUsbThenNetworkRows()
    {
        QQuickWindow* window = openSearchWindow();
        QVERIFY(window);
        QQuickItem* table = searchTable(window);
        QQuickItem* save = ShellFixture::item(window, "searchSaveButton");
        QQuickItem* stop = ShellFixture::item(window, "searchStopButton");
        QVERIFY(!save->isEnabled());
        QVERIFY(!stop->isEnabled());

        ShellFixture::click(ShellFixture::item(window, "searchStartButton"));
        QCOMPARE(table->property("actionState").toString(), QString("SEARCHING"));
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(window), 1, 10000);
        ShownRow desk;
        QTRY_VERIFY((desk = shownRow(window, "Desk Cam")).found());
        QCOMPARE(desk.texts.count("n/a"), 3);
        QVERIFY(desk.texts.contains("USB camera"));
        QVERIFY(desk.texts.contains("Yes")); // new
        QVERIFY(desk.saveBox && desk.saveBox->property("checked").toBool());
        QVERIFY(desk.circle);
        QVERIFY(!save->isEnabled());
        QVERIFY(stop->isEnabled());
        QVERIFY(!view(window)->isEnabled()); // no choice while the search runs
        grabAndSave(window, "deviceSearch-usb");

        // The scan finds the network cameras: each shows as found (state 0)
        // while its stream check is still going; Save stays off.
        open("scan.go");
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(window), 4, 10000);
        for (const QString& name : {"Good Cam", "Dead Cam", "Locked Cam"})
        {
            ShownRow row;
            QTRY_VERIFY((row = shownRow(window, name)).found());
            QVERIFY2(row.circle && row.circle->property("color").value<QColor>() ==
                                       qmlValue(table, "appStyle.badColor").value<QColor>(),
                     qPrintable(name));
        }
        QVERIFY(shownRow(window, "Good Cam").texts.contains("Yes"));
        QVERIFY(shownRow(window, "Dead Cam").texts.contains("No")); // the owner's "door"
        QVERIFY(!shownRow(window, "Dead Cam").saveBox->property("checked").toBool());
        QVERIFY(!save->isEnabled());

        // The stream checks answer: the first camera's stream opens, the
        // second cannot be reached, the third refuses the login.
        open("connect.go");
        QTRY_COMPARE_WITH_TIMEOUT(table->property("actionState").toString(), QString("SEARCHED"), 30000);
        QVERIFY(save->isEnabled());
        QVERIFY(!stop->isEnabled());
        const QList<QPair<QString, QString>> states{{"Desk Cam", "appStyle.okColor"},
                                                    {"Good Cam", "appStyle.okColor"},
                                                    {"Dead Cam", "appStyle.doubtColor"},
                                                    {"Locked Cam", "appStyle.badColor"}};
        for (const auto& state : states)
        {
            const QColor expected = qmlValue(table, state.second).value<QColor>();
            QVERIFY(expected.isValid());
            QTRY_VERIFY2_WITH_TIMEOUT(
                shownRow(window, state.first).circle &&
                    near(shownColour(window, shownRow(window, state.first).circle), expected),
                qPrintable(state.first + " should show " + state.second), 10000);
        }
        QCOMPARE(rowCount(window), 4);

        // The camera behind the stream: its address and login from the
        // stream's address, the password masked, everywhere on the table.
        const ShownRow good = shownRow(window, "Good Cam");
        QVERIFY2(good.texts.contains("127.0.0.1"), qPrintable(good.texts.join('|')));
        QVERIFY(good.texts.contains("viewer"));
        QVERIFY(good.texts.contains(MaskedPassword));
        QList<QQuickItem*> items;
        collect(window->contentItem(), items);
        for (QQuickItem* item : items)
            QVERIFY(!item->property("text").toString().contains(CameraPassword));
        // ... and the display shows what the window drew.
        // (On a busy machine the display may still be a frame behind.)
        QImage shown;
        QTRY_VERIFY_WITH_TIMEOUT(!(shown = DisplayServer::grabScreen(window)).isNull() &&
                                     DisplayServer::sameShare(shown, window->grabWindow()) > 0.99,
                                 10000);
        shown.save(screenshotPath("deviceSearch-found"));
        QVERIFY(view(window)->isEnabled());
    }

    // One of the two ticked rows unticked with a click: Save creates exactly
    // the other one, in the first free cell, sending only the keys a new
    // device takes from a found row; the window closes.
    void saveCreatesTheTickedRowOnly()
    {
        QQuickWindow* window = ShellFixture::window("searchDeviceTable");
        QVERIFY(window);
        QQuickItem* table = searchTable(window);
        QVERIFY(shownRow(window, "Good Cam").saveBox->property("checked").toBool());
        QQuickItem* deskBox = shownRow(window, "Desk Cam").saveBox;
        QVERIFY(deskBox && deskBox->property("checked").toBool());
        ShellFixture::click(deskBox);
        QTRY_VERIFY(!shownRow(window, "Desk Cam").saveBox->property("checked").toBool());
        QObject* list = table->property("searchController")
                            .value<QObject*>()
                            ->property("originalModel")
                            .value<QObject*>();
        int ticked = 0;
        for (int r = 0; r < rowCount(window); ++r)
        {
            QVariantMap row;
            QMetaObject::invokeMethod(list, "originalData", Q_RETURN_ARG(QVariantMap, row), Q_ARG(int, r));
            ticked += row.value("isAdd").toBool() ? 1 : 0;
        }
        QCOMPARE(ticked, 1);

        const int before = devices().size();
        ShellFixture::click(ShellFixture::item(window, "searchSaveButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("searchDeviceTable"), 30000);
        QVERIFY(!ShellFixture::window("searchSaveMessage"));
        QTRY_COMPARE_WITH_TIMEOUT(storedCount("Good Cam"), 1, 30000);
        // Any other create was served by the time the client caught up.
        QVERIFY(m_client.clientCaughtUp(0));
        QCOMPARE(devices().size(), before + 1);
        QCOMPARE(storedCount("Desk Cam"), 0);

        const QVariantMap stored = storedDevice("Good Cam");
        QCOMPARE(stored.value("tileIndex").toInt(), 1);
        QCOMPARE(stored.value("onvifUID").toString(), QString("urn:good"));
        QCOMPARE(stored.value("rstIdDeviceType").toInt(), m_rtspType);
        QCOMPARE(stored.value("source").toString(), goodStream());
        QCOMPARE(stored.value("enabled").toBool(), true);
        // The found row carries the detection flags (as the search stored
        // them), and a row's value wins over the starting one.
        QSqlQuery found(QSqlDatabase::database(m_db));
        QVERIFY(found.exec(
            "SELECT isDetectMotion, isDetectObjects FROM searchDevices WHERE onvifUID = 'urn:good'"));
        QVERIFY(found.next());
        QCOMPARE(stored.value("isDetectMotion").toBool(), found.value(0).toBool());
        QCOMPARE(stored.value("isDetectObjects").toBool(), found.value(1).toBool());

        // What the media server received (its log reaches the file within seconds).
        QJsonObject sent;
        QTRY_VERIFY_WITH_TIMEOUT(!(sent = receivedCreate("Good Cam")).isEmpty(), 10000);
        QStringList keys = sent.keys();
        keys.sort();
        QCOMPARE(keys, QStringList({"deviceName", "enabled", "isDetectMotion", "isDetectObjects", "onvifUID",
                                    "rstIdDeviceType", "source", "tileIndex"}));
        // The tile shows the new camera in its cell.
        QTRY_VERIFY_WITH_TIMEOUT(
            qmlValue(ShellFixture::item(main(), "tileGrid"), "cells[1].deviceId").toLongLong() ==
                stored.value("id").toLongLong(),
            30000);
    }

    // With every cell of the grid taken, a saved camera is added without a
    // cell ("tileIndex" -1) and the window says so.
    void saveWithNoFreeCell()
    {
        QQuickItem* grid = ShellFixture::item(main(), "tileGrid");
        QVERIFY(grid);
        const int cells = qmlValue(grid, "cellCount").toInt();
        QVERIFY(cells > 3);
        // The camera saved before goes (it is new to the next search again);
        // every cell but the two known cameras' gets a camera.
        for (const QJsonValue& row : devices())
            if (row.toObject().value("deviceName") == "Good Cam")
                QVERIFY(m_wire
                            .ask("device_trRemove",
                                 DTO{{"values", QJsonObject{{"id", row.toObject().value("id")}}}})
                            .value("RES")
                            .toBool());
        for (int cell = 1; cell < cells; ++cell)
        {
            if (cell == 2)
                continue;
            const DTO created = createDevice({{"deviceName", QString("filler %1").arg(cell)},
                                              {"rstIdDeviceType", m_rtspType},
                                              {"source", QString("rtsp://127.0.0.1:9/filler%1").arg(cell)},
                                              {"tileIndex", cell},
                                              {"enabled", false}});
            QVERIFY2(created.value("RES").toBool(), qPrintable(QJsonDocument(created).toJson()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(qmlValue(grid, "findFreeTile(false, {}, []) === null").toBool(), 10000);

        QQuickWindow* window = openSearchWindow();
        QVERIFY(window);
        ShellFixture::click(ShellFixture::item(window, "searchStartButton"));
        QTRY_COMPARE_WITH_TIMEOUT(searchTable(window)->property("actionState").toString(),
                                  QString("SEARCHED"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(window), 4, 30000);
        // The search lists only its own rows; the network camera is saved.
        ShownRow desk;
        QTRY_VERIFY((desk = shownRow(window, "Desk Cam")).found());
        QVERIFY(shownRow(window, "Good Cam").saveBox->property("checked").toBool());
        ShellFixture::click(desk.saveBox);
        QTRY_VERIFY(!shownRow(window, "Desk Cam").saveBox->property("checked").toBool());

        ShellFixture::click(ShellFixture::item(window, "searchSaveButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("searchDeviceTable"), 30000);
        QQuickWindow* message = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((message = DisplayServer::shownWindow("searchSaveMessage")) != nullptr,
                                 30000);
        QVERIFY2(ShellFixture::text(message, "text").contains("No free cell"),
                 qPrintable(ShellFixture::text(message, "text")));
        grabAndSave(message, "deviceSearch-noFreeCell");
        QTRY_COMPARE_WITH_TIMEOUT(storedCount("Good Cam"), 1, 30000);
        QCOMPARE(storedDevice("Good Cam").value("tileIndex").toInt(), -1);
        QCOMPARE(storedCount("Desk Cam"), 0);
        ShellFixture::click(ShellFixture::item(message, "dialogButton1"));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("searchSaveMessage"), 30000);
    }

    // The tool bar's exit button shows whole inside the window, centred in
    // the bar, and closes it; closing stops the search the window had (none yet: an empty key).
    void exitButtonShowsWholeAndCloses()
    {
        QQuickWindow* window = openSearchWindow();
        QVERIFY(window);
        QQuickItem* exit = ShellFixture::item(window, "searchExitButton");
        QVERIFY(exit && exit->isVisible());
        const QRectF shown = exit->mapRectToScene(QRectF(0, 0, exit->width(), exit->height()));
        QVERIFY2(QRectF(0, 0, window->width(), window->height()).contains(shown),
                 qPrintable(QString("exit button at %1,%2 %3x%4 in a window of %5x%6")
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(shown.width())
                                .arg(shown.height())
                                .arg(window->width())
                                .arg(window->height())));
        QVERIFY(exit->width() >= exit->implicitWidth());
        QQuickItem* toolBar = exit->parentItem();
        QVERIFY(toolBar);
        const QRectF area = toolBar->mapRectToScene(QRectF(0, 0, toolBar->width(), toolBar->height()));
        QVERIFY(area.contains(shown));
        // As high in the bar as the buttons on the left: not stuck to its top.
        const qreal above = shown.top() - area.top();
        const qreal below = area.bottom() - shown.bottom();
        QVERIFY2(qAbs(above - below) <= 1, qPrintable(QString("%1 above, %2 below").arg(above).arg(below)));
        grabAndSave(window, "deviceSearch-toolBar");

        // Every earlier window had a search; this one's stop is the only one
        // without a key.
        const auto stopWithoutKey = [this]
        {
            for (const QJsonObject& stop : receivedStops())
                if (stop.contains("searchUuid") && stop.value("searchUuid").toString().isEmpty())
                    return true;
            return false;
        };
        QVERIFY(!stopWithoutKey());
        ShellFixture::click(exit);
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("searchDeviceTable"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(stopWithoutKey(), 30000);
    }

    // Stop while the network scan is still going: the helper is ended, no
    // network row comes, and what was found so far can be saved.
    void stopWhileTheScanRuns()
    {
        QVERIFY(QFile::remove(helperDir() + "/scan.go"));
        QQuickWindow* window = openSearchWindow();
        QVERIFY(window);
        QQuickItem* table = searchTable(window);
        QQuickItem* stop = ShellFixture::item(window, "searchStopButton");
        const int scansBefore = scanRuns();
        ShellFixture::click(ShellFixture::item(window, "searchStartButton"));
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(window), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(scanRuns(), scansBefore + 1, 10000); // the scan is held
        QVERIFY(stop->isEnabled());
        ShellFixture::click(stop);
        QVERIFY(!stop->isEnabled());
        QVERIFY(ShellFixture::item(window, "searchSaveButton")->isEnabled());
        QVERIFY(view(window)->isEnabled());
        const auto terminated = [this]
        {
            for (const QJsonObject& run : JsonLines::read(helperDir() + "/tessary.log"))
                if (run.contains("terminated"))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(terminated(), 10000);
        // The scan's end comes too; the rows stay those found before the stop.
        QTRY_COMPARE_WITH_TIMEOUT(table->property("actionState").toString(), QString("SEARCHED"), 10000);
        // A row the server pushed before the client caught up with it has
        // arrived.
        QVERIFY(m_client.clientCaughtUp(0));
        QCOMPARE(rowCount(window), 1);
        QVERIFY(shownRow(window, "Desk Cam").found());
        open("scan.go");
        ShellFixture::click(ShellFixture::item(window, "searchExitButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("searchDeviceTable"), 30000);
    }

    // The editor's USB picker: the window opens in selection mode for USB
    // cameras only, starts its search by itself and keeps the table off
    // until the end; the row chosen with the select button fills the
    // editor's USB source. The network scan does not run.
    void usbPickerHandsAFoundCameraToTheEditor()
    {
        ShellFixture::click(ShellFixture::item(main(), "deviceAddButton"));
        QQuickWindow* editor = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((editor = ShellFixture::window("deviceEditor")) != nullptr, 30000);
        QVERIFY(DisplayServer::waitShown(editor));
        QQuickItem* form = ShellFixture::item(editor, "deviceEssentialsForm");
        QVERIFY(form);
        QQuickItem* combo =
            ShellFixture::visualItem(form, "typeCombo")->property("comboBoxEx").value<QQuickItem*>();
        QVERIFY(combo);
        int usb = -1;
        for (int i = 0; i < combo->property("count").toInt() && usb < 0; ++i)
        {
            QString name;
            QMetaObject::invokeMethod(combo, "textAt", Q_RETURN_ARG(QString, name), Q_ARG(int, i));
            if (name.contains("USB", Qt::CaseInsensitive))
                usb = i;
        }
        QVERIFY(usb >= 0);
        // The type chosen from the open list with the keyboard.
        ShellFixture::click(combo);
        const int steps = usb - combo->property("currentIndex").toInt();
        for (int i = 0; i < qAbs(steps); ++i)
            QVERIFY(DisplayServer::keys(steps > 0 ? "Down" : "Up"));
        QVERIFY(DisplayServer::keys("Return"));
        QTRY_COMPARE(form->property("state").toString(), QString("USBCAMERA"));

        const int scansBefore = scanRuns();
        ShellFixture::click(ShellFixture::visualItem(form, "usbPickButton"));
        QQuickWindow* picker = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((picker = ShellFixture::window("searchDeviceTable")) != nullptr, 30000);
        QVERIFY(DisplayServer::waitShown(picker));
        QCOMPARE(picker->title(), QString("Devices"));
        QQuickItem* table = searchTable(picker);
        QCOMPARE(table->property("state").toString(), QString("SELECT"));
        for (const char* hidden : {"searchStartButton", "searchStopButton", "searchSaveButton"})
            QVERIFY2(!ShellFixture::item(picker, hidden)->isVisible(), hidden);
        QQuickItem* select = ShellFixture::item(picker, "selectButton");
        QVERIFY(select && select->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(table->property("actionState").toString(), QString("SEARCHED"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(picker), 1, 30000);
        QVERIFY(view(picker)->isEnabled());
        ShownRow desk;
        QTRY_VERIFY((desk = shownRow(picker, "Desk Cam")).found());
        QCOMPARE(desk.texts.count("n/a"), 3);
        QVERIFY(!desk.saveBox || !desk.saveBox->isVisible()); // no Save column here
        grabAndSave(picker, "deviceSearch-usbPicker");

        QQuickItem* name = nullptr;
        QList<QQuickItem*> items;
        collect(view(picker), items);
        for (QQuickItem* item : items)
            if (item->inherits("QQuickText") && item->property("text").toString() == "Desk Cam")
                name = item;
        ShellFixture::click(name);
        QTRY_VERIFY(select->isEnabled());
        ShellFixture::click(select);
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("searchDeviceTable"), 30000);
        QCOMPARE(ShellFixture::visualItem(form, "usbSourceEdit")->property("editText").toString(),
                 QString("Desk Cam"));
        QCOMPARE(scanRuns(), scansBefore);

        const int before = devices().size();
        ShellFixture::click(ShellFixture::item(editor, "cancelButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("deviceEditor"), 30000);
        QVERIFY(m_client.clientCaughtUp(0));
        QCOMPARE(devices().size(), before);
    }
};

QTEST_MAIN(TestDeviceSearch)
#include "tst_deviceSearch.moc"
