// The live page through the relay: the real media server signed in at the
// loopback fake relay, both sides resolving their public UDP addresses at the
// fake resolver, one camera on an RTSP test server. The client logs in as a
// remote user (real pointer events on the test display); its tile asks for
// the live view only over punched UDP holes ("device_trGetSDPP2P" with both
// port pairs, never "device_trGetSDP" through the relay's TCP link), and the
// tile's pixels change on the screen.
#include "DisplayServer.h"
#include "FakeRelayServer.h"
#include "FakeUdpResolver.h"
#include "FreePort.h"
#include "RtspTestServer.h"
#include "Screenshots.h"
#include "ServerDevices.h"
#include "ServerRun.h"
#include "ShellFixture.h"
#include "WireTestClient.h"

#include <QProcess>
#include <QScreen>
#include <QtTest>

using PipelineTest::RtspTestServer;
using VexoCore::DTO;

class TestLiveViewRelay : public QObject
{
    Q_OBJECT

    FakeRelayServer m_relay;
    FakeUdpResolver m_resolver;
    ServerRun m_server;
    ShellFixture m_client;
    RtspTestServer m_camera;
    qint64 m_id = 0;

    QQuickWindow* main() { return m_client.main; }
    QQuickItem* tileOfCamera()
    {
        QObject* grid = ShellFixture::item(main(), "tileGrid");
        if (!grid)
            return nullptr;
        for (const QVariant& cell : grid->property("cells").toList())
        {
            auto* holder = qobject_cast<QQuickItem*>(cell.value<QObject*>());
            if (!holder)
                continue;
            for (QQuickItem* tile : holder->findChildren<QQuickItem*>())
                if (tile->objectName().startsWith("tile") && tile->property("deviceId").toLongLong() == m_id)
                    return tile;
        }
        return nullptr;
    }
    static QObject* player(QQuickItem* tile)
    {
        return tile ? tile->property("player").value<QObject*>() : nullptr;
    }
    static int frames(QQuickItem* tile)
    {
        QObject* p = player(tile);
        return p ? p->property("frameCount").toInt() : -1;
    }
    // The client's requests wrapped for the media server, by their "FN".
    QList<QJsonObject> relayedRequests(const QString& fn) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& message : m_relay.messagesWithFn("tcpRelay_trRequest"))
        {
            const QJsonObject wrapped = message.value("wrappedMessage").toObject();
            if (message.value("remoteSign").toString() == "peer1" && wrapped.value("FN").toString() == fn)
                found << wrapped;
        }
        return found;
    }

    // The id of the camera in the client's device list.
    qint64 userCameraId()
    {
        for (const QJsonObject& message : m_relay.messagesWithFn("tcpRelay_trRequest"))
        {
            const QJsonObject wrapped = message.value("wrappedMessage").toObject();
            if (message.value("remoteSign").toString() != "peer2" ||
                wrapped.value("FN").toString() != "device_saGetList")
                continue;
            for (const QJsonValue& row : wrapped.value("entries").toArray())
                if (row.toObject().value("source").toString() == m_camera.url())
                    return row.toObject().value("id").toVariant().toLongLong();
        }
        return 0;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("xdotool").isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test display and xdotool");
        QVERIFY(m_server.valid());
        QVERIFY(m_resolver.listen());
        m_relay.setActAsRelay(true);
        QVERIFY(m_relay.listen());
        m_server.writeSettings({{"p2pServer/ip", "127.0.0.1"},
                                {"p2pServer/port", m_relay.port()},
                                {"p2pServer/udpResolverPort", m_resolver.port()},
                                {"server/allowEmptyPasswordFromNetwork", true}});
        quint16 port = 0;
        QVERIFY(m_server.startQuietOnFreePort(port));
        QTRY_COMPARE_WITH_TIMEOUT(m_relay.signedUp(), QStringList({"peer1"}), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.setting("p2pServer/key").toString().isEmpty(), 10000);

        // One camera of the administrator, alone in the list: a remote user's
        // login copies it into the user's own list.
        WireTestClient admin;
        admin.setServeEventsWhileWaiting(true);
        QVERIFY(admin.signIn(port, "admin"));
        const int rtspType = ServerDevices::rtspType(admin);
        QVERIFY(rtspType > 0);
        QVERIFY(ServerDevices::removeAll(admin));
        RtspTestServer::Options options;
        options.width = 320;
        options.height = 240;
        options.fps = 10;
        options.audio = false;
        options.pattern = "ball";
        QVERIFY2(m_camera.start(options), qPrintable(m_camera.errorText()));
        QVERIFY(ServerDevices::addCamera(admin, rtspType, "porch", m_camera.url(), 0) > 0);

        QVERIFY(m_client.start(m_server.root(), {{"server/port", port},
                                                 {"generalSettings/connectionType", "p2p"},
                                                 {"p2pServer/ip", "127.0.0.1"},
                                                 {"p2pServer/port", m_relay.port()},
                                                 {"p2pServer/udpResolverPort", m_resolver.port()}}));
    }

    void cleanupTestCase()
    {
        m_client.stop();
        m_camera.stop();
    }

    // The remote login with the server's relay sign and key, then the tile
    // plays what came over the punched holes.
    void tilePlaysThroughPunchedPaths()
    {
        QQuickWindow* login = m_client.login;
        QQuickItem* connect = ShellFixture::item(login, "connectButton");
        QTRY_VERIFY_WITH_TIMEOUT(connect->isEnabled(), 10000);
        ShellFixture::item(login, "serverIdField")->setProperty("text", "peer1");
        ShellFixture::item(login, "passwordField")->setProperty("text", m_server.setting("p2pServer/key"));
        ShellFixture::click(connect);
        QTRY_VERIFY_WITH_TIMEOUT(main()->isVisible(), 20000);
        QVERIFY(DisplayServer::waitShown(main(), 10000));
        QVERIFY(m_client.net("isWrapMessageForP2P").toBool());

        // The remote user's copy of the camera.
        QVERIFY(QTest::qWaitFor(
            [this]
            {
                m_id = userCameraId();
                return m_id > 0;
            },
            20000));
        QTRY_VERIFY_WITH_TIMEOUT(tileOfCamera(), 20000);
        QQuickItem* tile = tileOfCamera();
        QTRY_VERIFY_WITH_TIMEOUT(player(tile) && player(tile)->property("state").toInt() == 3, 30000);
        const int before = frames(tile);
        QTRY_VERIFY_WITH_TIMEOUT(frames(tile) >= before + 10, 20000);

        // Asked over punched paths only: both pairs known, RTCP beside RTP.
        // The user's copy of the camera is new at the login, so the first
        // answers may be "not yet" (asked again over new holes); the last
        // answer gave the picture.
        const QList<QJsonObject> asked = relayedRequests("device_trGetSDPP2P");
        QVERIFY(!asked.isEmpty());
        QList<QJsonObject> answers;
        for (const QJsonObject& message : m_relay.messagesWithFn("tcpRelay_trRequest"))
            if (message.value("wrappedMessage").toObject().value("FN").toString() == "device_saGetSDPP2P")
                answers << message.value("wrappedMessage").toObject();
        QCOMPARE(answers.size(), asked.size());
        for (int i = 0; i + 1 < answers.size(); ++i)
            QCOMPARE(answers.at(i).value("ERRCODE").toInt(), 1);
        QVERIFY(answers.last().value("RES").toBool());
        QCOMPARE(asked.last().value("idDevice").toVariant().toLongLong(), m_id);
        const QJsonObject rtp = asked.last().value("rtp").toObject();
        const QJsonObject rtcp = asked.last().value("rtcp").toObject();
        QVERIFY(rtp.value("remoteGlobalPort").toInt() > 0);
        QCOMPARE(rtcp.value("yourLocalPort").toInt(), rtp.value("yourLocalPort").toInt() + 1);
        QVERIFY(relayedRequests("device_trGetSDP").isEmpty());
        QCOMPARE(relayedRequests("peersManager_trOpenPortOnRemote").size(), 2 * asked.size());
        // Both sides asked the resolver for both ports.
        QVERIFY(m_resolver.requestCount() >= 4 * asked.size());

        // The stream file names the punched port the player listens on.
        const QString path = QDir::cleanPath(m_server.root() + "/var/lib/vexoDMS/tileSdp/" +
                                             QString::number(QCoreApplication::applicationPid()) + "/" +
                                             QString::number(m_id) + ".sdp");
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QString sdp = QString::fromUtf8(file.readAll());
        QVERIFY2(sdp.contains(QString("m=video %1 ").arg(rtp.value("yourLocalPort").toInt())),
                 qPrintable(sdp));
        QCOMPARE(player(tile)->property("mrl").toString(), QUrl::fromLocalFile(path).toString());

        // A moving picture on the screen: a later frame shows something else.
        QTRY_VERIFY_WITH_TIMEOUT(frames(tile) > 0, 30000);
        const QImage first = DisplayServer::onScreen(tile);
        const int framesAtFirst = frames(tile);
        QImage second;
        QVERIFY(QTest::qWaitFor(
            [&]
            {
                second = DisplayServer::onScreen(tile);
                return frames(tile) > framesAtFirst && second != first;
            },
            30000));
        first.save(screenshotPath("liveViewRelay-tile-a"));
        second.save(screenshotPath("liveViewRelay-tile-b"));
        QVERIFY(distinctColours(first) > 8);
        QVERIFY(first != second);
        grabAndSave(main(), "liveViewRelay-main");
    }
};

QTEST_MAIN(TestLiveViewRelay)
#include "tst_liveViewRelay.moc"
