// The client's "app" controller over the network thread and a loopback
// server: its requests carry their names and the item's number, every item
// hears every "app" message and turns each known action into its signal; the
// media server's relay sign and key are read from the media server's settings
// file beside the client (never created by a read), and only the key is
// written there, keeping the file owner-only and leaving the client's own
// settings alone.
#include "FakeRelayServer.h"
#include "TestAppFolder.h"

#include "vexoClientController/controller/ControllerBase.h"
#include "vexoCore/BootstrapBase.h"
#include "vexoDMC/HandleRecievedMessages.h"
#include "vexoDMC/VexoClientNetworkSimple.h"
#include "vexoDMC/client/controllers/AppController.h"

#include <QFileInfo>
#include <QtTest>

using ClientController::AppController;
using VexoDesktopMediaClient::HandleRecievedMessages;

namespace
{
const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
const QFile::Permissions kGroupOther =
    QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// Gives empty bytes both for an empty file and for one that can't be opened, so two equal results
// alone do not prove that the file exists.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// One server and one network thread serve all the tests, from initTestCase to cleanupTestCase, so
// messages pile up between tests. A test that counts messages clears the server first, and each
// test makes its own AppController.
class TestAppController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Qt can only queue a signal argument to another thread when its type is registered, so
        // this comes before the network thread starts.
        qRegisterMetaType<SpDto>("SpDto");
        m_app.reset(new TestAppFolder("vexoDesktopMediaClient.conf"));
        // The client's own file gets a key under the same name as the media server's. Its value
        // differs from the keys the tests write, so a write to the wrong file shows up in
        // writesOnlyTheServerKey. The sync puts it on disk, where that test reads the raw bytes.
        m_app->settings()->setValue("p2pServer/key", "ClientKy");
        m_app->settings()->sync();
        VexoCore::BootstrapBase::setRootFolder(m_app->root());

        // The server must listen before its port is read for the network's parameters below.
        QVERIFY(m_server.listen());
        m_network.reset(new VexoDesktopMediaClient::VexoClientNetworkSimple);
        m_network->setHandleReceivedMessages(QSharedPointer<HandleRecievedMessages>(new HandleRecievedMessages));
        m_network->setParam("host", "127.0.0.1");
        m_network->setParam("port", m_server.port());
        m_network->setDefaultActionAfterConnected(QString());
        // The network is set once on the class, which is why the tests can create an AppController
        // without handing it a connection.
        ClientController::ControllerBase::setClientNetwork(m_network);
        // The spy is attached before the thread starts; attached afterwards, it could miss an
        // early initFinished and the wait would run out.
        QSignalSpy ready(m_network.data(), &VexoCore::VexoThreadBase::initFinished);
        m_network->start();
        QVERIFY(QTest::qWaitFor([&] { return ready.count() > 0; }, 10000));
        // The connection is asked for only after the thread has finished its set-up. Waiting until
        // the server counts a client matters too, because the tests send messages from the
        // server's side straight away.
        emit m_network->makeConnectionSignal();
        QVERIFY(QTest::qWaitFor([&] { return m_server.clientCount() > 0; }, 10000));
    }

    void cleanupTestCase()
    {
        // The thread is stopped first, while the object it works with still exists. Then the
        // controllers' reference and the member's own are dropped, and the root folder is cleared
        // before the folder object goes.
        m_network->quitAndWait();
        ClientController::ControllerBase::setClientNetwork({});
        m_network.reset();
        VexoCore::BootstrapBase::setRootFolder(QString());
        m_app.reset();
    }

    // Qt Test calls this before every test function and every data row, so each starts without the
    // media server's file. The "no file" row and writeWithoutServerFileMakesPrivateFile rely on
    // that.
    void init() { QFile::remove(serverSettingsPath()); }

    void requestsCarryNameReceiverAndParameters_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("params");
        QTest::newRow("shut down") << "trShutdownServer" << QJsonObject();
        QTest::newRow("set folder") << "trSetBaseVideoDir" << QJsonObject{{"fullPath", "/srv/video"}};
        QTest::newRow("get folder") << "trGetBaseVideoDir" << QJsonObject();
        QTest::newRow("relay test") << "trTestP2PAccess" << QJsonObject();
    }
    // Calls each request by its name and checks the message that reaches the server:
    // "trGetBaseVideoDir" must arrive as "app_trGetBaseVideoDir", with the item's own number as
    // receiver and every given parameter unchanged.
    void requestsCarryNameReceiverAndParameters()
    {
        QFETCH(QString, action);
        QFETCH(QJsonObject, params);
        AppController app;
        m_server.clearReceived();
        // invokeMethod returns false when no invokable method has this name and a QJsonObject
        // parameter, so a renamed request fails here and not in the wait below.
        QVERIFY(QMetaObject::invokeMethod(&app, action.toLatin1().constData(), Q_ARG(QJsonObject, params)));
        const QString fn = "app_" + action;
        QVERIFY(QTest::qWaitFor([&] { return !m_server.messagesWithFn(fn).isEmpty(); }, 10000));
        const QJsonObject sent = m_server.messagesWithFn(fn).first();
        QCOMPARE(sent.value("_receiver").toString(), app.objectNumber());
        for (auto it = params.begin(); it != params.end(); ++it)
            QCOMPARE(sent.value(it.key()), it.value());
        // Besides the client's keep-alive ping (every 20 s), nothing else.
        QCOMPARE(m_server.messages().size() - m_server.messagesWithFn("userSession_trPing").size(), 1);
    }

    // Every item hears every "app" message; the known actions become their
    // signals with the whole message, anything else none.
    void messagesReachEveryItemAsTheirSignal_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("signal");
        QTest::newRow("stop") << "srStopClient"
                              << "srStopClient";
        QTest::newRow("show") << "srShowClient"
                              << "srShowClient";
        QTest::newRow("set folder") << "saSetBaseVideoDir"
                                    << "saSetBaseVideoDir";
        QTest::newRow("get folder") << "saGetBaseVideoDir"
                                    << "saGetBaseVideoDir";
        QTest::newRow("set key") << "saSetKey"
                                 << "saSetKey";
        QTest::newRow("relay sign") << "saGetServerp2pSign"
                                    << "saGetServerp2pSign";
        QTest::newRow("relay test") << "saTestP2PAccess"
                                    << "saTestP2PAccess";
        QTest::newRow("stop refused") << "saShutdownServer"
                                      << "saShutdownServer";
        // No signal has an empty name, so this row expects nothing from any spy except the
        // marker's own saSetKey.
        QTest::newRow("unknown") << "saSomethingElse" << QString();
    }
    // Watches all eight signals on two items, 16 spies in all. The message names the first item as
    // receiver, yet the second must emit as well, and no other signal may fire on either.
    void messagesReachEveryItemAsTheirSignal()
    {
        QFETCH(QString, action);
        QFETCH(QString, signal);
        AppController first;
        AppController second;
        const QStringList names{"srStopClient",      "srShowClient",      "saGetServerp2pSign",
                                "saSetBaseVideoDir", "saGetBaseVideoDir", "saSetKey",
                                "saTestP2PAccess",   "saShutdownServer"};
        QList<QSharedPointer<QSignalSpy>> spies;
        for (AppController* item : {&first, &second})
            for (const QString& name : names)
            {
                // The "sr" signals take no argument and the others take a QJsonObject, so the
                // signature is built from the prefix. A signal that does not exist in that form
                // gives -1, which is caught before the index is used.
                const int index = item->metaObject()->indexOfSignal(
                    QMetaObject::normalizedSignature(
                        (name.startsWith("sr") ? name + "()" : name + "(QJsonObject)").toLatin1())
                        .constData());
                QVERIFY(index >= 0);
                spies << QSharedPointer<QSignalSpy>::create(item, item->metaObject()->method(index));
            }
        m_server.send(QJsonObject{{"FN", "app_" + action}, {"RES", true}, {"path", "/srv/video"},
                                  {"_receiver", first.objectNumber()}});
        // A marker message after it: once it arrived, the first was handled.
        QSignalSpy marker(&second, &AppController::saSetKey);
        m_server.send(QJsonObject{{"FN", "app_saSetKey"}, {"marker", true}});
        // In the "set key" row the tested message also emits saSetKey, so a bare count would end
        // the wait too early. Only the message holding "marker" counts.
        QVERIFY(QTest::qWaitFor([&] { return !marker.isEmpty() && marker.last().at(0).toJsonObject().contains("marker"); },
                                10000));
        for (int i = 0; i < spies.size(); ++i)
        {
            // The spies lie in the order of names, first item before second, so the remainder
            // finds the name: spy 13 is 13 % 8 = 5, saSetKey on the second item.
            const QString name = names.at(i % names.size());
            const int markerCount = name == "saSetKey" ? 1 : 0;
            // The marker adds one saSetKey in every row. The "set key" row therefore expects 2 on
            // that signal, while the "stop" row expects 1 on srStopClient, 1 on saSetKey and 0
            // elsewhere.
            const int expected = (name == signal ? 1 : 0) + markerCount;
            QVERIFY2(spies.at(i)->count() == expected, qPrintable(name));
            // The "sr" signals carry no argument to look into. For the rest the first emission is
            // the tested message, since the marker was sent after it.
            if (name == signal && !name.startsWith("sr"))
                QCOMPARE(spies.at(i)->first().at(0).toJsonObject().value("path").toString(), QString("/srv/video"));
        }
    }

    // The media server's relay sign and key: null where the file or the key
    // is missing; a read never creates the file.
    void readsServerRelayData_data()
    {
        QTest::addColumn<QVariantMap>("file");
        QTest::addColumn<QJsonValue>("sign");
        QTest::addColumn<QJsonValue>("key");
        QTest::newRow("no file") << QVariantMap() << QJsonValue() << QJsonValue();
        QTest::newRow("sign only") << QVariantMap{{"p2pServer/user", "peer7"}} << QJsonValue("peer7") << QJsonValue();
        QTest::newRow("both") << QVariantMap{{"p2pServer/user", "peer7"}, {"p2pServer/key", "Ab3dEf7H"}}
                              << QJsonValue("peer7") << QJsonValue("Ab3dEf7H");
        // A stored but empty key must come back as an empty string, not as null, so that it can be
        // told apart from a missing one.
        QTest::newRow("empty key") << QVariantMap{{"p2pServer/user", "peer7"}, {"p2pServer/key", ""}}
                                   << QJsonValue("peer7") << QJsonValue("");
    }
    void readsServerRelayData()
    {
        QFETCH(QVariantMap, file);
        QFETCH(QJsonValue, sign);
        QFETCH(QJsonValue, key);
        if (!file.isEmpty())
            writeServerSettings(file);
        AppController app;
        const QJsonObject data = app.getServerP2pData();
        // Both names are present even when their values are null. QJsonObject returns its keys
        // sorted, so the expected list is in alphabetical order.
        QCOMPARE(data.keys(), QStringList({"p2pKey", "p2pSign"}));
        QCOMPARE(data.value("p2pSign"), sign);
        QCOMPARE(data.value("p2pKey"), key);
        // Checked after the read: the file may exist only if this row wrote it.
        QCOMPARE(QFile::exists(serverSettingsPath()), !file.isEmpty());
        QCOMPARE(AppController::serverSettingsPath(), m_app->root() + "/etc/corvane.conf");
    }

    // Only the key changes in the media server's file, which ends owner-only;
    // the client's own settings (file and object) are untouched.
    void writesOnlyTheServerKey_data()
    {
        QTest::addColumn<QJsonValue>("newKey");
        QTest::addColumn<QString>("stored");
        QTest::newRow("text") << QJsonValue("NewKey99") << "NewKey99";
        QTest::newRow("empty") << QJsonValue("") << "";
        // A key may arrive as a JSON number; it has to be stored as its plain digits.
        QTest::newRow("number") << QJsonValue(12345678) << "12345678";
    }
    // Starts from a full server file, changes the key through the controller, then compares
    // everything else with what was there before, in the server's file and in the client's.
    void writesOnlyTheServerKey()
    {
        QFETCH(QJsonValue, newKey);
        QFETCH(QString, stored);
        const QVariantMap before{{"p2pServer/user", "peer7"},
                                 {"p2pServer/pwd", "relay-password"},
                                 {"p2pServer/key", "OldKey12"},
                                 {"server/port", 59351},
                                 {"db/drvname", "QSQLITE"}};
        writeServerSettings(before);
        // The file is first opened up to group and others, so the permission check further down
        // proves that the write narrowed it and not that it was private from the start.
        QFile::setPermissions(serverSettingsPath(), kOwnerOnly | QFile::ReadGroup | QFile::ReadOther);
        const QByteArray clientFile = fileBytes(m_app->settingsPath());

        AppController app;
        QCOMPARE(app.setServerP2pKey(QJsonObject{{"p2pKey", newKey}}), QJsonObject({{"result", true}}));

        QSettings after(serverSettingsPath(), QSettings::IniFormat);
        QStringList keys = after.allKeys();
        // QMap hands out its keys in ascending order, while the order of allKeys() should not be
        // relied on, so the list is sorted before the two are compared.
        keys.sort();
        QCOMPARE(keys, QStringList(before.keys()));
        for (auto it = before.begin(); it != before.end(); ++it)
            if (it.key() != "p2pServer/key")
                QCOMPARE(after.value(it.key()).toString(), it.value().toString());
        QCOMPARE(after.value("p2pServer/key").toString(), stored);
        QCOMPARE(QFileInfo(serverSettingsPath()).permissions() & kGroupOther, QFile::Permissions());
        QCOMPARE(app.getServerP2pData().value("p2pKey").toString(), stored);

        QCOMPARE(fileBytes(m_app->settingsPath()), clientFile);
        // The client's settings object must still hold its own key, and must not have picked up
        // the relay user from the server's file.
        QCOMPARE(m_app->settings()->value("p2pServer/key").toString(), QString("ClientKy"));
        QVERIFY(!m_app->settings()->contains("p2pServer/user"));
    }

    // A write to a machine without the media server's file makes an
    // owner-only file holding the key alone.
    void writeWithoutServerFileMakesPrivateFile()
    {
        AppController app;
        QCOMPARE(app.setServerP2pKey(QJsonObject{{"p2pKey", "Fresh123"}}), QJsonObject({{"result", true}}));
        QSettings after(serverSettingsPath(), QSettings::IniFormat);
        QCOMPARE(after.allKeys(), QStringList({"p2pServer/key"}));
        QCOMPARE(after.value("p2pServer/key").toString(), QString("Fresh123"));
        QCOMPARE(QFileInfo(serverSettingsPath()).permissions() & kGroupOther, QFile::Permissions());
    }

private:
    QString serverSettingsPath() const { return m_app->etcDir() + "/corvane.conf"; }
    // The sync puts the values on disk before the caller changes the file's permissions or lets a
    // controller read it.
    void writeServerSettings(const QVariantMap& values) const
    {
        QSettings s(serverSettingsPath(), QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            s.setValue(it.key(), it.value());
        s.sync();
    }

    std::unique_ptr<TestAppFolder> m_app;
    FakeRelayServer m_server;
    VexoCore::SharedPointerEx<VexoDesktopMediaClient::VexoClientNetworkSimple> m_network;
};

#include "../vexoClientController/QmlTestMain.h"
VEXO_QML_TEST_MAIN(TestAppController)
#include "tst_appController.moc"
