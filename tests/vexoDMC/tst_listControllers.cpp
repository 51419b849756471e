// The client's controller items without a server: the device controller's
// tile SDP files (absolute folder of the process's own, id checks, blank
// text, rewriting, folders of ended processes cleared) and its
// even port pair; shared lists seen by every item of a class and own lists
// per item; the shared list of YouTube privacy types; the module-system answers only for their addressee and
// the search pushes for every item.
#include "TestAppFolder.h"

#include "vexoClientController/controller/ControllerBase.h"
#include "vexoClientController/model/OriginalModel.h"
#include "vexoClientController/model/ProxyModel.h"
#include "vexoCore/BootstrapBase.h"
#include "vexoDMC/HandleRecievedMessages.h"
#include "vexoDMC/VexoClientNetworkSimple.h"
#include "vexoDMC/client/controllers/DeviceController.h"
#include "vexoDMC/client/controllers/ModuleSystemController.h"
#include "vexoDMC/client/controllers/PluginController.h"
#include "vexoDMC/client/controllers/PrivateYoutubeTypeController.h"
#include "vexoDMC/client/controllers/SearchDevicesController.h"
#include "vexoDMC/client/controllers/TileSdpFolder.h"
#include "vexoDMC/client/controllers/UserController.h"

#include <QTranslator>
#include <QUdpSocket>
#include <QtTest>
#include <memory>

using ClientController::DeviceController;
using ClientController::TileSdpFolder;
using VexoCore::DTO;
using VexoDesktopMediaClient::HandleRecievedMessages;

class TestListControllers : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestAppFolder> m_app;
    QSharedPointer<VexoDesktopMediaClient::VexoClientNetworkSimple> m_network;
    QSharedPointer<HandleRecievedMessages> m_router;

    static QByteArray fileBytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<SpDto>("SpDto");
        m_app.reset(new TestAppFolder("vexoDesktopMediaClient.conf"));
        VexoCore::BootstrapBase::setRootFolder(m_app->root());
        m_network.reset(new VexoDesktopMediaClient::VexoClientNetworkSimple);
        m_router.reset(new HandleRecievedMessages);
        m_network->setHandleReceivedMessages(m_router);
        ClientController::ControllerBase::setClientNetwork(m_network);
    }
    void cleanupTestCase() { VexoCore::BootstrapBase::setRootFolder(QString()); }

    // Written beside the program folder whatever the current directory, in a
    // folder of this process's own (owner-only); a second answer replaces the
    // file whole; blank texts and ids that are not positive integers write
    // nothing. Making it clears the folders of client processes that ended
    // (and only those); the folder goes at the end.
    void sdpFiles()
    {
        DeviceController devices;
        const QString parent = QDir::cleanPath(m_app->root() + "/var/lib/vexoDMS/tileSdp");
        const QString folder = parent + "/" + QString::number(QCoreApplication::applicationPid());
        QCOMPARE(TileSdpFolder::path(), folder);
        QProcess ended;
        ended.start("sleep", {"60"});
        QVERIFY(ended.waitForStarted(10000));
        const QString endedFolder = parent + "/" + QString::number(ended.processId());
        ended.kill();
        QVERIFY(ended.waitForFinished(10000));
        QProcess running;
        running.start("sleep", {"60"});
        QVERIFY(running.waitForStarted(10000));
        const QString runningFolder = parent + "/" + QString::number(running.processId());
        for (const QString& planted : {endedFolder, runningFolder, parent + "/notes"})
        {
            QVERIFY(QDir().mkpath(planted));
            QFile file(planted + "/5.sdp");
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
        const QString path =
            devices.createSDPFile({{"id", 7}, {"sdpContent", "v=0\nlong text of the first answer\n"}});
        QCOMPARE(path, folder + "/7.sdp");
        const QFile::Permissions mode = QFileInfo(folder).permissions();
        QVERIFY(mode.testFlag(QFile::ReadOwner) && mode.testFlag(QFile::WriteOwner) &&
                mode.testFlag(QFile::ExeOwner));
        QCOMPARE(int(mode & 0x0077), 0);
        QVERIFY(!QFileInfo::exists(endedFolder));
        QVERIFY(QFileInfo::exists(runningFolder + "/5.sdp"));
        QVERIFY(QFileInfo::exists(parent + "/notes/5.sdp"));
        running.kill();
        QVERIFY(running.waitForFinished(10000));
        QCOMPARE(devices.createSDPFile({{"id", "7"}, {"sdpContent", "v=0\n"}}), path);
        QCOMPARE(fileBytes(path), QByteArray("v=0\n"));
        QCOMPARE(QDir::currentPath(), QDir(QDir::tempPath()).canonicalPath());
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(devices.fileUrl(path), QUrl::fromLocalFile(path).toString());

        struct Case
        {
            const char* name;
            QJsonValue id;
            QString content;
        };
        const QList<Case> refused{{"blank", 8, " \n\t "},       {"no text", 8, QString()},
                                  {"zero", 0, "v=0"},           {"negative", -3, "v=0"},
                                  {"fraction", 2.5, "v=0"},     {"path in id", "../9", "v=0"},
                                  {"signed text", "+9", "v=0"}, {"missing", QJsonValue(), "v=0"}};
        for (const Case& c : refused)
        {
            QJsonObject answer{{"sdpContent", c.content}};
            if (!c.id.isNull())
                answer.insert("id", c.id);
            QVERIFY2(devices.createSDPFile(answer).isEmpty(), c.name);
        }
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"7.sdp"});

        // A folder that cannot be made: nothing is written, the path is empty.
        QFile::remove(path);
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(devices.createSDPFile({{"id", 7}, {"sdpContent", "v=0"}}).isEmpty());
        QVERIFY(blocker.remove());

        // The folder is removed whole (at the application's end).
        QVERIFY(!devices.createSDPFile({{"id", 7}, {"sdpContent", "v=0"}}).isEmpty());
        TileSdpFolder::remove();
        QVERIFY(!QFileInfo::exists(folder));
    }

    // Even, and its neighbour was free, also while odd ports are taken.
    void evenPortPairs()
    {
        QList<QSharedPointer<QUdpSocket>> held;
        for (int i = 0; i < 20; ++i)
        {
            const quint16 port = DeviceController::chooseEvenPortPair();
            QCOMPARE(port % 2, 0);
            QVERIFY(port > 0);
            QUdpSocket rtcp;
            QVERIFY(rtcp.bind(QHostAddress::Any, quint16(port + 1), QAbstractSocket::DontShareAddress));
            // Keep some ports busy so that the next choice differs.
            auto socket = QSharedPointer<QUdpSocket>::create();
            socket->bind(QHostAddress(QHostAddress::Any), quint16(0));
            held << socket;
        }
    }

    void sharedAndOwnLists()
    {
        {
            ClientController::UserController first;
            ClientController::UserController second;
            QCOMPARE(first.originalModel(), second.originalModel());
            QVERIFY(first.isStaticModel());
            first.originalModel()->addRow({{"id", 5}, {"sign", "user5"}});
            emit m_router->userMessage("saGetList", SpDto(new DTO{{"FN", "users_saGetList"},
                                                                  {"RES", true},
                                                                  {"_receiver", second.objectNumber()},
                                                                  {"entries", QJsonArray()}}));
            QCOMPARE(first.originalModel()->rowCount(), 1);
        }
        // A later item sees the rows loaded before.
        ClientController::UserController later;
        QCOMPARE(later.originalModel()->rowCount(), 1);

        ClientController::PluginController one;
        ClientController::PluginController other;
        QVERIFY(one.originalModel() != other.originalModel());
        one.originalModel()->addRow({{"id", 2}});
        other.originalModel()->addRow({{"id", 3}});
        emit m_router->pluginMessage("saGetList", SpDto(new DTO{{"FN", "plugin_saGetList"},
                                                                {"RES", true},
                                                                {"_receiver", one.objectNumber()},
                                                                {"entries", QJsonArray()}}));
        QCOMPARE(one.originalModel()->rowCount(), 0);
        QCOMPARE(other.originalModel()->rowCount(), 1);
    }

    // The privacy types: one shared, loaded list of three codes and names,
    // however many items there are; sorted by code for the YouTube page.
    void privacyTypesStayThree()
    {
        ClientController::PrivateYoutubeTypeController first;
        ClientController::PrivateYoutubeTypeController second;
        QCOMPARE(first.originalModel(), second.originalModel());
        QVERIFY(first.originalModel()->dataAtLeastLoaded());
        QCOMPARE(second.originalModel()->rowCount(), 3);
        first.proxyModel()->sortRows("code", Qt::AscendingOrder);
        const QStringList names{"unlisted", "Public", "Private"};
        for (int row = 0; row < 3; ++row)
        {
            QCOMPARE(first.proxyModel()->proxyData(row, "code").toInt(), row + 1);
            QCOMPARE(first.proxyModel()->proxyData(row, "name").toString(), names[row]);
        }
    }

    // A language chosen while the YouTube page is open names the privacy
    // types in it; switching back brings the English names again.
    void privacyTypesFollowTheLanguage()
    {
        Q_INIT_RESOURCE(vexoDMC);
        ClientController::PrivateYoutubeTypeController types;
        const int row = types.originalModel()->findId("2");
        QVERIFY(row >= 0);
        QTranslator russian;
        QVERIFY(russian.load("i18n_ru", "://i18n/", QString(), QString()));
        QVERIFY(QCoreApplication::installTranslator(&russian));
        QCOMPARE(types.originalModel()->originalData(row, "name").toString(), QString::fromUtf8("открытый"));
        QCoreApplication::removeTranslator(&russian);
        QCOMPARE(types.originalModel()->originalData(row, "name").toString(), QStringLiteral("Public"));
    }

    // A search list answer routed to two search items is rewritten once for
    // both: a USB row gets "n/a", a network row its source's parts, "isAdd"
    // follows "isNew"; other messages are left alone.
    void searchRowsRewritten()
    {
        ClientController::SearchDevicesController first;
        ClientController::SearchDevicesController second;
        QList<QJsonArray> seen;
        for (auto* item : {&first, &second})
            connect(item, &ClientController::SearchDevicesController::saGetList, this,
                    [&seen](QJsonObject answer) { seen << answer.value("entries").toArray(); });
        const QJsonArray entries{
            QJsonObject{
                {"id", 1}, {"typeCode", 3}, {"rstIdDeviceType", 2}, {"source", "USB Cam"}, {"isNew", true}},
            QJsonObject{{"id", 2},
                        {"typeCode", 2},
                        {"rstIdDeviceType", 1},
                        {"source", "rtsp://cam:pw42@192.168.5.7:554/live"},
                        {"isNew", false}},
            QJsonObject{{"id", 3}, {"typeCode", 2}, {"rstIdDeviceType", 1}, {"source", "rtsp://10.0.0.9"}},
            QJsonObject{{"id", 4}, {"isNew", QJsonValue::Null}}};
        SpDto answer(new DTO{{"FN", "searchDevices_saGetList"},
                             {"RES", true},
                             {"_receiver", first.objectNumber()},
                             {"entries", entries}});
        emit m_router->searchDevicesMessage("saGetList", answer);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(0), seen.at(1));
        struct Expected
        {
            const char* ip;
            const char* login;
            const char* password;
            bool isAdd;
        };
        const Expected expected[] = {{"n/a", "n/a", "n/a", true},
                                     {"192.168.5.7", "cam", "pw42", false},
                                     {"10.0.0.9", "", "", false},
                                     {nullptr, nullptr, nullptr, false}};
        for (int i = 0; i < 4; ++i)
        {
            const QJsonObject row = seen.at(0).at(i).toObject();
            QCOMPARE(row.value("id").toInt(), i + 1);
            QCOMPARE(row.value("isAdd").toBool(), expected[i].isAdd);
            if (!expected[i].ip)
            {
                QVERIFY(!row.contains("ip"));
                continue;
            }
            QCOMPARE(row.value("ip").toString(), QString(expected[i].ip));
            QCOMPARE(row.value("login").toString(), QString(expected[i].login));
            QCOMPARE(row.value("password").toString(), QString(expected[i].password));
        }
        // Another answer is not touched.
        SpDto other(new DTO{{"FN", "searchDevices_saInfo"}, {"entries", entries}});
        first.preprocessMessage(other);
        QCOMPARE(other->value("entries").toArray(), entries);
    }

    void answersByAddressee()
    {
        ClientController::ModuleSystemController mine;
        ClientController::ModuleSystemController another;
        QSignalSpy mineSpy(&mine, &ClientController::ModuleSystemController::saModuleList);
        QSignalSpy anotherSpy(&another, &ClientController::ModuleSystemController::saModuleList);
        emit m_router->moduleSystemMessage(
            "saModuleList",
            SpDto(new DTO{{"FN", "moduleSystem_saModuleList"}, {"_receiver", mine.objectNumber()}}));
        QCOMPARE(mineSpy.count(), 1);
        QCOMPARE(anotherSpy.count(), 0);

        ClientController::SearchDevicesController a;
        ClientController::SearchDevicesController b;
        QSignalSpy aSpy(&a, &ClientController::SearchDevicesController::srSearch);
        QSignalSpy bSpy(&b, &ClientController::SearchDevicesController::srSearch);
        emit m_router->searchDevicesMessage(
            "srSearch", SpDto(new DTO{{"FN", "searchDevices_srSearch"}, {"_receiver", a.objectNumber()}}));
        QCOMPARE(aSpy.count(), 1);
        QCOMPARE(bSpy.count(), 1);

        // Every device item gets the detection pushes.
        DeviceController d1;
        DeviceController d2;
        QSignalSpy s1(&d1, &DeviceController::srFaceDetected);
        QSignalSpy s2(&d2, &DeviceController::srFaceDetected);
        emit m_router->deviceMessage("srFaceDetected",
                                     SpDto(new DTO{{"FN", "device_srFaceDetected"}, {"deviceID", 3}}));
        QCOMPARE(s1.count(), 1);
        QCOMPARE(s2.count(), 1);
    }
};

QTEST_MAIN(TestListControllers)
#include "tst_listControllers.moc"
