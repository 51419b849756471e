// A login through the relay, in this process under the test display, with
// the real media server signed in at a loopback relay: the connection types
// set the network's flags and fields; stale relay credentials are refused and
// forgotten; the client signs up as peer type 1, signs in with the credentials it got, and sends the relay
// access test wrapped for the media server's relay sign with its key's hash;
// only the media server's answer opens the main window. An empty or wrong key
// leaves the login window with the media server's refusal in red. The relay
// sign and key the user types are those the application controller reads
// from the media server's settings file.
#include "FakeRelayServer.h"
#include "FreePort.h"
#include "Screenshots.h"
#include "ServerRun.h"
#include "ShellFixture.h"
#include "ToldFailure.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoDMC/VexoClientNetworkSimple.h"
#include "vexoDMC/client/controllers/AppController.h"

#include <QMetaObject>
#include <QtTest>

class TestP2PLogin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_server.valid());
        m_relay.setActAsRelay(true);
        QVERIFY(m_relay.listen());
        m_server.writeSettings({{"p2pServer/ip", "127.0.0.1"},
                                {"p2pServer/port", m_relay.port()},
                                {"server/allowEmptyPasswordFromNetwork", true}});
        const quint16 port = freeTcpPort();
        QVERIFY(m_server.startQuietOn(port));
        // The media server signs up first and keeps its sign and a new key.
        // A failed wait prints the server's logs.
        TRY_VERIFY_TOLD(m_relay.signedUp() == QStringList({"peer1"}), m_server.logTails(), 30000);
        TRY_VERIFY_TOLD(!m_server.setting("p2pServer/key").toString().isEmpty(), m_server.logTails(), 10000);
        // Relay credentials the relay no longer knows: the first sign-in
        // fails, and the client forgets them and signs up anew.
        m_relay.setRefuseUnknownSigns(true);
        QVERIFY(m_client.start(m_server.root(), {{"server/port", port},
                                                 {"generalSettings/connectionType", "p2p"},
                                                 {"p2pServer/ip", "127.0.0.1"},
                                                 {"p2pServer/port", m_relay.port()},
                                                 {"p2pServer/user", "gone"},
                                                 {"p2pServer/pwd", "stale"}}));

        ClientController::AppController app;
        const QJsonObject data = app.getServerP2pData();
        QCOMPARE(data.value("p2pSign").toString(), QString("peer1"));
        QCOMPARE(data.value("p2pKey").toString(), m_server.setting("p2pServer/key").toString());
        m_serverKey = data.value("p2pKey").toString();
    }

    void cleanupTestCase() { m_client.stop(); }

    void loginWindowStartsInRelayState()
    {
        QQuickWindow* login = m_client.login;
        QCOMPARE(ShellFixture::item(login, "contentLayout")->property("state").toString(), QString("p2p"));
        QCOMPARE(ShellFixture::item(login, "connectCombo")->property("currentIndex").toInt(), 1);
        QVERIFY(!ShellFixture::item(login, "ipField")->isVisible());
        QVERIFY(ShellFixture::item(login, "serverIdField")->isVisible());
        QVERIFY(ShellFixture::item(login, "passwordField")->isVisible());
        QVERIFY(m_client.net("isP2P").toBool());
        QVERIFY(!m_client.net("isAdmin").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(ShellFixture::item(login, "connectButton")->isEnabled(), 5000);
    }

    // Each connection type sets the network's flags, shows its fields and is
    // stored at once.
    void connectionTypesSetFlagsAndFields_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("isAdmin");
        QTest::addColumn<bool>("isP2P");
        QTest::addColumn<QStringList>("shown");
        // The direct modes ask for the sign-in's password, the relay for its key.
        QTest::newRow("local") << 0 << "local" << true << false << QStringList({"userPasswordField"});
        QTest::newRow("by address") << 2 << "byIP" << false << false
                                    << QStringList({"ipField", "userCombo", "userPasswordField"});
        QTest::newRow("relay") << 1 << "p2p" << false << true
                               << QStringList({"serverIdField", "userCombo", "passwordField"});
    }
    void connectionTypesSetFlagsAndFields()
    {
        QFETCH(int, index);
        QFETCH(QString, state);
        QFETCH(bool, isAdmin);
        QFETCH(bool, isP2P);
        QFETCH(QStringList, shown);
        QQuickWindow* login = m_client.login;
        QQuickItem* combo = ShellFixture::item(login, "connectCombo");
        combo->setProperty("currentIndex", index);
        QVERIFY(QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, index)));
        QCOMPARE(ShellFixture::item(login, "contentLayout")->property("state").toString(), state);
        QCOMPARE(m_client.net("isAdmin").toBool(), isAdmin);
        QCOMPARE(m_client.net("isP2P").toBool(), isP2P);
        for (const char* field :
             {"ipField", "serverIdField", "userCombo", "passwordField", "userPasswordField"})
            QVERIFY2(ShellFixture::item(login, field)->isVisible() == shown.contains(field), field);
        QCOMPARE(SpSingleton<VexoCore::SettingsSimple>::instance()
                     ->value("generalSettings/connectionType")
                     .toString(),
                 state);
        grabAndSave(login, "p2p-login-state-" + state);
    }

    // The media server refuses the key: the login window stays with the
    // message in red and the connection closed.
    void refusedKeyShowsMessage_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "Password is empty!";
        QTest::newRow("wrong") << "WrongKey"
                               << "Password is invalid!";
    }
    void refusedKeyShowsMessage()
    {
        QFETCH(QString, key);
        QFETCH(QString, message);
        QQuickWindow* login = m_client.login;
        ShellFixture::item(login, "serverIdField")->setProperty("text", "peer1");
        ShellFixture::item(login, "passwordField")->setProperty("text", key);
        const int before = clientRequests().size();
        ShellFixture::click(ShellFixture::item(login, "connectButton"));
        QTRY_COMPARE_WITH_TIMEOUT(ShellFixture::text(login, "infoLabel"), message, 20000);
        QCOMPARE(ShellFixture::item(login, "infoLabel")->property("color").value<QColor>(), QColor("red"));
        QCOMPARE(clientRequests().size(), before + 1);
        QVERIFY(login->isVisible());
        QVERIFY(!m_client.main->isVisible());
        QCOMPARE(m_client.net("amountAuthorizedConnections").toLongLong(), 0);
        grabAndSave(login, QString("p2p-login-%1").arg(QTest::currentDataTag()));
    }

    void rightKeyOpensMainWindow()
    {
        QQuickWindow* login = m_client.login;
        ShellFixture::item(login, "passwordField")->setProperty("text", m_serverKey);
        ShellFixture::click(ShellFixture::item(login, "connectButton"));
        QQuickWindow* main = m_client.main;
        QTRY_VERIFY_WITH_TIMEOUT(main->isVisible(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(main->visibility(), QWindow::Maximized, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!login->isVisible(), 5000);
        QCOMPARE(m_client.net("amountAuthorizedConnections").toLongLong(), 1);
        QVERIFY(m_client.net("isWrapMessageForP2P").toBool());

        // The stale credentials were tried once and refused.
        QCOMPARE(m_relay.messagesWithFn("auth_trAuth").first().value("sign").toString(), QString("peer1"));
        QStringList signs;
        for (const QJsonObject& auth : m_relay.messagesWithFn("auth_trAuth"))
            signs << auth.value("sign").toString();
        // The media server, the stale sign, then the new one for each try.
        QCOMPARE(signs.mid(0, 2), QStringList({"peer1", "gone"}));
        QCOMPARE(signs.mid(2).filter("peer2").size(), signs.size() - 2);
        QVERIFY(signs.size() > 2);

        // One sign-up of each side: the media server as peer type 0 (first),
        // this client as peer type 1; the client keeps what it was given.
        const QList<QJsonObject> signups = m_relay.messagesWithFn("auth_trSignup");
        QCOMPARE(signups.size(), 2);
        QCOMPARE(signups.at(0).value("values").toObject(), QJsonObject({{"peerType", 0}}));
        QCOMPARE(signups.at(1).value("values").toObject(), QJsonObject({{"peerType", 1}}));
        QCOMPARE(m_relay.signedUp(), QStringList({"peer1", "peer2"}));
        auto* settings = SpSingleton<VexoCore::SettingsSimple>::instance();
        QCOMPARE(settings->value("p2pServer/user").toString(), QString("peer2"));
        const QString pwd = settings->value("p2pServer/pwd").toString();
        QVERIFY(!pwd.isEmpty());
        QCOMPARE(settings->value("p2pServer/remoteUser").toString(), QString("peer1"));
        QCOMPARE(settings->value("p2pServer/key").toString(), m_serverKey);

        // Sign-ins of this client carry its relay sign and password.
        bool clientSignIn = false;
        for (const QJsonObject& auth : m_relay.messagesWithFn("auth_trAuth"))
            if (auth.value("sign").toString() == "peer2")
            {
                QCOMPARE(auth.value("SID").toString(), pwd);
                clientSignIn = true;
            }
        QVERIFY(clientSignIn);

        // The access test went wrapped to the media server's sign with the
        // hash of the key, as the user "user1" (the first entry); the main
        // window's own requests follow it.
        QJsonObject request;
        for (const QJsonObject& sent : clientRequests())
            if (sent.value("wrappedMessage").toObject().value("FN").toString() == "app_trTestP2PAccess")
                request = sent;
        QCOMPARE(request.value("remoteSign").toString(), QString("peer1"));
        QCOMPARE(request.value("key").toString(), VexoCore::Utils::getPwdHash(m_serverKey));
        const QJsonObject wrapped = request.value("wrappedMessage").toObject();
        QCOMPARE(wrapped.value("FN").toString(), QString("app_trTestP2PAccess"));
        QCOMPARE(wrapped.value("sign").toString(), QString("user1"));
        QVERIFY(!request.contains("sign"));

        QTRY_COMPARE_WITH_TIMEOUT(ShellFixture::text(main, "footerState"), QString("Connected"), 5000);
        QCOMPARE(ShellFixture::text(main, "footerSign"), QString("Sign: user1 |"));
        QCOMPARE(ShellFixture::text(main, "footerServer"), QString("P2P server:"));
        QCOMPARE(ShellFixture::text(main, "footerRemote"), QString(" | Remote server ID: peer1"));
        QVERIFY(ShellFixture::item(main, "footerRemote")->isVisible());
        QVERIFY(DisplayServer::waitShown(main, 10000));
        QVERIFY(!DisplayServer::isViewable(m_client.login));
        const QImage shot = grabAndSave(main, "p2p-main-connected");
        QVERIFY(distinctColours(shot) > 4);
    }

    // A relayed session tells the media server it is alive (the media server
    // ends the live views of a sign that falls silent): wrapped pings to the
    // media server's sign with the key's hash, each answered through the relay.
    void relayedSessionKeepsItselfAlive()
    {
        const auto pings = [this]()
        {
            int count = 0;
            for (const QJsonObject& request : clientRequests())
                if (request.value("wrappedMessage").toObject().value("FN").toString() == "userSession_trPing")
                {
                    if (request.value("key").toString() != VexoCore::Utils::getPwdHash(m_serverKey))
                        return -1;
                    ++count;
                }
            return count;
        };
        const auto answers = [this]()
        {
            int count = 0;
            for (const QJsonObject& message : m_relay.messagesWithFn("tcpRelay_trRequest"))
                if (message.value("remoteSign").toString() == "peer2" &&
                    message.value("wrappedMessage").toObject().value("FN").toString() == "userSession_saPing")
                    ++count;
            return count;
        };
        auto& network = SpSingleton<VexoDesktopMediaClient::VexoClientNetworkSimple>::handle();
        const int before = pings();
        QCOMPARE(before, 0); // nothing before the interval
        network->setRelayKeepAliveMs(300);
        QTRY_VERIFY_WITH_TIMEOUT(pings() >= 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(answers() >= 2, 10000);
        network->setRelayKeepAliveMs(VexoDesktopMediaClient::VexoClientNetworkSimple::RelayKeepAliveMs);
        QCOMPARE(m_client.net("isWrapMessageForP2P").toBool(), true);
    }

    // Over the relay the Archive and Settings tabs are off, but the menu
    // still reaches their pages.
    void relayDisablesTwoTabsButNotTheirMenuEntries()
    {
        QQuickWindow* main = m_client.main;
        QVERIFY(ShellFixture::item(main, "tabDesktop")->isEnabled());
        QVERIFY(ShellFixture::item(main, "tabDevices")->isEnabled());
        QVERIFY(!ShellFixture::item(main, "tabArchive")->isEnabled());
        QVERIFY(!ShellFixture::item(main, "tabSettings")->isEnabled());
        QQuickItem* tabBar = ShellFixture::item(main, "mainTabBar");
        for (const QPair<const char*, int>& entry :
             QList<QPair<const char*, int>>{{"menuArchive", 2}, {"menuSettings", 3}})
        {
            QObject* menuItem = main->findChild<QObject*>(entry.first);
            QVERIFY(menuItem);
            QVERIFY(QMetaObject::invokeMethod(menuItem, "triggered"));
            QCOMPARE(tabBar->property("currentIndex").toInt(), entry.second);
        }
        QVERIFY(QMetaObject::invokeMethod(main->findChild<QObject*>("menuDesktop"), "triggered"));
        QCOMPARE(tabBar->property("currentIndex").toInt(), 0);
    }

    // Closing a relay connection's main window asks nothing.
    void relayCloseAsksNothing()
    {
        QQuickWindow* main = m_client.main;
        ShellFixture::click(ShellFixture::item(main, "buttonExit"));
        QTRY_VERIFY_WITH_TIMEOUT(!main->isVisible(), 5000);
        QVERIFY(!ShellFixture::window("confirmCloseDialog"));
        QCOMPARE(m_server.process().state(), QProcess::Running);
        QCOMPARE(m_server.stop(), 0);
    }

private:
    // The client's relayed requests (the media server's answers travel the
    // relay the other way, to the client's sign).
    QList<QJsonObject> clientRequests() const
    {
        QList<QJsonObject> requests;
        for (const QJsonObject& message : m_relay.messagesWithFn("tcpRelay_trRequest"))
            if (message.value("remoteSign").toString() == "peer1")
                requests << message;
        return requests;
    }

    FakeRelayServer m_relay;
    ServerRun m_server;
    ShellFixture m_client;
    QString m_serverKey;
};

#include "../vexoClientController/QmlTestMain.h"
VEXO_QML_TEST_MAIN(TestP2PLogin)
#include "tst_p2pLogin.moc"
