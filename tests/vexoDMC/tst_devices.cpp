// The device page and the camera editor against the real media server,
// driven by real pointer and key events (xdotool) on the test display: a
// camera added by hand with the address typed in lands in the first free
// cell and in the archive's camera list at once, one added from an empty
// tile in that tile's cell, and with every cell taken none is sent; the
// angle goes as turned (360, -90); the address builder; rename and rotate
// write the database and reach the live tile; a test ends only its own
// editor's busy state and a device count names only its own editor's
// camera; the detection switches write at once, and one whose stage the
// server cannot run (no plate cascade in its model folder) says the
// server's reason and shows the switch off, as stored; a dragged detection
// area is written by OK and Return, not by Cancel; the Screen type and the
// USB source picker; Sync acts on its own answer; Passwords opens its
// table; a person's photo is added to a camera with a running pipeline (an
// RTSP test camera, the packaged landmark model and a small descriptor
// network) and removed from every open viewer; Delete with Yes removes the
// camera; no password shows in clear. Test in the editor shows a test
// camera's moving picture, or says that a closed port refused, and a typed
// address's path is no login.
#include "DisplayServer.h"
#include "FreePort.h"
#include "QuickItems.h"
#include "RtspTestServer.h"
#include "Screenshots.h"
#include "ServerRun.h"
#include "ShellFixture.h"
#include "TinyModels.h"
#include "WireTestClient.h"
#include "vexoClientController/controller/ControllerBase.h"
#include "vexoClientController/network/ClientNetworkSimple.h"
#include "vexoClientController/network/HandleReceivedMessagesBase.h"

#include <QBuffer>
#include <QPointer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <memory>

using VexoCore::DTO;

class TestDevices : public QObject
{
    Q_OBJECT

    ServerRun m_server;
    ShellFixture m_client;
    WireTestClient m_wire;
    quint16 m_port = 0;
    int m_rtspType = 0;
    // Device type ids by their codes.
    QMap<int, int> m_types;
    qint64 m_door = 0;
    // A camera of its own for each function that starts one: a port kept
    // from an earlier function may have been taken meanwhile.
    std::unique_ptr<PipelineTest::RtspTestServer> m_camera = std::make_unique<PipelineTest::RtspTestServer>();
    bool m_faceModels = false;

    // A small, silent test camera of this suite's own (its picture: a
    // moving ball), encoded once and looped, so that it keeps its rate on a
    // busy machine.
    // The lines of the client's log files (its log is on) that hold the text.
    QStringList clientLogLines(const QString& text) const
    {
        QStringList lines;
        const QDir folder(m_server.path("var/log/vexoDMC/main"));
        for (const QString& name : folder.entryList({"*.txt"}, QDir::Files, QDir::Name))
        {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                for (const QByteArray& line : file.readAll().split('\n'))
                    if (line.contains(text.toUtf8()))
                        lines << QString::fromUtf8(line);
        }
        return lines;
    }
    static PipelineTest::RtspTestServer::Options smallCamera()
    {
        PipelineTest::RtspTestServer::Options options;
        options.width = 320;
        options.height = 240;
        options.fps = 10;
        options.audio = false;
        options.looped = true;
        return options;
    }
    // A fresh test camera on a free port (a port kept from an earlier
    // function may have been taken meanwhile by another suite's program).
    bool startCamera()
    {
        m_camera = std::make_unique<PipelineTest::RtspTestServer>();
        return m_camera->start(smallCamera());
    }
    QQuickWindow* main() { return m_client.main; }

    QList<QQuickWindow*> editorWindows()
    {
        QList<QQuickWindow*> found;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == "deviceEditor" && w->isVisible())
                found << qobject_cast<QQuickWindow*>(w);
        return found;
    }
    QQuickItem* editorOf(QQuickWindow* window) { return ShellFixture::item(window, "deviceEditor"); }
    // The table's Add pressed: the new editor window once shown (null when none came).
    QQuickWindow* addThroughTable(int before)
    {
        DisplayServer::clickAt(ShellFixture::item(main(), "deviceAddButton"));
        return waitNewEditor(before);
    }
    QQuickItem* essentialsOf(QQuickWindow* window)
    {
        return QuickItems::named(editorOf(window), "deviceEssentialsForm");
    }
    // The editor window opened after `before` were open, once the X server
    // shows it; nullptr when none opened or it is not shown.
    QQuickWindow* waitNewEditor(int before)
    {
        if (!QTest::qWaitFor([&] { return editorWindows().size() > before; }, 30000))
            return nullptr;
        QQuickWindow* window = editorWindows().last();
        if (!QTest::qWaitForWindowExposed(window, 30000) ||
            !QTest::qWaitFor([&] { return DisplayServer::isShown(window); }, 30000))
            return nullptr;
        return window;
    }
    DTO deviceRow(qint64 id)
    {
        const DTO list = m_wire.ask("device_trGetList", DTO());
        for (const QJsonValue& row : list.value("entries").toArray())
            if (row.toObject().value("id").toVariant().toLongLong() == id)
                return DTO(row.toObject());
        return DTO();
    }
    QJsonArray devices() { return m_wire.ask("device_trGetList", DTO()).value("entries").toArray(); }
    // The server's row of the camera whose `key` holds `value` (the last such row); empty when none.
    DTO deviceRow(const QString& key, const QString& value)
    {
        DTO found;
        for (const QJsonValue& row : devices())
            if (row.toObject().value(key).toVariant().toString() == value)
                found = DTO(row.toObject());
        return found;
    }
    DTO pluginRow(qint64 id)
    {
        return DTO(m_wire.ask("plugin_trInfo", DTO{{"device_id", id}}).value("entry").toObject());
    }
    QQuickItem* table() { return ShellFixture::item(main(), "deviceTableView"); }
    // The middle of the name column (after the id and type columns).
    static constexpr int NameX = 310;
    // The name of the row the table highlights as current.
    QString highlightedName(QObject* controller)
    {
        const int row = table()->property("currentRow").toInt();
        QVariant selected;
        QMetaObject::invokeMethod(table()->property("selection").value<QObject*>(), "contains",
                                  Q_RETURN_ARG(QVariant, selected), Q_ARG(QVariant, row));
        return row >= 0 && selected.toBool() ? QuickItems::cell(controller, row, "deviceName")
                                             : QString("<no highlighted row>");
    }
    // The archive page's camera line of that name, or -1.
    int archiveLineOf(const QString& name)
    {
        QQuickItem* timeLine = ShellFixture::item(main(), "timeLineBox");
        const QVariantList lines = timeLine ? timeLine->property("lines").toList() : QVariantList();
        for (int i = 0; i < lines.size(); ++i)
            if (lines.at(i).toMap().value("deviceName").toString() == name)
                return i;
        return -1;
    }
    // The archive page opened by a click on its tab: the camera's line
    // there (listed within 10 s: at once), shown by the X server; null when
    // it has none.
    QQuickItem* archiveLineShown(const QString& name)
    {
        DisplayServer::clickAt(ShellFixture::item(main(), "tabArchive"));
        QQuickItem* page = ShellFixture::item(main(), "pageArchive");
        if (!page || !QTest::qWaitFor([page] { return page->isVisible(); }, 30000) ||
            !DisplayServer::waitShown(main()) ||
            !QTest::qWaitFor([&] { return archiveLineOf(name) >= 0; }, 10000))
            return nullptr;
        QQuickItem* row = nullptr;
        const bool listed = QTest::qWaitFor(
            [&]
            {
                const int line = archiveLineOf(name);
                row = line < 0 ? nullptr
                               : ShellFixture::item(
                                     main(), QString("archiveDeviceRow%1").arg(line).toLatin1().constData());
                return row && row->isVisible() && QuickItems::withText(row, name);
            },
            30000);
        return listed && DisplayServer::showsAsDrawn(row) ? row : nullptr;
    }
    QQuickItem* tileAt(int index) { return m_client.tile(index); }
    int cellCount() { return ShellFixture::item(main(), "tileGrid")->property("cells").toList().size(); }
    QQuickItem* tileOf(qint64 id) { return m_client.tileOf(id); }
    // Rows of the server's database.
    static QList<QVariantMap> rows(const QString& sql)
    {
        QSqlQuery query(QSqlDatabase::database("devicesSuite"));
        QList<QVariantMap> found;
        if (!query.exec(sql))
            return found;
        while (query.next())
        {
            QVariantMap row;
            for (int i = 0; i < query.record().count(); ++i)
                row.insert(query.record().fieldName(i), query.value(i));
            found << row;
        }
        return found;
    }
    // Chooses a device type in the editor as a user does: opens the combo
    // box and clicks the entry.
    void chooseType(QQuickWindow* window, QQuickItem* form, const QString& name)
    {
        QQuickItem* combo = QuickItems::named(form, "typeCombo")->property("comboBoxEx").value<QQuickItem*>();
        QVERIFY(combo);
        DisplayServer::clickAt(combo);
        QQuickItem* entry = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((entry = QuickItems::withText(window->contentItem(), name)) != nullptr &&
                                     entry != combo->property("contentItem").value<QQuickItem*>(),
                                 30000);
        DisplayServer::clickAt(entry);
        QTRY_COMPARE(combo->property("displayText").toString(), name);
    }
    void selectDevice(qint64 id)
    {
        QVERIFY(QMetaObject::invokeMethod(table(), "selectRowById", Q_ARG(QVariant, QVariant(id))));
    }
    QQuickWindow* openEditorFor(qint64 id)
    {
        const int before = editorWindows().size();
        selectDevice(id);
        DisplayServer::clickAt(ShellFixture::item(main(), "deviceEditButton"));
        QQuickWindow* window = waitNewEditor(before);
        // The editor of that camera, not of the one selected before.
        QQuickItem* form = window ? essentialsOf(window) : nullptr;
        if (!form || !QTest::qWaitFor([&] { return form->property("id").toLongLong() == id; }, 30000))
            return nullptr;
        return window;
    }
    // Removes a camera as a user does: Delete, then Yes.
    void deleteThroughTable(qint64 id)
    {
        const int shown = table()->property("rowCount").toInt();
        selectDevice(id);
        DisplayServer::clickAt(ShellFixture::item(main(), "deviceDeleteButton"));
        QQuickWindow* question = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((question = ShellFixture::window("deleteDeviceDialog")) != nullptr, 30000);
        QVERIFY(QTest::qWaitForWindowExposed(question));
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(question), 30000);
        DisplayServer::clickAt(ShellFixture::item(question, "dialogButton512"));
        QTRY_VERIFY_WITH_TIMEOUT(deviceRow(id).isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(table()->property("rowCount").toInt() == shown - 1, 30000);
    }
    void closeAll()
    {
        for (QQuickWindow* w : editorWindows())
            w->close();
        QTRY_VERIFY_WITH_TIMEOUT(editorWindows().isEmpty(), 30000);
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("xdotool").isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display and xdotool");
        QVERIFY(m_server.valid());
        m_server.writeSettings({{"p2pServer/port", freeTcpPort()}});
        // The network scan finds nothing (the helper program's stand-in).
        const QString helper = m_server.root() + "/lib/3rdparty/onvif";
        QDir().mkpath(helper);
        QVERIFY(QFile::copy(QString(CORVANE_SOURCE_DIR) + "/tests/vexoDMS/support/fake_tessary.py",
                            helper + "/tessary"));
        QFile::setPermissions(helper + "/tessary", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        {
            QFile scenario(helper + "/tessary.scenario.json");
            QVERIFY(scenario.open(QIODevice::WriteOnly));
            scenario.write(R"({"scan": "[]"})");
        }
        // The face models the server reads for persons' photos: the packaged
        // landmark model and a small seeded descriptor network.
        QString modelError;
        m_faceModels = AnalyticsTest::TinyModels::writeDlibFolder(
            m_server.root() + "/lib/3rdparty/detectors/dlib", 31, &modelError);
        if (!m_faceModels)
            qWarning() << "no face models:" << modelError;
        // An object network that finds nothing; the plate models are left
        // out, so plate detection cannot run on this server.
        QVERIFY2(AnalyticsTest::TinyModels::writeSsd(m_server.root() + "/lib/3rdparty/detectors/MobileNetSSD",
                                                     {{5, 0.1f, 0.0f, 0.0f, 1.0f, 1.0f}}, std::nullopt,
                                                     &modelError),
                 qPrintable(modelError));
        QVERIFY(m_server.startQuietOnFreePort(m_port));
        QVERIFY(m_wire.signIn(m_port, "admin"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "devicesSuite");
            db.setDatabaseName(m_server.path("var/lib/vexoDMS/main.db"));
            QVERIFY(db.open());
        }
        for (const QJsonValue& row : m_wire.ask("deviceType_trGetList", DTO()).value("entries").toArray())
            m_types.insert(row.toObject().value("code").toVariant().toInt(),
                           row.toObject().value("id").toVariant().toInt());
        m_rtspType = m_types.value(2);
        QVERIFY(m_rtspType > 0 && m_types.value(3) > 0 && m_types.value(5) > 0);
        for (const QJsonValue& row : devices())
            QVERIFY(
                m_wire
                    .ask("device_trRemove", DTO{{"values", QJsonObject{{"id", row.toObject().value("id")}}}})
                    .value("RES")
                    .toBool());
        // One camera in the first cell, with a password in its address.
        const DTO created =
            m_wire.ask("device_trCreate",
                       DTO{{"values", QJsonObject{{"deviceName", "door"},
                                                  {"rstIdDeviceType", m_rtspType},
                                                  {"source", "rtsp://watch:Secret77@127.0.0.1:9/door"},
                                                  {"tileIndex", 0},
                                                  {"isDetectMotion", true},
                                                  {"enabled", false}}}});
        QVERIFY2(created.value("RES").toBool(), qPrintable(QJsonDocument(created).toJson()));
        m_door = created.value("entry").toObject().value("id").toVariant().toLongLong();

        QVERIFY(m_client.start(m_server.root(), {{"server/port", m_port}, {"log/logging", true}}));
        QQuickItem* connect = ShellFixture::item(m_client.login, "connectButton");
        QTRY_VERIFY_WITH_TIMEOUT(connect->isEnabled(), 30000);
        QVERIFY(QTest::qWaitForWindowExposed(m_client.login));
        DisplayServer::clickAt(connect);
        QTRY_VERIFY_WITH_TIMEOUT(main()->isVisible(), 20000);
        QVERIFY(QTest::qWaitForWindowExposed(main()));
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(main()), 30000);
        DisplayServer::clickAt(ShellFixture::item(main(), "tabDevices"));
        QTRY_VERIFY_WITH_TIMEOUT(table()->isVisible(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(table()->property("rowCount").toInt() == 1, 10000);
    }

    void cleanup() { closeAll(); }

    void cleanupTestCase()
    {
        m_client.stop();
        m_camera->stop();
        QSqlDatabase::database("devicesSuite").close();
        QSqlDatabase::removeDatabase("devicesSuite");
    }

    // The table shows the source without its user-info, so no password.
    void tableShowsNoPassword()
    {
        QVariant shown;
        QVERIFY(QMetaObject::invokeMethod(ShellFixture::item(main(), "pageDevices"), "sourceWithoutUserInfo",
                                          Q_RETURN_ARG(QVariant, shown),
                                          Q_ARG(QVariant, QVariant("rtsp://watch:pw@127.0.0.1:9/door"))));
        QCOMPARE(shown.toString(), QString("rtsp://127.0.0.1:9/door"));
        QObject* proxy = table()->property("model").value<QObject*>();
        bool answered = false;
        const QVariant source = QuickItems::proxyValue(proxy, 0, "source", &answered);
        QVERIFY(answered);
        QVERIFY2(!source.toString().contains("Secret77"), qPrintable(source.toString()));
        grabAndSave(main(), "devices-table");
    }

    // The address builder with "Use URL" off: the parts give the address,
    // with no "@" without user and password and no ":" without a port.
    void urlBuilder_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all") << "rtsp"
                             << "cam"
                             << "pw1"
                             << "554"
                             << "rtsp://cam:pw1@10.1.2.3:554";
        QTest::newRow("user only") << "rtsp"
                                   << "cam"
                                   << ""
                                   << "554"
                                   << "rtsp://cam@10.1.2.3:554";
        QTest::newRow("no login") << "http"
                                  << ""
                                  << ""
                                  << "8080"
                                  << "http://10.1.2.3:8080";
        QTest::newRow("no port") << "rtsp"
                                 << ""
                                 << ""
                                 << ""
                                 << "rtsp://10.1.2.3";
    }
    void urlBuilder()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, port);
        QFETCH(QString, expected);
        const int before = editorWindows().size();
        QQuickWindow* window = addThroughTable(before);
        QVERIFY(window);
        QQuickItem* form = essentialsOf(window);
        QVERIFY(form->property("useUrlBox").value<QObject*>()->property("checked").toBool());
        DisplayServer::clickAt(QuickItems::named(form, "useUrlBox"));
        QVERIFY(!form->property("useUrlBox").value<QObject*>()->property("checked").toBool());
        QObject* protocolCombo = form->property("protocolCombo").value<QObject*>();
        protocolCombo->setProperty("currentIndex", protocol == "http" ? 1 : 0);
        const QList<QPair<const char*, QString>> parts{
            {"ipEdit", "10.1.2.3"}, {"portEdit", port}, {"userEdit", user}, {"passwordEdit", password}};
        for (const auto& part : parts)
        {
            // Typed into the field: select all, then the new text (or delete).
            DisplayServer::clickAt(QuickItems::textEditOf(QuickItems::named(form, part.first)));
            DisplayServer::keys("ctrl+a");
            if (part.second.isEmpty())
                DisplayServer::keys("BackSpace");
            else
                DisplayServer::type(part.second);
        }
        QTRY_COMPARE(QuickItems::named(form, "urlEdit")->property("editText").toString(), expected);
        // The password field stays masked.
        QCOMPARE(
            QuickItems::textEditOf(QuickItems::named(form, "passwordEdit"))->property("echoMode").toInt(), 2);
        if (QByteArray(QTest::currentDataTag()) == "all")
            grabAndSave(window, "devices-editor-builder");
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(editorWindows().size() == before, 30000);
    }

    // A camera typed in by hand: its address without protocol gets "rtsp://",
    // its name is the device count's, its cell the first free one; the
    // built-in login comes from the settings' defaults, which are not written;
    // the Archive tab lists it at once.
    void addByHand()
    {
        const int before = editorWindows().size();
        QQuickWindow* window = addThroughTable(before);
        QVERIFY(window);
        QQuickItem* form = essentialsOf(window);
        QTRY_COMPARE(QuickItems::named(form, "nameEdit")->property("editText").toString(),
                     QString("IPCAMERA 2"));
        QVERIFY(
            QuickItems::named(form, "urlEdit")->property("placeholderText").toString().contains("admin:"));
        DisplayServer::clickAt(QuickItems::textEditOf(QuickItems::named(form, "urlEdit")));
        DisplayServer::type("127.0.0.1:8554/yard");
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::named(form, "ipEdit")->property("editText").toString(),
                                  QString("127.0.0.1"), 30000);
        QPointer<QQuickItem> guard(form);
        DisplayServer::clickAt(QuickItems::named(editorOf(window), "okButton"));
        QTRY_VERIFY2_WITH_TIMEOUT(editorWindows().size() == before,
                                  qPrintable(guard ? guard->property("lastError").toString() : QString()),
                                  8000);
        QTRY_VERIFY_WITH_TIMEOUT(devices().size() == 2, 30000);
        const DTO added = deviceRow("deviceName", "IPCAMERA 2");
        QCOMPARE(added.value("source").toString(), QString("rtsp://127.0.0.1:8554/yard"));
        QCOMPARE(added.value("tileIndex").toInt(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(table()->property("rowCount").toInt() == 2, 30000);
        QSettings stored(m_server.root() + "/etc/vexoDesktopMediaClient.conf", QSettings::IniFormat);
        QVERIFY(!stored.contains("deviceEditor/defaultLogin"));
        QVERIFY(!stored.contains("deviceEditor/defaultPassword"));

        // The camera, which nothing serves, has its line in the archive's
        // camera list at once (its row came with the create's answer, so
        // the refresh after the server's notice brings nothing new).
        QVERIFY(archiveLineShown("IPCAMERA 2"));
        grabAndSave(main(), "devices-added-in-archive");
        DisplayServer::clickAt(ShellFixture::item(main(), "tabDevices"));
        QTRY_VERIFY_WITH_TIMEOUT(table()->isVisible(), 30000);
    }

    // Rename and rotate write the database; the source, received with its
    // password masked, goes back as it came and keeps the stored password;
    // the table and the camera's live tile show the new name.
    void renameAndRotate()
    {
        QQuickItem* tile = tileOf(m_door);
        QVERIFY(tile);
        QQuickItem* tileName = QuickItems::named(tile, "nameText");
        QCOMPARE(tileName->property("text").toString(), QString("door"));
        QQuickWindow* window = openEditorFor(m_door);
        QVERIFY(window);
        QQuickItem* form = essentialsOf(window);
        QTRY_COMPARE(QuickItems::named(form, "nameEdit")->property("editText").toString(), QString("door"));
        QVERIFY(!QuickItems::named(form, "urlEdit")->property("editText").toString().contains("Secret77"));
        grabAndSave(window, "devices-editor-edit");
        DisplayServer::clickAt(QuickItems::textEditOf(QuickItems::named(form, "nameEdit")));
        DisplayServer::keys("ctrl+a");
        DisplayServer::type("front door");
        DisplayServer::clickAt(QuickItems::named(form, "rotateLeftButton"));
        DisplayServer::clickAt(QuickItems::named(form, "rotateLeftButton"));
        DisplayServer::clickAt(QuickItems::named(form, "rotateRightButton"));
        DisplayServer::clickAt(QuickItems::named(editorOf(window), "okButton"));
        QTRY_VERIFY_WITH_TIMEOUT(editorWindows().isEmpty(), 8000);
        const DTO row = deviceRow(m_door);
        QCOMPARE(row.value("deviceName").toString(), QString("front door"));
        QCOMPARE(row.value("rotation").toInt(), 90);
        QVERIFY(row.value("source").toString().startsWith("rtsp://watch:"));
        QObject* proxy = table()->property("model").value<QObject*>();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]
            {
                QVariant name;
                QMetaObject::invokeMethod(proxy, "proxyData", Q_RETURN_ARG(QVariant, name),
                                          Q_ARG(QString, "id"), Q_ARG(QString, QString::number(m_door)),
                                          Q_ARG(QString, "deviceName"));
                return name.toString() == "front door";
            }(),
            30000);
        // The tile, as the live view page shows it.
        QTRY_COMPARE(tileName->property("text").toString(), QString("front door"));
        QCOMPARE(tile->property("rotateAngle").toInt(), 90);
        DisplayServer::clickAt(ShellFixture::item(main(), "tabDesktop"));
        QTRY_VERIFY_WITH_TIMEOUT(tileName->isVisible(), 30000);
        QVERIFY(DisplayServer::isShown(main()));
        grabAndSave(main(), "devices-tile-renamed");
        DisplayServer::clickAt(ShellFixture::item(main(), "tabDevices"));
        QTRY_VERIFY_WITH_TIMEOUT(table()->isVisible(), 30000);
    }

    // Two editors open: a device count names only the new camera, and a test
    // answer ends only the busy state of the editor that asked.
    void editorsActOnTheirOwnAnswers()
    {
        QQuickWindow* edit = openEditorFor(m_door);
        QVERIFY(edit);
        QQuickItem* editForm = essentialsOf(edit);
        QTRY_COMPARE(QuickItems::named(editForm, "nameEdit")->property("editText").toString(),
                     QString("front door"));
        // Aside, so that the page's tool bar stays in view.
        const QPoint aside(QGuiApplication::primaryScreen()->geometry().width() - edit->width(), 200);
        edit->setPosition(aside);
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::screenPosition(edit) == aside && edit->position() == aside,
                                 30000);
        const int before = editorWindows().size();
        QQuickWindow* add = addThroughTable(before);
        QVERIFY(add);
        // (it opens over the main window's middle: aside to the other side)
        add->setPosition(0, 200);
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::screenPosition(add) == QPoint(0, 200), 30000);
        QQuickItem* addForm = essentialsOf(add);
        QTRY_COMPARE(QuickItems::named(addForm, "nameEdit")->property("editText").toString(),
                     QString("IPCAMERA 3"));
        // The answers to the add editor's requests have all been handled by
        // the time the client caught up with the server.
        QVERIFY(m_client.clientCaughtUp(m_door));
        QCOMPARE(QuickItems::named(editForm, "nameEdit")->property("editText").toString(),
                 QString("front door"));

        // The add editor waits for a test of its own; the edit editor tests.
        addForm->setProperty("testing", true);
        edit->requestActivate();
        QObject* editController = editorOf(edit)->property("deviceController").value<QObject*>();
        QSignalSpy answers(editController, SIGNAL(saTest(QJsonObject)));
        DisplayServer::clickAt(QuickItems::named(editForm, "testButton"));
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 20000);
        QCOMPARE(answers.at(0).at(0).toJsonObject().value("_receiver").toVariant().toString(),
                 editController->property("objectNumber").toString());
        QVERIFY(!editForm->property("testing").toBool());
        QVERIFY(m_client.clientCaughtUp(m_door));
        QVERIFY(addForm->property("testing").toBool());
        closeAll();
    }

    // The camera editor's Test plays the typed address in its preview as the
    // live tiles do (FFmpeg): a test camera's moving picture with "Playing";
    // a closed port says that the camera refused. The address's path never
    // becomes its user name.
    void previewTestShowsPictureOrSaysWhy()
    {
        PipelineTest::RtspTestServer camera;
        QVERIFY2(camera.start(smallCamera()), qPrintable(camera.errorText()));
        const int before = editorWindows().size();
        QQuickWindow* window = addThroughTable(before);
        QVERIFY(window);
        QQuickItem* form = essentialsOf(window);
        QQuickItem* preview = QuickItems::named(form, "cameraPreviewPanel");
        QVERIFY(preview);
        QObject* player = preview->property("player").value<QObject*>();
        QVERIFY(player);
        QQuickItem* status = QuickItems::named(preview, "previewStatus");
        QVERIFY(status);

        const QString closed = QString("rtsp://127.0.0.1:%1/live").arg(freeTcpPort());
        struct Case
        {
            QString address;
            QString port;
            QString outcome;
            bool picture;
        };
        const QList<Case> cases{
            {camera.url(), QString::number(camera.port()), "Playing", true},
            {closed, closed.section(':', 2).section('/', 0, 0), "The camera refused the connection", false}};
        for (const Case& c : cases)
        {
            QQuickItem* url = QuickItems::textEditOf(QuickItems::named(form, "urlEdit"));
            DisplayServer::clickAt(url);
            DisplayServer::keys("ctrl+a");
            DisplayServer::type(c.address);
            QTRY_COMPARE(QuickItems::named(form, "urlEdit")->property("editText").toString(), c.address);
            QCOMPARE(QuickItems::named(form, "ipEdit")->property("editText").toString(),
                     QString("127.0.0.1"));
            QCOMPARE(QuickItems::named(form, "portEdit")->property("editText").toString(), c.port);
            QCOMPARE(QuickItems::named(form, "userEdit")->property("editText").toString(), QString());
            QCOMPARE(QuickItems::named(form, "passwordEdit")->property("editText").toString(), QString());

            QTRY_VERIFY_WITH_TIMEOUT(QuickItems::named(form, "testButton")->isEnabled(), 30000);
            const QStringList errorsBefore = clientLogLines("] [E] ");
            DisplayServer::clickAt(QuickItems::named(form, "testButton"));
            QTRY_COMPARE_WITH_TIMEOUT(status->property("text").toString(), c.outcome, 30000);
            if (!c.picture)
            {
                // The editor says why; the client's log holds a warning at
                // most, not an error line.
                QTRY_VERIFY_WITH_TIMEOUT(!clientLogLines("] [W] ").filter(c.address).isEmpty(), 10000);
                const QStringList errors = clientLogLines("] [E] ");
                QVERIFY2(errors == errorsBefore, qPrintable(errors.mid(errorsBefore.size()).join("\n")));
            }
            QVERIFY(status->isVisible());
            QVERIFY(DisplayServer::isShown(window));
            // The status line is within the window, where the user sees it.
            const QRectF shownArea(0, 0, window->width(), window->height());
            QVERIFY(
                shownArea.contains(status->mapRectToScene(QRectF(0, 0, status->width(), status->height()))));
            if (c.picture)
            {
                // A moving picture on the screen: the part of the preview the
                // window shows below the status line changes and is not one
                // plain colour.
                const QRect area = preview->mapRectToScene(QRectF(0, 0, preview->width(), preview->height()))
                                       .toRect()
                                       .adjusted(0, int(status->parentItem()->height()) + 1, 0, 0) &
                                   QRect(0, 0, window->width(), window->height());
                QVERIFY(area.height() > 100);
                const auto onScreen = [&]
                {
                    const QPoint at = DisplayServer::screenPosition(window) + area.topLeft();
                    return QGuiApplication::primaryScreen()
                        ->grabWindow(0, at.x(), at.y(), area.width(), area.height())
                        .toImage();
                };
                QTRY_VERIFY_WITH_TIMEOUT(player->property("frameCount").toInt() > 2, 20000);
                QTRY_VERIFY_WITH_TIMEOUT(distinctColours(onScreen()) > 2, 10000);
                // Each look grabs the screen: on a busy computer a look and
                // the preview's next shown picture both take long (on two
                // cores under full load a change took just over 30 s to show).
                const QImage first = onScreen();
                QTRY_VERIFY_WITH_TIMEOUT(onScreen() != first, 90000);
                grabAndSave(window, "devices-editor-preview-playing");
            }
            else
            {
                grabAndSave(window, "devices-editor-preview-refused");
            }
        }
        // The media server's own test of the address ends too (the button
        // comes back) before the editor closes.
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::named(form, "testButton")->isEnabled(), 60000);
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(editorWindows().size() == before, 30000);
        camera.stop();
    }

    // Each detection switch writes its flag while the editor stays open;
    // motion off disables the others without changing them.
    void detectionSwitches()
    {
        QQuickWindow* window = openEditorFor(m_door);
        QVERIFY(window);
        QQuickItem* editor = editorOf(window);
        DisplayServer::clickAt(QuickItems::named(editor, "tabDetection"));
        QQuickItem* objects = QuickItems::named(editor, "panel_isDetectObjects");
        // Enabled once the form holds the camera's flags (motion detection on):
        // a click before that would reach a disabled panel.
        QTRY_VERIFY_WITH_TIMEOUT(objects->isVisible() && objects->isEnabled(), 30000);
        // The tab's panels laid out where the click goes.
        QVERIFY(QuickItems::drawnAgain(window));
        const bool before = deviceRow(m_door).value("isDetectObjects").toBool();
        DisplayServer::clickAt(objects);
        QTRY_COMPARE_WITH_TIMEOUT(deviceRow(m_door).value("isDetectObjects").toBool(), !before, 30000);
        QVERIFY(DisplayServer::isShown(window));
        QQuickItem* motion = QuickItems::named(editor, "panel_isDetectMotion");
        QVERIFY(motion->property("checked").toBool());
        grabAndSave(window, "devices-editor-detection-before");
        DisplayServer::clickAt(motion);
        QTRY_VERIFY2_WITH_TIMEOUT(!motion->property("checked").toBool(), "the click did not reach the panel",
                                  30000);
        QTRY_COMPARE_WITH_TIMEOUT(deviceRow(m_door).value("isDetectMotion").toBool(), false, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!objects->isEnabled(), 30000);
        QCOMPARE(deviceRow(m_door).value("isDetectObjects").toBool(), !before);
        DisplayServer::clickAt(QuickItems::named(editor, "panel_isDetectMotion"));
        QTRY_COMPARE_WITH_TIMEOUT(deviceRow(m_door).value("isDetectMotion").toBool(), true, 30000);
        QVERIFY(DisplayServer::isShown(window));
        grabAndSave(window, "devices-editor-detection");
        closeAll();
    }

    // A switch the server cannot run, clicked on a running camera's editor:
    // the server's reason shows above the switches (on the screen) and the
    // switch shows what the server stored (off); a switch that runs then
    // shows no reason, and OK closes the editor.
    void detectionSwitchTheServerCannotRunSaysWhy()
    {
        QVERIFY2(startCamera(), qPrintable(m_camera->errorText()));
        const DTO created =
            m_wire.ask("device_trCreate", DTO{{"values", QJsonObject{{"deviceName", "yard"},
                                                                     {"rstIdDeviceType", m_rtspType},
                                                                     {"source", m_camera->url()},
                                                                     {"tileIndex", 6},
                                                                     {"enabled", true},
                                                                     {"isDetectMotion", true},
                                                                     {"isDetectObjects", true}}}});
        QVERIFY2(created.value("RES").toBool() && !created.contains("analyticsRefused"),
                 qPrintable(QJsonDocument(created).toJson()));
        const qint64 yard = created.value("entry").toObject().value("id").toVariant().toLongLong();
        QTRY_VERIFY_WITH_TIMEOUT(table()->property("rowCount").toInt() == int(devices().size()), 30000);

        QQuickWindow* window = openEditorFor(yard);
        QVERIFY(window);
        QQuickItem* editor = editorOf(window);
        DisplayServer::clickAt(QuickItems::named(editor, "tabDetection"));
        QQuickItem* plates = QuickItems::named(editor, "panel_isDetectCarNumber");
        QQuickItem* faces = QuickItems::named(editor, "panel_isDetectFace");
        QQuickItem* reason = QuickItems::named(editor, "analyticsRefusedText");
        QVERIFY(plates && faces && reason);
        // Enabled once the form holds the camera's flags (objects on).
        QTRY_VERIFY_WITH_TIMEOUT(plates->isVisible() && plates->isEnabled() && faces->isEnabled(), 30000);
        QVERIFY(QuickItems::drawnAgain(window));
        QVERIFY(!reason->isVisible());

        DisplayServer::clickAt(plates);
        const QString expected =
            "License plate detection cannot run: Failed to load "
            "../lib/3rdparty/detectors/OpenCvCascad/haarcascade_russian_plate_number.xml";
        QTRY_COMPARE_WITH_TIMEOUT(reason->property("text").toString(), expected, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(reason->isVisible() && !plates->property("checked").toBool(), 30000);
        QCOMPARE(deviceRow(yard).value("isDetectCarNumber").toBool(), false);
        // The reason as the X server shows it: drawn in the warning colour.
        QVERIFY(DisplayServer::isShown(window));
        QVERIFY(QuickItems::drawnAgain(window));
        const auto hasWarningPixels = [](const QImage& image)
        {
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                {
                    const QRgb p = image.pixel(x, y);
                    if (qRed(p) > 180 && qGreen(p) < 120 && qBlue(p) < 120)
                        return true;
                }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(hasWarningPixels(DisplayServer::onScreen(reason)), 30000);
        grabAndSave(window, "devices-editor-detection-refused");

        // A switch that runs: stored on, and no reason left.
        DisplayServer::clickAt(faces);
        QTRY_COMPARE_WITH_TIMEOUT(deviceRow(yard).value("isDetectFace").toBool(), true, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(faces->property("checked").toBool() && !reason->isVisible(), 30000);
        QCOMPARE(reason->property("text").toString(), QString());
        QVERIFY(!plates->property("checked").toBool());

        DisplayServer::clickAt(QuickItems::named(editor, "okButton"));
        QTRY_VERIFY_WITH_TIMEOUT(editorWindows().isEmpty(), 30000);
        const DTO row = deviceRow(yard);
        QCOMPARE(row.value("isDetectFace").toBool(), true);
        QCOMPARE(row.value("isDetectCarNumber").toBool(), false);
        deleteThroughTable(yard);
        m_camera->stop();
    }

    // A dragged detection area: Cancel writes nothing; OK, and Return as
    // OK, write the area (the first corner moved right and down) and keep
    // the sensitivity.
    void detectionAreaCancelAndOk()
    {
        const DTO original = pluginRow(m_door);
        QVERIFY2(original.contains("movement_roi"), qPrintable(QJsonDocument(original).toJson()));
        const auto firstCorner = [](const DTO& row)
        {
            const QStringList corner = row.value("movement_roi").toString().split(' ').value(0).split(':');
            return QPointF(corner.value(0).toDouble(), corner.value(1).toDouble());
        };
        for (const QString& way : {QString("cancel"), QString("ok"), QString("Return")})
        {
            const DTO before = pluginRow(m_door);
            QQuickWindow* window = openEditorFor(m_door);
            QVERIFY(window);
            QQuickItem* editor = editorOf(window);
            DisplayServer::clickAt(QuickItems::named(editor, "tabDetection"));
            QQuickItem* motion = QuickItems::named(editor, "panel_isDetectMotion");
            QTRY_VERIFY_WITH_TIMEOUT(motion->isVisible(), 30000);
            QQuickItem* settings = QuickItems::named(motion, "settingsButton");
            // Enabled once the form holds the camera's flags.
            QTRY_VERIFY_WITH_TIMEOUT(settings->isEnabled(), 30000);
            DisplayServer::clickAt(settings);
            QQuickItem* handle = ShellFixture::item(window, "roiHandle0");
            QTRY_VERIFY_WITH_TIMEOUT(handle && handle->isVisible(), 30000);
            QQuickItem* crop = ShellFixture::item(window, "roiCrop");
            // The stored area first.
            QTRY_VERIFY_WITH_TIMEOUT(
                editor->findChild<QObject*>("deviceDetectionForm")->property("pluginRow").isValid() &&
                    !editor->findChild<QObject*>("deviceDetectionForm")
                         ->property("pluginRow")
                         .toMap()
                         .isEmpty(),
                30000);
            // The settings pop-up open and drawn so: the handle is where the
            // drag starts.
            QObject* popup = editor->findChild<QObject*>("detectorSettingsPopup");
            QVERIFY(QuickItems::waitOpened(popup));
            QVERIFY(QuickItems::drawnAgain(window));
            // The drag in one run of xdotool: the X server keeps the order of
            // the press, the moves and the release.
            const QPoint from = DisplayServer::screenPoint(handle);
            QStringList drag{"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown",
                             "1"};
            for (int step = 1; step <= 5; ++step)
                drag << "mousemove" << QString::number(from.x() + 20 * step)
                     << QString::number(from.y() + 10 * step);
            DisplayServer::xdotool(drag << "mouseup"
                                        << "1");
            QTRY_VERIFY_WITH_TIMEOUT(crop->property("changed").toBool(), 30000);
            DisplayServer::keys("Escape");
            QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), 30000);
            if (way == "Return")
            {
                // Return in the name field of the other tab.
                DisplayServer::clickAt(QuickItems::named(editor, "tabDevice"));
                DisplayServer::clickAt(QuickItems::textEditOf(QuickItems::named(editor, "nameEdit")));
                DisplayServer::keys("Return");
            }
            else
                DisplayServer::clickAt(QuickItems::named(editor, way == "ok" ? "okButton" : "cancelButton"));
            QTRY_VERIFY_WITH_TIMEOUT(editorWindows().isEmpty(), 30000);
            if (way == "cancel")
            {
                // A write sent on closing would have been served by then.
                QVERIFY(m_client.clientCaughtUp(m_door));
                QCOMPARE(pluginRow(m_door).value("movement_roi").toString(),
                         before.value("movement_roi").toString());
                continue;
            }
            QTRY_VERIFY_WITH_TIMEOUT(pluginRow(m_door).value("movement_roi") != before.value("movement_roi"),
                                     30000);
            const DTO now = pluginRow(m_door);
            const QPointF moved = firstCorner(now) - firstCorner(before);
            QVERIFY2(moved.x() > 0.05 && moved.y() > 0.05,
                     qPrintable(way + ": " + before.value("movement_roi").toString() + " -> " +
                                now.value("movement_roi").toString()));
            QCOMPARE(now.value("movement_sens").toInt(), original.value("movement_sens").toInt());
        }
    }

    // A person's photo goes from the face recognition panel's loader to the
    // server for this camera, with the typed name.
    void personPhotoSentForTheCamera()
    {
        QQuickWindow* window = openEditorFor(m_door);
        QVERIFY(window);
        QQuickItem* editor = editorOf(window);
        DisplayServer::clickAt(QuickItems::named(editor, "tabDetection"));
        QQuickItem* faces = QuickItems::named(editor, "panel_isDetectFace");
        QQuickItem* recognise = QuickItems::named(editor, "panel_isRecognizeFace");
        QTRY_VERIFY_WITH_TIMEOUT(faces->isVisible() && faces->isEnabled(), 30000);
        if (!faces->property("checked").toBool())
            DisplayServer::clickAt(faces);
        QTRY_VERIFY_WITH_TIMEOUT(recognise->isEnabled(), 30000);
        if (!recognise->property("checked").toBool())
            DisplayServer::clickAt(recognise);
        QTRY_COMPARE_WITH_TIMEOUT(deviceRow(m_door).value("isRecognizeFace").toBool(), true, 30000);
        DisplayServer::clickAt(QuickItems::named(recognise, "settingsButton"));
        QQuickItem* loader = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((loader = ShellFixture::item(window, "imageLoader")) && loader->isVisible(),
                                 30000);
        QQuickItem* viewer = ShellFixture::item(window, "imageViewer");
        QVERIFY(viewer);

        // The file dialog's choice stands in; the name is typed.
        QImage face(64, 64, QImage::Format_RGB32);
        face.fill(QColor(200, 150, 120));
        const QString path = m_server.root() + "/face.jpg";
        QVERIFY(face.save(path, "JPG"));
        loader->setProperty("photoPath", path);
        QQuickItem* nameField = nullptr;
        for (QQuickItem* item : loader->findChildren<QQuickItem*>())
            if (item->property("labelText").toString() == "Person name")
                nameField = QuickItems::textEditOf(item);
        QVERIFY(nameField);
        DisplayServer::clickAt(nameField);
        DisplayServer::type("Ann");
        QTRY_COMPARE_WITH_TIMEOUT(loader->property("personName").toString(), QString("Ann"), 30000);
        QObject* images =
            editor->findChild<QObject*>("deviceDetectionForm")->property("imageController").value<QObject*>();
        QVERIFY(images);
        QSignalSpy created(images, SIGNAL(saCreate(QJsonObject)));
        DisplayServer::clickAt(QuickItems::named(loader, "loadPhotoButton"));
        QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, 30000);
        // The loader sends the name and the picture for this camera; a camera
        // whose pipeline is not running (disabled here) cannot take it, and
        // the viewer stays as it was.
        const QJsonObject answer = created.at(0).at(0).toJsonObject();
        const QJsonObject sent = answer.value("requestParams").toObject().value("values").toObject();
        QCOMPARE(sent.value("device_id").toVariant().toLongLong(), m_door);
        QCOMPARE(sent.value("name").toString(), QString("Ann"));
        QVERIFY(QByteArray::fromBase64(sent.value("base64").toString().toLatin1()).startsWith("\xff\xd8"));
        QCOMPARE(answer.value("RES").toBool(), false);
        QCOMPARE(answer.value("ERRCODE").toInt(), 14000);
        QVERIFY(m_client.clientCaughtUp(m_door));
        QCOMPARE(viewer->property("photos").toList().size(), 0);
        QCOMPARE(m_wire.ask("image_trGetList", DTO()).value("entries").toArray().size(), 0);
        grabAndSave(window, "devices-editor-photo");
        DisplayServer::keys("Escape");
    }

    // The search window: a search runs to its end (Stop while it runs, Save
    // after); then, over rows as a search leaves them, Save creates each
    // ticked valid row once in its own free cell, names the row it cannot
    // save, leaves the unticked one; passwords show masked.
    void searchAndSave()
    {
        DisplayServer::clickAt(ShellFixture::item(main(), "deviceSearchButton"));
        QQuickWindow* window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = ShellFixture::window("searchDeviceTable")) != nullptr, 30000);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(window), 30000);
        QQuickItem* table = ShellFixture::item(window, "searchDeviceTable");
        QVERIFY(table);
        QQuickItem* save = ShellFixture::item(window, "searchSaveButton");
        QVERIFY(!save->isEnabled());
        QVERIFY(!ShellFixture::item(window, "searchStopButton")->isEnabled());
        DisplayServer::clickAt(ShellFixture::item(window, "searchStartButton"));
        QVERIFY(!table->property("key").toString().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(table->property("actionState").toString(), QString("SEARCHED"), 60000);
        QVERIFY(save->isEnabled());

        QObject* list = table->property("searchController")
                            .value<QObject*>()
                            ->property("originalModel")
                            .value<QObject*>();
        const QList<QVariantMap> rows{{{"id", 101},
                                       {"state", 1},
                                       {"typeCode", 2},
                                       {"rstIdDeviceType", m_rtspType},
                                       {"deviceName", "gate"},
                                       {"onvifUID", "urn:gate"},
                                       {"source", "rtsp://gate:Hidden55@127.0.0.1:9/gate"},
                                       {"isNew", true},
                                       {"ip", "127.0.0.1"},
                                       {"login", "gate"},
                                       {"password", "Hidden55"},
                                       {"isAdd", true}},
                                      {{"id", 102},
                                       {"state", 0},
                                       {"typeCode", 2},
                                       {"deviceName", "broken"},
                                       {"isNew", true},
                                       {"isAdd", true}},
                                      {{"id", 103},
                                       {"state", 2},
                                       {"typeCode", 2},
                                       {"rstIdDeviceType", m_rtspType},
                                       {"deviceName", "shed"},
                                       {"onvifUID", "urn:shed"},
                                       {"source", "rtsp://127.0.0.1:9/shed"},
                                       {"isNew", true},
                                       {"isAdd", true}}};
        for (const QVariantMap& row : rows)
            QVERIFY(QMetaObject::invokeMethod(list, "addRow", Q_ARG(QVariantMap, row)));
        QQuickItem* view = ShellFixture::item(window, "searchDeviceTableView");
        QTRY_COMPARE(view->property("rowCount").toInt(), 3);
        // Untick "shed" with a real click (rows sorted by id, newest first).
        QQuickItem* box = nullptr;
        QTRY_VERIFY((box = ShellFixture::item(window, "saveBox0")) != nullptr);
        DisplayServer::clickAt(box);
        QVariant shedChoice;
        QMetaObject::invokeMethod(list, "originalData", Q_RETURN_ARG(QVariant, shedChoice),
                                  Q_ARG(QString, "id"), Q_ARG(QString, "103"), Q_ARG(QString, "isAdd"));
        QCOMPARE(shedChoice.toBool(), false);
        const QImage shown = grabAndSave(window, "devices-search-table");
        Q_UNUSED(shown);

        const int before = devices().size();
        DisplayServer::clickAt(save);
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("searchDeviceTable"), 30000);
        QQuickWindow* message = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((message = ShellFixture::window("searchSaveMessage")) != nullptr, 30000);
        QVERIFY(ShellFixture::text(message, "text").contains("broken"));
        message->close();
        QTRY_VERIFY_WITH_TIMEOUT(devices().size() == before + 1, 30000);
        // No second camera: a second create would have been served by the
        // time the client caught up with the server.
        QVERIFY(m_client.clientCaughtUp(m_door));
        QCOMPARE(devices().size(), before + 1);
        const DTO gate = deviceRow("deviceName", "gate");
        QCOMPARE(gate.value("onvifUID").toString(), QString("urn:gate"));
        // The first free cell: cells 0 and 1 hold the two cameras before.
        QCOMPARE(gate.value("tileIndex").toInt(), 2);
        QCOMPARE(gate.value("isDetectMotion").toBool(), true);
    }

    // Delete asks; Yes removes the camera.
    void deleteWithYes()
    {
        QTRY_VERIFY_WITH_TIMEOUT(table()->property("rowCount").toInt() == 3, 30000);
        deleteThroughTable(m_door);
        QCOMPARE(table()->property("rowCount").toInt(), 2);
    }

    // Sync: the button disables itself and sends the request; the media
    // server refuses the administrator's: the button comes back and a
    // message says why in words. A successful answer (what an ordinary user
    // gets) counts only when addressed to the table's own controller item.
    void syncActsOnItsOwnAnswer()
    {
        QQuickItem* page = ShellFixture::item(main(), "pageDevices");
        QObject* controller = page->property("deviceController").value<QObject*>();
        QQuickItem* sync = ShellFixture::item(main(), "deviceSyncButton");
        QVERIFY(sync->isEnabled());
        QSignalSpy answers(controller, SIGNAL(saSyncData(QJsonObject)));
        // The refusal comes back at once: the button is back by the time the
        // click has settled.
        DisplayServer::clickAt(sync);
        QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 30000);
        const QJsonObject refused = answers.first().first().toJsonObject();
        QCOMPARE(refused.value("_receiver").toVariant().toString(),
                 controller->property("objectNumber").toString());
        QCOMPARE(refused.value("RES").toBool(), false);
        QQuickWindow* refusal = DisplayServer::waitWindow("syncRefusedDialog");
        QVERIFY(refusal);
        QCOMPARE(ShellFixture::text(refusal, "text"), QString("Sync was not done."));
        QVERIFY(ShellFixture::text(refusal, "explanation").contains("the administrator has nothing to sync"));
        QTRY_VERIFY_WITH_TIMEOUT(sync->isEnabled(), 30000);
        grabAndSave(refusal, "devices-sync-refused");
        DisplayServer::clickAt(ShellFixture::item(refusal, "dialogButton1"));
        QTRY_VERIFY_WITH_TIMEOUT(!DisplayServer::shownWindow("syncRefusedDialog"), 30000);

        // The button as it waits for an answer.
        sync->setEnabled(false);

        // Success answers as the router hands them on from the network.
        const auto deliver = [&](const QString& receiver)
        {
            QObject* router =
                ClientController::ControllerBase::clientNetwork()->handleReceivedMessages().data();
            const SpDto answer = DTO::makeShared(DTO{{"FN", "device_saSyncData"},
                                                     {"RES", true},
                                                     {"_receiver", receiver},
                                                     {"requestParams", QJsonObject()}});
            QVERIFY(QMetaObject::invokeMethod(router, "emitMessage", Qt::QueuedConnection,
                                              Q_ARG(QString, "device"), Q_ARG(QString, "saSyncData"),
                                              Q_ARG(SpDto, answer)));
        };
        QObject* other =
            main()->findChild<QObject*>("globalObjects")->property("deviceController").value<QObject*>();
        QVERIFY(other && other != controller);
        deliver(other->property("objectNumber").toString());
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 30000);
        // What the answer set going has run once a call queued after it has.
        bool handled = false;
        QMetaObject::invokeMethod(
            qApp, [&handled] { handled = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(handled);
        QVERIFY(!sync->isEnabled());
        for (QWindow* w : QGuiApplication::topLevelWindows())
            QVERIFY(!(w->title() == "Sync" && w->isVisible()));
        deliver(controller->property("objectNumber").toString());
        QQuickWindow* message = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((message = DisplayServer::shownWindowTitled("Sync")) != nullptr, 30000);
        QCOMPARE(ShellFixture::text(message, "text"), QString("Sync have been successful!"));
        QVERIFY(sync->isEnabled());
        grabAndSave(message, "devices-sync-message");
        DisplayServer::clickAt(ShellFixture::item(message, "dialogButton1"));
        QTRY_VERIFY_WITH_TIMEOUT(!DisplayServer::shownWindowTitled("Sync"), 30000);
    }

    // Passwords opens the device-password table in a window of its own.
    void passwordsOpenTheirTable()
    {
        DisplayServer::clickAt(ShellFixture::item(main(), "devicePasswordsButton"));
        QQuickWindow* window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = DisplayServer::shownWindow("devicePasswordTable")) != nullptr,
                                 8000);
        QCOMPARE(window->size(), QSize(750, 500));
        QVERIFY(ShellFixture::item(window, "devicePasswordTableView")->isVisible());
        // Its title on its title bar, at the left.
        QQuickItem* title = QuickItems::withText(window->contentItem(), "Device passwords");
        QVERIFY(title);
        QCOMPARE(title->property("horizontalAlignment").toInt(), int(Qt::AlignLeft));
        QVERIFY(title->mapToItem(window->contentItem(), QPointF(0, 0)).y() < 42);
        grabAndSave(window, "devices-passwords");
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("devicePasswordTable"), 30000);
    }

    // The "Screen" type: the editor shows the screen choice instead of an
    // address, names the camera after the count of screens, and sends the
    // screen's position; opened again it shows the screen chosen.
    void screenType()
    {
        const int rowsBefore = devices().size();
        const int before = editorWindows().size();
        QQuickWindow* window = addThroughTable(before);
        QVERIFY(window);
        QQuickItem* form = essentialsOf(window);
        QTRY_VERIFY(
            QuickItems::named(form, "nameEdit")->property("editText").toString().startsWith("IPCAMERA "));
        chooseType(window, form, "Screen");
        QCOMPARE(form->property("state").toString(), QString("SCREEN"));
        QQuickItem* screens = QuickItems::named(form, "screenCombo");
        QTRY_VERIFY(screens->isVisible());
        QVERIFY(!QuickItems::named(form, "urlEdit")->isVisible());
        QVERIFY(!QuickItems::named(form, "usbSourceEdit")->isVisible());
        QVERIFY(QuickItems::named(form, "testButton")->isEnabled());
        QCOMPARE(screens->property("model").toStringList(),
                 QStringList{"1"}); // the test display has one screen
        QTRY_COMPARE(QuickItems::named(form, "nameEdit")->property("editText").toString(),
                     QString("SCREEN 1"));
        // The angle is sent as turned, not reduced.
        for (int turn = 0; turn < 4; ++turn)
            DisplayServer::clickAt(QuickItems::named(form, "rotateLeftButton"));
        // Disabled, so that the server does not capture the test display.
        DisplayServer::clickAt(QuickItems::named(form, "enabledBox"));
        QVERIFY(!QuickItems::named(form, "enabledBox")->property("checked").toBool());
        grabAndSave(window, "devices-editor-screen");
        DisplayServer::clickAt(QuickItems::named(editorOf(window), "okButton"));
        QTRY_VERIFY_WITH_TIMEOUT(editorWindows().size() == before, 8000);
        DTO screen;
        QTRY_VERIFY_WITH_TIMEOUT(!(screen = deviceRow("deviceName", "SCREEN 1")).isEmpty(), 30000);
        QCOMPARE(screen.value("rstIdDeviceType").toInt(), m_types.value(5));
        QCOMPARE(screen.value("source").toString(), QString("0"));
        QCOMPARE(screen.value("enabled").toBool(), false);
        QCOMPARE(screen.value("rotation").toInt(), 360);
        const qint64 id = screen.value("id").toVariant().toLongLong();

        QTRY_VERIFY_WITH_TIMEOUT(table()->property("rowCount").toInt() == rowsBefore + 1, 30000);
        QQuickWindow* edit = openEditorFor(id);
        QVERIFY(edit);
        QQuickItem* editForm = essentialsOf(edit);
        QTRY_COMPARE(editForm->property("state").toString(), QString("SCREEN"));
        QVERIFY(!QuickItems::named(editForm, "typeCombo")->isEnabled());
        QCOMPARE(QuickItems::named(editForm, "screenCombo")->property("currentIndex").toInt(), 0);
        QCOMPARE(QuickItems::named(editForm, "nameEdit")->property("editText").toString(),
                 QString("SCREEN 1"));
        closeAll();
        deleteThroughTable(id);
    }

    // The USB source picker: "..." opens the search window in selection
    // mode for USB cameras, which searches by itself; the row chosen there
    // fills the editor (type, name, source). This machine has no such
    // capture device, so the server refuses the source and the editor says
    // so; nothing is created.
    void usbSourcePicker()
    {
        const int before = editorWindows().size();
        QQuickWindow* window = addThroughTable(before);
        QVERIFY(window);
        QQuickItem* form = essentialsOf(window);
        QTRY_VERIFY(
            QuickItems::named(form, "nameEdit")->property("editText").toString().startsWith("IPCAMERA "));
        chooseType(window, form, "USB Camera");
        QCOMPARE(form->property("state").toString(), QString("USBCAMERA"));
        QTRY_COMPARE(window->height(), 650);
        QTRY_COMPARE(QuickItems::named(form, "nameEdit")->property("editText").toString(),
                     QString("USBCAMERA 1"));
        QVERIFY(!QuickItems::named(form, "urlEdit")->isVisible());
        QVERIFY(!QuickItems::named(form, "testButton")->isEnabled());

        DisplayServer::clickAt(QuickItems::named(form, "usbPickButton"));
        QQuickWindow* picker = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((picker = DisplayServer::shownWindow("searchDeviceTable")) != nullptr, 8000);
        QQuickItem* search = ShellFixture::item(picker, "searchDeviceTable");
        QCOMPARE(search->property("state").toString(), QString("SELECT"));
        QVERIFY(search->property("onlyUsb").toBool());
        QVERIFY(!ShellFixture::item(picker, "searchStartButton")->isVisible());
        QVERIFY(!ShellFixture::item(picker, "searchSaveButton")->isVisible());
        QQuickItem* select = ShellFixture::item(picker, "selectButton");
        QVERIFY(select->isVisible());
        // The search starts by itself and ends.
        QTRY_VERIFY_WITH_TIMEOUT(!search->property("key").toString().isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(search->property("actionState").toString(), QString("SEARCHED"), 30000);
        // A USB camera as a search leaves it in the list.
        QObject* list = search->property("searchController")
                            .value<QObject*>()
                            ->property("originalModel")
                            .value<QObject*>();
        QVERIFY(
            QMetaObject::invokeMethod(list, "addRow",
                                      Q_ARG(QVariantMap, (QVariantMap{{"id", 301},
                                                                      {"state", 1},
                                                                      {"typeCode", 3},
                                                                      {"rstIdDeviceType", m_types.value(3)},
                                                                      {"deviceName", "Desk cam"},
                                                                      {"source", "Desk cam"},
                                                                      {"ip", "n/a"},
                                                                      {"login", "n/a"},
                                                                      {"password", "n/a"},
                                                                      {"isNew", true}}))));
        QQuickItem* view = ShellFixture::item(picker, "searchDeviceTableView");
        QTRY_COMPARE(view->property("rowCount").toInt(), 1);
        QQuickItem* cell = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((cell = QuickItems::withText(view, "Desk cam")) != nullptr, 30000);
        DisplayServer::clickAt(cell);
        QTRY_VERIFY(select->isEnabled());
        grabAndSave(picker, "devices-usb-picker");
        DisplayServer::clickAt(select);
        QTRY_VERIFY_WITH_TIMEOUT(!ShellFixture::window("searchDeviceTable"), 30000);
        QCOMPARE(form->property("state").toString(), QString("USBCAMERA"));
        QCOMPARE(QuickItems::named(form, "usbSourceEdit")->property("editText").toString(),
                 QString("Desk cam"));
        // The found camera's name stays (a device count must not replace it;
        // its answer has been handled once the client caught up with the
        // server).
        QVERIFY(m_client.clientCaughtUp(devices().first().toObject().value("id").toVariant().toLongLong()));
        QCOMPARE(QuickItems::named(form, "nameEdit")->property("editText").toString(), QString("Desk cam"));

        const int count = devices().size();
        window->requestActivate();
        DisplayServer::clickAt(QuickItems::named(editorOf(window), "okButton"));
        QQuickItem* refusal = QuickItems::named(form, "refusalText");
        QTRY_VERIFY_WITH_TIMEOUT(refusal->isVisible(), 8000);
        QCOMPARE(refusal->property("text").toString(),
                 QString("The media server refuses this source for this device type."));
        QVERIFY(DisplayServer::isShown(window));
        grabAndSave(window, "devices-editor-usb-refused");
        QCOMPARE(devices().size(), count);
        DisplayServer::clickAt(QuickItems::named(editorOf(window), "cancelButton"));
        QTRY_VERIFY_WITH_TIMEOUT(editorWindows().size() == before, 30000);
    }

    // A person's photo through the face recognition panel of a camera whose
    // pipeline runs (an RTSP test camera): chosen, named and loaded, it is
    // stored with its face descriptor and shown first in every open viewer;
    // a tap on it removes it from the database and from every viewer.
    void personPhotoAddedAndRemoved()
    {
        const QString face = AnalyticsTest::TinyModels::samplePhoto("messi5.jpg");
        if (face.isEmpty() || !m_faceModels)
            QSKIP("needs the face photos of opencv-doc and the landmark model of libdlib-data");
        QVERIFY2(startCamera(), qPrintable(m_camera->errorText()));
        const DTO created =
            m_wire.ask("device_trCreate", DTO{{"values", QJsonObject{{"deviceName", "porch"},
                                                                     {"rstIdDeviceType", m_rtspType},
                                                                     {"source", m_camera->url()},
                                                                     {"tileIndex", 5},
                                                                     {"enabled", true},
                                                                     {"isDetectMotion", true},
                                                                     {"isDetectObjects", true},
                                                                     {"isDetectFace", true},
                                                                     {"isRecognizeFace", true}}}});
        QVERIFY2(created.value("RES").toBool(), qPrintable(QJsonDocument(created).toJson()));
        const qint64 porch = created.value("entry").toObject().value("id").toVariant().toLongLong();
        // Until the camera's pipeline runs the server refuses photos (14000);
        // a picture without a face tells when it runs without storing one.
        {
            QImage blank(32, 32, QImage::Format_RGB32);
            blank.fill(Qt::gray);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            blank.save(&buffer, "JPG");
            int code = 14000;
            QTRY_VERIFY_WITH_TIMEOUT(
                (code = m_wire
                            .ask("image_trCreate",
                                 DTO{{"values", QJsonObject{{"base64", QString(bytes.toBase64())},
                                                            {"name", "nobody"},
                                                            {"device_id", porch}}}})
                            .value("ERRCODE")
                            .toInt()) != 14000,
                20000);
            QVERIFY(rows("SELECT id FROM images WHERE id > 1").isEmpty());
        }
        QTRY_VERIFY_WITH_TIMEOUT(table()->property("rowCount").toInt() == int(devices().size()), 30000);

        // A second editor open meanwhile: its viewer follows.
        const int before = editorWindows().size();
        QQuickWindow* other = addThroughTable(before);
        QVERIFY(other);
        other->setPosition(QGuiApplication::primaryScreen()->geometry().width() - other->width(), 100);
        QQuickItem* otherViewer = QuickItems::named(editorOf(other), "imageViewer");
        QVERIFY(otherViewer);

        QQuickWindow* window = openEditorFor(porch);
        QVERIFY(window);
        window->setPosition(0, 0);
        window->requestActivate();
        // Moved for the X server and for Qt (which places the clicks), and
        // active.
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::screenPosition(window) == QPoint(0, 0) &&
                                     window->position() == QPoint(0, 0) && window->isActive(),
                                 30000);
        QQuickItem* editor = editorOf(window);
        DisplayServer::clickAt(QuickItems::named(editor, "tabDetection"));
        QQuickItem* recognise = QuickItems::named(editor, "panel_isRecognizeFace");
        QTRY_VERIFY_WITH_TIMEOUT(recognise->isVisible() && recognise->isEnabled() &&
                                     recognise->property("checked").toBool(),
                                 30000);
        QVERIFY(QuickItems::drawnAgain(window));
        DisplayServer::clickAt(QuickItems::named(recognise, "settingsButton"));
        QQuickItem* loader = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((loader = ShellFixture::item(window, "imageLoader")) && loader->isVisible(),
                                 30000);
        QQuickItem* viewer = ShellFixture::item(window, "imageViewer");
        QVERIFY(viewer->isVisible());
        QCOMPARE(viewer->property("photos").toList().size(), 0);

        // "Select" opens the file dialog; the file it hands over (a name
        // with a blank, as a URL) goes into the preview.
        QObject* dialog = loader->findChild<QObject*>("photoFileDialog");
        QVERIFY(dialog);
        DisplayServer::clickAt(QuickItems::named(loader, "selectPhotoButton"));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("visible").toBool(), 30000);
        QCOMPARE(dialog->property("title").toString(), QString("Please select a photo"));
        QCOMPARE(dialog->property("nameFilters").toStringList(), QStringList{"Image files (*.jpg *.png)"});
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        const QString photo = m_server.root() + "/known faces/leo.jpg";
        QDir().mkpath(QFileInfo(photo).path());
        QVERIFY(QFile::copy(face, photo));
        QVERIFY(QMetaObject::invokeMethod(
            loader, "choosePhoto", Q_ARG(QVariant, QUrl::fromLocalFile(photo).toString(QUrl::FullyEncoded))));
        QCOMPARE(loader->property("photoPath").toString(), photo);
        QTRY_COMPARE(QuickItems::named(loader, "preview")->property("status").toInt(), 1); // Image.Ready
        QVERIFY(!QuickItems::named(loader, "loadPhotoButton")->isEnabled());
        QQuickItem* nameField = nullptr;
        for (QQuickItem* item : loader->findChildren<QQuickItem*>())
            if (item->property("labelText").toString() == "Person name")
                nameField = QuickItems::textEditOf(item);
        QVERIFY(nameField);
        DisplayServer::clickAt(nameField);
        DisplayServer::type("Leo");
        QObject* images =
            editor->findChild<QObject*>("deviceDetectionForm")->property("imageController").value<QObject*>();
        QSignalSpy createdPhoto(images, SIGNAL(saCreate(QJsonObject)));
        DisplayServer::clickAt(QuickItems::named(loader, "loadPhotoButton"));
        QTRY_COMPARE_WITH_TIMEOUT(createdPhoto.count(), 1, 20000);
        const QJsonObject answer = createdPhoto.at(0).at(0).toJsonObject();
        QVERIFY2(answer.value("RES").toBool(), qPrintable(QJsonDocument(answer).toJson()));
        // The loader is ready for the next person.
        QCOMPARE(loader->property("photoPath").toString(), QString());
        QCOMPARE(loader->property("personName").toString(), QString());

        // Stored for the user, with the descriptor of the face.
        const QList<QVariantMap> stored = rows("SELECT id, name, features, base64 FROM images WHERE id > 1");
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].value("name").toString(), QString("Leo"));
        QCOMPARE(stored[0].value("features").toString().split(' ').size(), 64);
        // The picture, encoded again by the client in its file's format.
        const QImage sent =
            QImage::fromData(QByteArray::fromBase64(stored[0].value("base64").toByteArray()), "JPG");
        QCOMPARE(sent.size(), QImage(face).size());
        const qint64 photoId = stored[0].value("id").toLongLong();

        // Shown first in both viewers.
        for (QQuickItem* shown : {viewer, otherViewer})
        {
            QTRY_COMPARE(shown->property("photos").toList().size(), 1);
            QCOMPARE(shown->property("photos").toList().at(0).toMap().value("id").toLongLong(), photoId);
        }
        QQuickItem* tile = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tile = ShellFixture::visualItem(viewer, "photo0")) && tile->isVisible() &&
                                     tile->width() > 0,
                                 30000);
        QVERIFY(QuickItems::withText(viewer, "Leo"));
        QVERIFY(DisplayServer::isShown(window));
        grabAndSave(window, "devices-editor-photo");

        // Hovered, it shows the red cross; a tap removes it.
        QVERIFY(!QuickItems::withText(tile, QString(QChar(0x2716))));
        const QPoint over = DisplayServer::screenPoint(tile);
        DisplayServer::xdotool({"mousemove", QString::number(over.x()), QString::number(over.y())});
        QTRY_VERIFY(QuickItems::withText(tile, QString(QChar(0x2716))));
        grabAndSave(window, "devices-editor-photo-hovered");
        QSignalSpy removed(images, SIGNAL(saRemove(QJsonObject)));
        DisplayServer::clickAt(tile);
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 8000);
        QVERIFY(removed.at(0).at(0).toJsonObject().value("RES").toBool());
        QVERIFY(rows("SELECT id FROM images WHERE id > 1").isEmpty());
        QTRY_COMPARE(viewer->property("photos").toList().size(), 0);
        QTRY_COMPARE(otherViewer->property("photos").toList().size(), 0);
        grabAndSave(window, "devices-editor-photo-removed");
        DisplayServer::keys("Escape");
        closeAll();
        deleteThroughTable(porch);
        m_camera->stop();
    }

    // Adding from an empty tile sends that tile's cell, not the first free
    // one; with every cell taken, adding from the table sends no cell.
    void addFromTileAndWithFullGrid()
    {
        DisplayServer::clickAt(ShellFixture::item(main(), "tabDesktop"));
        QTRY_VERIFY_WITH_TIMEOUT(ShellFixture::item(main(), "tileGrid")->property("visible").toBool(), 30000);
        const int cells = cellCount();
        QVERIFY(cells >= 3);
        const int last = cells - 1;
        QQuickItem* corner = tileAt(last);
        QVERIFY(corner && corner->property("empty").toBool());
        const int before = editorWindows().size();
        DisplayServer::clickAt(corner, 3);
        QObject* menu = corner->findChild<QObject*>("tileMenu");
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), 30000);
        QQuickItem* add = nullptr;
        for (QQuickItem* item : corner->findChildren<QQuickItem*>("menuAdd"))
            if (item->isVisible())
                add = item;
        DisplayServer::clickAt(add);
        QQuickWindow* window = waitNewEditor(before);
        QVERIFY(window);
        QQuickItem* form = essentialsOf(window);
        QTRY_VERIFY(
            QuickItems::named(form, "nameEdit")->property("editText").toString().startsWith("IPCAMERA "));
        const QString name = QuickItems::named(form, "nameEdit")->property("editText").toString();
        DisplayServer::clickAt(QuickItems::textEditOf(QuickItems::named(form, "urlEdit")));
        DisplayServer::type("127.0.0.1:8554/corner");
        DisplayServer::clickAt(QuickItems::named(form, "rotateRightButton"));
        DisplayServer::clickAt(QuickItems::named(editorOf(window), "okButton"));
        QTRY_VERIFY_WITH_TIMEOUT(editorWindows().size() == before, 8000);
        DTO added;
        QTRY_VERIFY_WITH_TIMEOUT(!(added = deviceRow("source", "rtsp://127.0.0.1:8554/corner")).isEmpty(),
                                 30000);
        QCOMPARE(added.value("deviceName").toString(), name);
        QCOMPARE(added.value("tileIndex").toInt(), last);
        QCOMPARE(added.value("rotation").toInt(), -90);

        // Every other free cell taken.
        for (int i = 0; i < cells; ++i)
        {
            bool taken = false;
            for (const QJsonValue& row : devices())
                taken = taken || row.toObject().value("tileIndex").toInt() == i;
            if (taken)
                continue;
            const DTO filler = m_wire.ask(
                "device_trCreate",
                DTO{{"values", QJsonObject{{"deviceName", QString("filler %1").arg(i)},
                                           {"rstIdDeviceType", m_rtspType},
                                           {"source", QString("rtsp://127.0.0.1:9/filler%1").arg(i)},
                                           {"tileIndex", i},
                                           {"enabled", false}}}});
            QVERIFY2(filler.value("RES").toBool(), qPrintable(QJsonDocument(filler).toJson()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]
            {
                for (int i = 0; i < cells; ++i)
                    if (!tileAt(i) || tileAt(i)->property("empty").toBool())
                        return false;
                return true;
            }(),
            10000);
        grabAndSave(main(), "devices-grid-full");
        DisplayServer::clickAt(ShellFixture::item(main(), "tabDevices"));
        QTRY_VERIFY_WITH_TIMEOUT(table()->isVisible(), 30000);
        window = addThroughTable(before);
        QVERIFY(window);
        form = essentialsOf(window);
        QTRY_VERIFY(
            QuickItems::named(form, "nameEdit")->property("editText").toString().startsWith("IPCAMERA "));
        DisplayServer::clickAt(QuickItems::textEditOf(QuickItems::named(form, "urlEdit")));
        DisplayServer::type("127.0.0.1:8554/nocell");
        QObject* controller = editorOf(window)->property("deviceController").value<QObject*>();
        QSignalSpy created(controller, SIGNAL(saCreate(QJsonObject)));
        DisplayServer::clickAt(QuickItems::named(editorOf(window), "okButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!created.isEmpty(), 8000);
        const QJsonObject answer = created.first().first().toJsonObject();
        QVERIFY2(answer.value("RES").toBool(), qPrintable(QJsonDocument(answer).toJson()));
        const QJsonObject sent = answer.value("requestParams").toObject().value("values").toObject();
        QCOMPARE(sent.value("source").toString(), QString("rtsp://127.0.0.1:8554/nocell"));
        QVERIFY2(!sent.contains("tileIndex"), qPrintable(QJsonDocument(sent).toJson()));
        QTRY_VERIFY_WITH_TIMEOUT(editorWindows().size() == before, 8000);
    }

    // With another camera chosen by the pointer, a camera added through the
    // table becomes the highlighted one (the archive lists it at once, and
    // a look there leaves it highlighted): Edit opens it and Delete names
    // and removes it, without choosing it again; after the delete every
    // other camera is still drawn in its row, and no blank row, and the
    // archive has no line of it.
    void addedCameraIsTheOneEditedAndDeleted()
    {
        DisplayServer::clickAt(ShellFixture::item(main(), "tabDevices"));
        QTRY_VERIFY_WITH_TIMEOUT(table()->isVisible(), 30000);
        QObject* controller = table()->property("controller").value<QObject*>();
        // At least two cameras, so that another one can be chosen first.
        if (QuickItems::shownRowCount(controller) < 2)
            QVERIFY(
                m_wire
                    .ask("device_trCreate", DTO{{"values", QJsonObject{{"deviceName", "porch"},
                                                                       {"rstIdDeviceType", m_rtspType},
                                                                       {"source", "rtsp://127.0.0.1:9/porch"},
                                                                       {"enabled", false}}}})
                    .value("RES")
                    .toBool());
        QTRY_VERIFY_WITH_TIMEOUT(QuickItems::shownRowCount(controller) >= 2, 10000);
        // The pointer chooses the last row.
        const int last = QuickItems::shownRowCount(controller) - 1;
        const int top = QuickItems::rowTop(table(), last, NameX);
        QVERIFY(top >= 0);
        DisplayServer::clickAtPoint(DisplayServer::screenPoint(table(), QPointF(NameX, top + 10)));
        QTRY_COMPARE_WITH_TIMEOUT(table()->property("currentRow").toInt(), last, 30000);
        const QString chosen = QuickItems::cell(controller, last, "deviceName");

        const int before = editorWindows().size();
        QQuickWindow* window = addThroughTable(before);
        QVERIFY(window);
        QQuickItem* form = essentialsOf(window);
        QTRY_VERIFY(
            QuickItems::named(form, "nameEdit")->property("editText").toString().startsWith("IPCAMERA "));
        const QString name = QuickItems::named(form, "nameEdit")->property("editText").toString();
        QVERIFY(name != chosen);
        DisplayServer::clickAt(QuickItems::textEditOf(QuickItems::named(form, "urlEdit")));
        DisplayServer::type("127.0.0.1:8554/added");
        DisplayServer::clickAt(QuickItems::named(editorOf(window), "okButton"));
        QTRY_VERIFY_WITH_TIMEOUT(editorWindows().size() == before, 8000);
        QTRY_VERIFY_WITH_TIMEOUT(!deviceRow("deviceName", name).isEmpty(), 30000);
        const qint64 id = deviceRow("deviceName", name).value("id").toVariant().toLongLong();
        QTRY_COMPARE_WITH_TIMEOUT(highlightedName(controller), name, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::viewDiffersFromModel(table(), controller, "deviceName", NameX),
                                  QString(), 30000);
        grabAndSave(main(), "devices-added-highlighted");
        // A look at the archive, which lists the new camera at once, and back.
        QVERIFY(archiveLineShown(name));
        DisplayServer::clickAt(ShellFixture::item(main(), "tabDevices"));
        QTRY_VERIFY_WITH_TIMEOUT(table()->isVisible(), 30000);
        QCOMPARE(highlightedName(controller), name);

        // Edit, without choosing the row again.
        DisplayServer::clickAt(ShellFixture::item(main(), "deviceEditButton"));
        QQuickWindow* editor = waitNewEditor(before);
        QVERIFY(editor);
        QQuickItem* edited = essentialsOf(editor);
        QTRY_COMPARE_WITH_TIMEOUT(edited->property("id").toLongLong(), id, 8000);
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::named(edited, "nameEdit")->property("editText").toString(),
                                  name, 8000);
        editor->close();
        QTRY_VERIFY_WITH_TIMEOUT(editorWindows().size() == before, 30000);

        // Delete names it and removes it; the others stay drawn.
        QStringList others = QuickItems::column(controller, "deviceName");
        others.removeAll(name);
        DisplayServer::clickAt(ShellFixture::item(main(), "deviceDeleteButton"));
        QQuickWindow* question = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((question = ShellFixture::window("deleteDeviceDialog")) != nullptr, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(DisplayServer::isShown(question), 30000);
        QCOMPARE(ShellFixture::text(question, "text"), QString("Delete the camera “%1”?").arg(name));
        QVERIFY(ShellFixture::text(question, "explanation").contains("recordings leave the archive"));
        DisplayServer::clickAt(ShellFixture::item(question, "dialogButton512"));
        QTRY_VERIFY_WITH_TIMEOUT(deviceRow(id).isEmpty(), 30000);
        QVERIFY(!deviceRow("deviceName", chosen).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::column(controller, "deviceName"), others, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(QuickItems::viewDiffersFromModel(table(), controller, "deviceName", NameX),
                                  QString(), 30000);
        const QStringList drawn = QuickItems::drawnColumn(table(), NameX).values();
        for (const QString& other : others)
            QVERIFY2(drawn.contains(other), qPrintable(other + " not drawn: " + drawn.join(",")));
        grabAndSave(main(), "devices-after-delete");
        // The archive drops its line and keeps the chosen camera's.
        QVERIFY(archiveLineShown(chosen));
        QCOMPARE(archiveLineOf(name), -1);
        DisplayServer::clickAt(ShellFixture::item(main(), "tabDevices"));
        QTRY_VERIFY_WITH_TIMEOUT(table()->isVisible(), 30000);
    }

    // The camera search without its helper program on the media server
    // says so in words instead of ending as an empty list; Save then says
    // that nothing was found.
    void searchWithoutHelperSaysSo()
    {
        const QString helper = m_server.root() + "/lib/3rdparty/onvif/tessary";
        QVERIFY(QFile::rename(helper, helper + ".away"));
        const auto restore = qScopeGuard([&] { QFile::rename(helper + ".away", helper); });
        DisplayServer::clickAt(ShellFixture::item(main(), "tabDevices"));
        QTRY_VERIFY_WITH_TIMEOUT(table()->isVisible(), 30000);
        DisplayServer::clickAt(ShellFixture::item(main(), "deviceSearchButton"));
        QQuickWindow* search = DisplayServer::waitWindow("searchDeviceTable");
        QVERIFY(search);
        QQuickItem* page = ShellFixture::item(search, "searchDeviceTable");
        QVERIFY(page);
        QVERIFY(DisplayServer::click(ShellFixture::item(search, "searchStartButton")));
        QQuickItem* said = ShellFixture::item(search, "searchRefusalText");
        QVERIFY(said);
        QTRY_VERIFY_WITH_TIMEOUT(
            said->property("text").toString().contains("camera search program is missing"), 30000);
        QVERIFY(said->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(page->property("actionState").toString(), QString("SEARCHED"), 10000);
        grabAndSave(search, "devices-search-without-helper");
        // Save with nothing found says so; the search window stays for
        // another try.
        QVERIFY(DisplayServer::click(ShellFixture::item(search, "searchSaveButton")));
        QQuickWindow* nothing = DisplayServer::waitWindow("searchNothingFoundMessage");
        QVERIFY(nothing);
        QVERIFY(
            QuickItems::withText(nothing->contentItem(), "No camera was found: there is nothing to add."));
        QVERIFY(DisplayServer::isShown(search));
        QVERIFY(DisplayServer::click(QuickItems::buttonWithText(nothing->contentItem(), "OK")));
        QTRY_VERIFY_WITH_TIMEOUT(!DisplayServer::shownWindow("searchNothingFoundMessage"), 10000);
        QVERIFY(DisplayServer::isShown(search));
        search->close();
        QTRY_VERIFY_WITH_TIMEOUT(!DisplayServer::shownWindow("searchDeviceTable"), 30000);
    }
};

QTEST_MAIN(TestDevices)
#include "tst_devices.moc"
