// Live views through the relay, through the real server (harness) with its
// relay link signed in at the fake relay and its UDP peers resolved by the
// fake resolver, all on loopback: a remote client opens and punches its RTP
// and RTCP paths with the server's peers, then "trGetSDPP2P" sends the
// camera's RTP from the punched server ports to the punched client ports
// (datagrams read and frames decoded); requests naming other targets or
// ports, another sign's paths, or paths past their time are refused with
// 4000 without touching the running view. A relayed view ends, and its
// record with it, when the relay reports the client's session ended, when
// the client has sent nothing past its bound, and when the server's link to
// the relay is lost.
#include "FakeRelayServer.h"
#include "FakeUdpResolver.h"
#include "FreePort.h"
#include "RelayLivePaths.h"
#include "RelayRemoteClient.h"
#include "RtspTestServer.h"
#include "ServerHarness.h"
#include "TestMedia.h"

#include "vexoDMS/clientp2p/network/RelayPeerActivity.h"
#include "vexoDMS/clientp2p/network/VexoClientNetworkP2P.h"

#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"
#include "vexoCore/p2p/PeersManager.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/consumers/ConsumerManager.h"
#include "vexoServerController/controller/LiveStreamRequesters.h"
#include "vexoServerController/controller/PunchedPeerRecords.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>
#include <chrono>
#include <memory>

#ifndef CORVANE_LIVE_DRIVER
#define CORVANE_LIVE_DRIVER "QSQLITE"
#endif

using PipelineTest::RtspTestServer;
using ServerController::PunchedPeerRecords;
using VexoCore::DTO;
using VexoCore::SharedPointerEx;
using VexoStreamer::ConsumerManager;
using VexoStreamer::ContextProducerManager;

namespace
{
const QString RelayKey = "Key12345";
const QString RemoteRelaySign = "remote-1";

// One punched pair side: the client's own peer and what the server pushed
// about its peer.
struct PunchedPort
{
    SharedPointerEx<PeerBase> client;
    DTO serverPeer; // "peersManager_srSocketIsDescovered"
};
} // namespace

class TestLiveStreamsP2P : public QObject
{
    Q_OBJECT
    FakeRelayServer relay;
    FakeUdpResolver resolver;
    std::unique_ptr<ServerHarness> harness;
    RtspTestServer rtsp;
    QTemporaryDir dir;
    RelayRemoteClient remote;
    std::unique_ptr<PeersManager> clientPeers; // the remote client's own registry
    qint64 camera = 0;                         // user1's
    qint64 otherCamera = 0;                    // user2's
    QJsonObject rtpObject, rtcpObject;
    quint16 clientRtpPort = 0, serverRtpPort = 0;

    QString serverSign() const
    {
        return SpSingleton<VexoCore::SettingsSimple>::instance()
            ->value("p2pServer/user", QVariant())
            .toString();
    }
    QVariant scalar(const QString& sql, const QMap<QString, QVariant>& params = {})
    {
        QSqlQuery q = harness->db()->execSelect(sql, params);
        return q.next() ? q.value(0) : QVariant();
    }
    QString senderKey(qint64 device)
    {
        return scalar("SELECT rtpSenderConsumerKey FROM device WHERE id = :id", {{":id", device}}).toString();
    }
    bool senderRuns(const QString& key)
    {
        return bool(SpSingleton<ConsumerManager>::handle()->consumerByKey(key.toStdString()));
    }

    // A relayed request of user sign and its relayed answer.
    DTO relayed(const QString& fn, DTO body, const QString& sign = "user1")
    {
        return relayedBy(remote, fn, body, sign);
    }
    // The same from the remote client peer.
    DTO relayedBy(RelayRemoteClient& peer, const QString& fn, DTO body, const QString& sign)
    {
        body.insert("FN", fn);
        body.insert("sign", sign);
        body.insert("pwd", ServerHarness::emptyPwdHash());
        peer.send(serverSign(), VexoCore::Utils::getPwdHash(RelayKey), body);
        DTO envelope;
        const QString saFn = QString(fn).replace("_tr", "_sa");
        if (!peer.waitFor(saFn, &envelope))
            return DTO{{"RES", "no answer to " + fn}};
        return DTO(envelope.value("wrappedMessage").toObject());
    }

    qint64 createCamera(const QString& sign, const QString& name)
    {
        WireTestClient direct;
        if (!harness->signIn(direct, sign))
            return 0;
        const int rtspType = scalar("SELECT id FROM deviceType WHERE code = 2").toInt();
        const DTO created =
            direct.ask("device_trCreate", DTO{{"values", QJsonObject{{"deviceName", name},
                                                                     {"rstIdDeviceType", rtspType},
                                                                     {"source", rtsp.url()},
                                                                     {"enabled", true}}}});
        return created.value("entry").toObject().value("id").toVariant().toLongLong();
    }

    SharedPointerEx<PeerBase> resolvedClientPeer(const QString& portType, int localPort)
    {
        QJsonObject init{{"udpResolverAddress", "127.0.0.1"},
                         {"udpResolverPort", resolver.port()},
                         {"streamKey", "live-1"},
                         {"portType", portType}};
        if (localPort != 0)
            init.insert("yourLocalPort", localPort);
        const SharedPointerEx<PeerBase> peer = clientPeers->peer(clientPeers->allocatePeer(init));
        emit peer->resolveGlobalAddressSignal();
        QElapsedTimer waited;
        waited.start();
        while (peer->socketConnectionMode() != SocketConnectionMode::GlobalAddressKnown &&
               waited.elapsed() < 10000)
            QTest::qWait(10);
        return peer;
    }

    // The server's "peersManager_srSocketIsDescovered" for the client's
    // peer, among everything the relay brought so far; empty after 15 s.
    DTO pushFor(const std::string& clientSocketId)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 15000)
        {
            for (const DTO& envelope : remote.wire.messages())
            {
                const DTO inner(envelope.value("wrappedMessage").toObject());
                if (inner.value("FN").toString() == "peersManager_srSocketIsDescovered" &&
                    inner.value("yourSocketId").toString() == QString::fromStdString(clientSocketId))
                    return inner;
            }
            remote.wire.staysSilent(50);
        }
        return DTO();
    }

    // The address object of one port as the client sends it with "trGetSDPP2P".
    static QJsonObject addressObject(const PunchedPort& port)
    {
        return QJsonObject{{"yourGlobalIp", port.client->yourGlobalIp().toString()},
                           {"yourGlobalPort", int(port.client->yourGlobalPort())},
                           {"yourLocalIp", port.client->yourLocalIp().toString()},
                           {"yourLocalPort", int(port.client->yourLocalPort())},
                           {"remoteGlobalIp", port.serverPeer.value("remoteGlobalIp")},
                           {"remoteGlobalPort", port.serverPeer.value("remoteGlobalPort")},
                           {"remoteLocalPort", port.serverPeer.value("remoteLocalPort")}};
    }

    DTO getSdpP2P(qint64 device, const QJsonValue& rtp, const QJsonValue& rtcp, const QString& sign = "user1")
    {
        DTO body{{"idDevice", device}};
        if (!rtp.isUndefined())
            body.insert("rtp", rtp);
        if (!rtcp.isUndefined())
            body.insert("rtcp", rtcp);
        return relayed("device_trGetSDPP2P", body, sign);
    }

    static qint64 steadyNowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // RTP datagrams that reach the receiver from the server's port within
    // the time.
    static int datagramsFrom(QUdpSocket& receiver, quint16 serverPort, int withinMs)
    {
        int count = 0;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < withinMs)
        {
            if (!receiver.hasPendingDatagrams() && !receiver.waitForReadyRead(50))
                continue;
            if (receiver.receiveDatagram().senderPort() == serverPort)
                ++count;
        }
        return count;
    }

private slots:
    void initTestCase()
    {
        const QString driver = CORVANE_LIVE_DRIVER;
        if (driver == "QPSQL" && qEnvironmentVariableIsEmpty("PGHOST"))
            QSKIP("PGHOST is not set: the PostgreSQL run is skipped");
        QVERIFY(dir.isValid());
        QVERIFY(resolver.listen());
        relay.setActAsRelay(true);
        QVERIFY(relay.listen());
        harness = std::make_unique<ServerHarness>();
        harness->useRelayServer(relay.port(),
                                {{"p2pServer/user", "server-sign"},
                                 {"p2pServer/pwd", "server-pwd"},
                                 {"p2pServer/key", RelayKey},
                                 {"p2pServer/udpResolverPort", QString::number(resolver.port())},
                                 {"server/allowEmptyPasswordFromNetwork", true}});
        QString why;
        QVERIFY2(harness->start(&why, driver), qPrintable(why));
        auto link = SpSingleton<VexoServerMediaClientP2P::VexoClientNetworkSimple>::handle();
        QTRY_VERIFY_WITH_TIMEOUT(link->isWrapMessageForP2P(), 15000);
        QVERIFY(remote.signIn(relay, RemoteRelaySign));
        clientPeers = std::make_unique<PeersManager>();

        RtspTestServer::Options options;
        options.width = 320;
        options.height = 240;
        options.fps = 10;
        options.audio = false;
        QVERIFY2(rtsp.start(options), qPrintable(rtsp.errorText()));
        camera = createCamera("user1", "door");
        otherCamera = createCamera("user2", "gate");
        QVERIFY(camera != 0 && otherCamera != 0);
        auto pipelines = SpSingleton<ContextProducerManager>::handle();
        for (const qint64 device : {camera, otherCamera})
        {
            const std::string key =
                scalar("SELECT ctxProducerKey FROM device WHERE id = :id", {{":id", device}})
                    .toString()
                    .toStdString();
            QTRY_VERIFY_WITH_TIMEOUT(pipelines->producerByKey(key) &&
                                         !pipelines->producerByKey(key)->outputParams().isNull(),
                                     30000);
        }
    }
    void cleanupTestCase()
    {
        PunchedPeerRecords::setClockForTests({});
        VexoServerMediaClientP2P::RelayPeerActivity::setClockForTests({});
        clientPeers.reset();
        harness.reset();
        rtsp.stop();
    }

    // Both ports of the client punch with the server's peers through the
    // relayed requests and the resolver; the server keeps what they punched
    // and releases its peers.
    void holePunchingThroughTheRelayCompletes()
    {
        PunchedPort rtp{resolvedClientPeer("rtp", 0), DTO()};
        QCOMPARE(rtp.client->socketConnectionMode(), SocketConnectionMode::GlobalAddressKnown);
        PunchedPort rtcp{resolvedClientPeer("rtcp", rtp.client->yourLocalPort() + 1), DTO()};
        QCOMPARE(rtcp.client->socketConnectionMode(), SocketConnectionMode::GlobalAddressKnown);

        for (PunchedPort* port : {&rtp, &rtcp})
        {
            const QString type = port == &rtp ? "rtp" : "rtcp";
            const DTO opened = relayed("peersManager_trOpenPortOnRemote",
                                       DTO{{"streamKey", "live-1"},
                                           {"portType", type},
                                           {"yourSocketId", QString::fromStdString(port->client->socketId())},
                                           {"yourGlobalIp", port->client->yourGlobalIp().toString()},
                                           {"yourGlobalPort", int(port->client->yourGlobalPort())},
                                           {"yourLocalIp", port->client->yourLocalIp().toString()},
                                           {"yourLocalPort", int(port->client->yourLocalPort())}});
            QVERIFY2(opened.value("RES") == QJsonValue(true), qPrintable(type));
        }
        // The server's pushes, one per port, name the client's peer (they may
        // come before or after the other port's answer).
        for (PunchedPort* port : {&rtp, &rtcp})
        {
            port->serverPeer = pushFor(port->client->socketId());
            QVERIFY(!port->serverPeer.isEmpty());
        }
        QSignalSpy connected(clientPeers.get(), &PeersManager::connectionEstablishedSignal);
        for (PunchedPort* port : {&rtp, &rtcp})
        {
            port->client->setRemoteGlobalIp(
                QHostAddress(port->serverPeer.value("remoteGlobalIp").toString()));
            port->client->setRemoteGlobalPort(quint16(port->serverPeer.value("remoteGlobalPort").toInt()));
            port->client->setRemoteLocalIp(QHostAddress(port->serverPeer.value("remoteLocalIp").toString()));
            port->client->setRemoteLocalPort(quint16(port->serverPeer.value("remoteLocalPort").toInt()));
            clientPeers->startHolePunching(QString::fromStdString(port->client->socketId()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, 15000);
        // The server's punched peers are released, what they punched kept.
        auto serverPeers = SpSingleton<PeersManager>::handle();
        QTRY_COMPARE_WITH_TIMEOUT(serverPeers->peersCount(), 0, 15000);
        QCOMPARE(PunchedPeerRecords::count(), 2);
        const quint16 serverRtp = quint16(rtp.serverPeer.value("remoteLocalPort").toInt());
        QVERIFY(PunchedPeerRecords::allows("user1", serverRtp, QHostAddress::LocalHost,
                                           rtp.client->yourLocalPort()));
        QVERIFY(PunchedPeerRecords::allows("user1", serverRtp + 1, QHostAddress::LocalHost,
                                           rtcp.client->yourLocalPort()));

        rtpObject = addressObject(rtp);
        rtcpObject = addressObject(rtcp);
        clientRtpPort = rtp.client->yourLocalPort();
        serverRtpPort = serverRtp;
        // The client's own peers go too, leaving their ports to the player.
        for (PunchedPort* port : {&rtp, &rtcp})
        {
            QPointer<PeerBase> gone(port->client.data());
            const QString id = QString::fromStdString(port->client->socketId());
            port->client.reset();
            clientPeers->deallocatePeer(id);
            QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), 10000);
        }
    }

    // The view is sent from the punched server ports to the punched client
    // ports: RTP datagrams of the camera's frames, then decoded by ffmpeg
    // from the answered session text.
    void relayedViewStreamsOnThePunchedPorts()
    {
        QVERIFY(clientRtpPort != 0);
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::Any, clientRtpPort));
        const DTO answer = getSdpP2P(camera, rtpObject, rtcpObject);
        QVERIFY2(answer.value("RES") == QJsonValue(true),
                 qPrintable(answer.value("ERRCODE").toVariant().toString()));
        QCOMPARE(answer.value("id").toVariant().toLongLong(), camera);
        QCOMPARE(QStringList(answer.keys()).contains("peerAddress"), false);
        const QString key = senderKey(camera);
        QVERIFY(senderRuns(key));
        // Noted for the relay peer that asked.
        const QString sdp = answer.value("sdpContent").toString();
        QVERIFY2(sdp.contains(QString("m=video %1 RTP/AVP 96").arg(clientRtpPort)), qPrintable(sdp));

        // Frames (RTP time stamps of packets with the marker bit) from the
        // server's punched RTP port.
        QSet<quint32> frames;
        int foreign = 0;
        QElapsedTimer waited;
        waited.start();
        while (frames.size() < 10 && waited.elapsed() < 20000)
        {
            if (!receiver.hasPendingDatagrams() && !receiver.waitForReadyRead(200))
                continue;
            const QNetworkDatagram datagram = receiver.receiveDatagram();
            const QByteArray data = datagram.data();
            if (datagram.senderPort() != serverRtpPort || data.size() < 12 || (quint8(data[0]) >> 6) != 2)
            {
                ++foreign;
                continue;
            }
            QCOMPARE(quint8(data[1]) & 0x7f, 96);
            if (quint8(data[1]) & 0x80)
                frames.insert(qFromBigEndian<quint32>(data.constData() + 4));
        }
        QVERIFY2(frames.size() >= 10, qPrintable(QString("%1 frames").arg(frames.size())));
        QCOMPARE(foreign, 0);
        receiver.close();

        QString errors;
        const int decoded = PipelineTest::TestMedia::playedFrames(sdp, dir.filePath("live.sdp"), 5, &errors);
        QVERIFY2(decoded >= 10, qPrintable(QString("%1 frames: %2").arg(decoded).arg(errors)));
        QVERIFY(senderRuns(key));
    }

    // Requests naming anything but what the requester punched are refused
    // before the running view is touched.
    void otherTargetsPortsAndSignsAreRefused()
    {
        const QString running = senderKey(camera);
        QVERIFY(senderRuns(running));

        struct Refusal
        {
            const char* name;
            QString sign;
            qint64 device;
            QJsonValue rtp, rtcp;
        };
        auto with = [](QJsonObject o, const QString& field, const QJsonValue& value)
        {
            o[field] = value;
            return o;
        };
        const int clientRtp = rtpObject.value("yourLocalPort").toInt();
        const int serverRtp = rtpObject.value("remoteGlobalPort").toInt();
        const QList<Refusal> refusals{
            {"another RTP target port", "user1", camera, with(rtpObject, "yourLocalPort", clientRtp + 2),
             rtcpObject},
            {"another RTCP target port", "user1", camera, rtpObject,
             with(rtcpObject, "yourLocalPort", clientRtp + 3)},
            {"another target host", "user1", camera, with(rtpObject, "yourLocalIp", "127.0.0.2"), rtcpObject},
            {"a public target nobody punched", "user1", camera,
             with(rtpObject, "yourGlobalIp", "198.51.100.7"), rtcpObject},
            {"server ports nobody punched", "user1", camera,
             with(rtpObject, "remoteGlobalPort", serverRtp + 2),
             with(rtcpObject, "remoteGlobalPort", serverRtp + 3)},
            {"no address objects", "user1", camera, QJsonValue(QJsonValue::Undefined),
             QJsonValue(QJsonValue::Undefined)},
            {"another sign's paths", "user2", otherCamera, rtpObject, rtcpObject},
        };
        for (const Refusal& refusal : refusals)
        {
            const QString otherKey = senderKey(otherCamera);
            const DTO refused = getSdpP2P(refusal.device, refusal.rtp, refusal.rtcp, refusal.sign);
            QVERIFY2(refused.value("RES") == QJsonValue(false), refusal.name);
            QVERIFY2(refused.value("ERRCODE").toInt() == 4000, refusal.name);
            QVERIFY2(senderKey(camera) == running && senderRuns(running), refusal.name);
            QVERIFY2(senderKey(otherCamera) == otherKey, refusal.name);
        }
        // Another owner's camera answers as a missing one.
        QCOMPARE(getSdpP2P(camera, rtpObject, rtcpObject, "user2").value("ERRCODE").toInt(), 9000);

        // What was punched is kept for a bounded time only.
        const qint64 later = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count() +
                             PunchedPeerRecords::KeepMs;
        PunchedPeerRecords::setClockForTests([later] { return later; });
        const DTO expired = getSdpP2P(camera, rtpObject, rtcpObject);
        PunchedPeerRecords::setClockForTests({});
        QCOMPARE(expired.value("ERRCODE").toInt(), 4000);
        QCOMPARE(senderKey(camera), running);
        QVERIFY(senderRuns(running));
        QCOMPARE(PunchedPeerRecords::count(), 0);

        // The running view is noted for the relay peer that asked for it.
        QCOMPARE(ServerController::LiveStreamRequesters::take(
                     ServerController::LiveStreamRequesters::relayPeer(RemoteRelaySign)),
                 QStringList{running});
    }

    // A newer view of the camera by another road of the same user replaces
    // the running one, and the road that asked for that one is told, with the
    // camera named: the relay peer itself when a direct connection or another
    // peer takes the view (not the user's direct connection, which pushes to
    // the user prefer), the direct connection when a relay peer takes it.
    // The road that asked last, a peer that runs requests as another user by
    // now, and the other user's connection and peer are told nothing.
    void replacedViewIsToldAcrossTheRelayAndDirectConnections()
    {
        WireTestClient owner, stranger;
        for (WireTestClient* client : {&owner, &stranger})
            client->setServeEventsWhileWaiting(true);
        QVERIFY(harness->signIn(owner, "user1"));
        QVERIFY(harness->signIn(stranger, "user2"));
        RelayRemoteClient otherPeer;
        QVERIFY(otherPeer.signIn(relay, "remote-2"));
        const int remoteFrom = remote.wire.messages().size();

        int round = 0;
        const auto relayedView = [&](RelayRemoteClient& peer)
        {
            RelayLivePaths paths;
            QString why;
            const RelayLivePaths::Relayed ask = [&](const QString& fn, const DTO& body)
            { return relayedBy(peer, fn, body, "user1"); };
            if (!paths.punch(*clientPeers, resolver.port(), peer, ask, QString("replaced-%1").arg(++round),
                             &why))
                return why;
            // The server's peers leave their ports to the view.
            if (!QTest::qWaitFor([] { return SpSingleton<PeersManager>::handle()->peersCount() == 0; },
                                 15000))
                return QString("server peers not released");
            const DTO answer =
                relayedBy(peer, "device_trGetSDPP2P",
                          DTO{{"idDevice", camera}, {"rtp", paths.rtp}, {"rtcp", paths.rtcp}}, "user1");
            return answer.value("RES") == QJsonValue(true) ? QString() : QString(answer.data());
        };
        const auto directView = [&]
        {
            const quint16 port = freeUdpPortPair();
            const DTO answer =
                owner.ask("device_trGetSDP",
                          DTO{{"idDevice", camera}, {"rtpVideoPort", port}, {"rtcpVideoPort", port + 1}});
            return answer.value("RES") == QJsonValue(true) ? QString() : QString(answer.data());
        };
        // The pushes of an ended view a road has received, once all the
        // server sent it before a marker's answer has come.
        const auto isEnded = [](const QJsonObject& m)
        { return m.value("FN").toString() == "device_srLiveViewEnded"; };
        const auto toldDirect = [&](WireTestClient& client)
        {
            QList<DTO> ended;
            if (!client.catchUp())
                return QList<DTO>{DTO{{"FN", "no marker answer"}}};
            for (const DTO& m : client.messages())
                if (isEnded(m))
                    ended << m;
            return ended;
        };
        int markers = 0;
        const auto toldRelayed = [&](RelayRemoteClient& peer, const QString& sign, int from)
        {
            const DTO marker{{"FN", "deviceType_trGetList"},
                             {"_receiver", QString("ended-marker-%1").arg(++markers)},
                             {"sign", sign},
                             {"pwd", ServerHarness::emptyPwdHash()}};
            QList<DTO> earlier;
            if (!peer.catchUp(serverSign(), VexoCore::Utils::getPwdHash(RelayKey), marker,
                              "deviceType_saGetList", from, &earlier))
                return QList<DTO>{DTO{{"FN", "no marker answer"}}};
            QList<DTO> ended;
            for (const DTO& envelope : earlier)
                if (isEnded(envelope.value("wrappedMessage").toObject()))
                    ended << DTO(envelope.value("wrappedMessage").toObject());
            return ended;
        };
        const auto namesTheCamera = [this](const QList<DTO>& ended)
        {
            for (const DTO& push : ended)
                if (push.value("deviceID").toVariant().toLongLong() != camera ||
                    push.value("reason").toString() != "replaced")
                    return false;
            return true;
        };

        // The relay peer asked first: the direct view tells that peer.
        QString failed = relayedView(remote);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        failed = directView();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QList<DTO> peerTold = toldRelayed(remote, "user1", remoteFrom);
        QCOMPARE(peerTold.size(), 1);
        QVERIFY(namesTheCamera(peerTold));
        QCOMPARE(toldDirect(owner).size(), 0);

        // The direct connection asked first: the relayed view tells it.
        failed = relayedView(remote);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QList<DTO> ownerTold = toldDirect(owner);
        QCOMPARE(ownerTold.size(), 1);
        QVERIFY(namesTheCamera(ownerTold));
        QCOMPARE(toldRelayed(remote, "user1", remoteFrom).size(), 1);

        // Another peer of the user takes the view from the first peer, then
        // runs a request as the other user: the first peer is told, the
        // other peer no longer is when the direct connection takes it back.
        const int otherFrom = otherPeer.wire.messages().size();
        failed = relayedView(otherPeer);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        peerTold = toldRelayed(remote, "user1", remoteFrom);
        QCOMPARE(peerTold.size(), 2);
        QVERIFY(namesTheCamera(peerTold));
        QCOMPARE(toldRelayed(otherPeer, "user2", otherFrom).size(), 0);
        failed = directView();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(toldRelayed(otherPeer, "user2", otherFrom).size(), 0);
        QCOMPARE(toldDirect(owner).size(), 1);
        QCOMPARE(toldRelayed(remote, "user1", remoteFrom).size(), 2);
        QCOMPARE(toldDirect(stranger).size(), 0);
    }

    // A relayed view runs until its client goes, whichever way the server
    // learns of it: then the camera's RTP stops, the sender ends, the
    // device row forgets it and nothing is left noted for the client.
    void relayedViewEndsWithItsClient()
    {
        using VexoServerMediaClientP2P::RelayPeerActivity;
        struct Ending
        {
            const char* name;
            std::function<void()> happen;
        };
        const QString serverRelaySign = "server-sign";
        const QList<Ending> endings{
            {"the relay reports the client's session ended",
             [&]
             {
                 relay.send(QJsonObject{{"FN", "tcpRelay_srSessionEnded"}, {"senderSign", RemoteRelaySign}},
                            relay.indexOfSign(serverRelaySign));
             }},
            {"the client sends nothing past the bound",
             [&]
             {
                 const qint64 later = steadyNowMs() + RelayPeerActivity::SilenceBoundMs + 1000;
                 RelayPeerActivity::setClockForTests([later] { return later; });
             }},
            {"the server's link to the relay is lost",
             [&] { relay.dropClient(relay.indexOfSign(serverRelaySign)); }},
        };
        auto link = SpSingleton<VexoServerMediaClientP2P::VexoClientNetworkSimple>::handle();
        int round = 0;
        for (const Ending& ending : endings)
        {
            QTRY_VERIFY_WITH_TIMEOUT(link->isWrapMessageForP2P() && relay.indexOfSign(serverRelaySign) >= 0,
                                     15000);
            RelayLivePaths paths;
            QString why;
            QVERIFY2(paths.punch(
                         *clientPeers, resolver.port(), remote,
                         [this](const QString& fn, const DTO& body) { return relayed(fn, body); },
                         QString("ending-%1").arg(++round), &why),
                     qPrintable(QString("%1: %2").arg(ending.name, why)));
            // The server's peers are released, their ports free for the view.
            QTRY_COMPARE_WITH_TIMEOUT(SpSingleton<PeersManager>::handle()->peersCount(), 0, 15000);
            const quint16 serverRtp = paths.serverRtpPort;
            QUdpSocket receiver;
            QVERIFY(receiver.bind(QHostAddress::Any, paths.clientRtpPort));
            const DTO answer = getSdpP2P(camera, paths.rtp, paths.rtcp);
            QVERIFY2(answer.value("RES") == QJsonValue(true), ending.name);
            const QString key = senderKey(camera);
            QVERIFY2(senderRuns(key), ending.name);
            QVERIFY2(datagramsFrom(receiver, serverRtp, 5000) > 0, ending.name);

            ending.happen();
            QTRY_VERIFY2_WITH_TIMEOUT(!senderRuns(key), ending.name, 20000);
            RelayPeerActivity::setClockForTests({});
            QTRY_VERIFY2_WITH_TIMEOUT(senderKey(camera).isEmpty(), ending.name, 5000);
            // What was on its way has arrived; nothing follows.
            datagramsFrom(receiver, serverRtp, 500);
            QVERIFY2(datagramsFrom(receiver, serverRtp, 1500) == 0, ending.name);
            QVERIFY2(ServerController::LiveStreamRequesters::relayPeersWithStreams().isEmpty(), ending.name);
        }
    }
};

QTEST_GUILESS_MAIN(TestLiveStreamsP2P)
#include "tst_liveStreamsP2P.moc"
