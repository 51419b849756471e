/*
 * Drives the peers controller from a QML-side request to a playing video, with a fake resolver, a
 * test server and plain peers as the remote end. Messages from the network reach the controller
 * through a router signal, while its own requests are read back from the server's log. The long
 * test runs in a fixed order: allocate the ports, resolve them, exchange addresses, punch holes,
 * free the ports, and only then start a player on them. The remaining tests check the receiver SDP
 * file, unknown peer ids and the release of a peer. All of them share one temporary current
 * folder, set before the first test and left after the last.
 */
#include "vexoClientController/controller/baseControllers/peer/PeersManagerBaseController.h"
#include "vexoCore/singleton/SpSingleton.h"

#include "FakeUdpResolver.h"
#include "FreePort.h"
#include "LogCapture.h"
#include "NetworkRig.h"
#include "QmlTestMain.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

using ClientController::PeersManagerBaseController;

namespace
{
// The client's router with the peers controller's name added.
class PeersRouter : public TestRouter
{
    Q_OBJECT
signals:
    // The controller name is dropped here, since a listener gets nothing but messages already
    // matched to "peersManager".
    void peersManagerMessage(const QString& actionName, SpDto mapParams);

public slots:
    // Every other controller name must go on to the base class, or the signals of the base router
    // would fall silent for the whole rig.
    void emitMessage(QString controllerName, QString actionName, SpDto mapParams) override
    {
        if (controllerName == "peersManager")
            emit peersManagerMessage(actionName, mapParams);
        else
            TestRouter::emitMessage(controllerName, actionName, mapParams);
    }
};

// The client's QML type: the base controller with the router connected.
class PeersController : public PeersManagerBaseController
{
    Q_OBJECT
public:
    // The parameter is a PeersRouter and not a TestRouter because the signal exists only in the
    // derived class. With this as the receiver, Qt drops the connection when either object dies.
    explicit PeersController(PeersRouter* router)
    {
        connect(router, &PeersRouter::peersManagerMessage, this, &PeersController::onMessageReceived);
    }
};

// The media server's peer of one port: resolved through the same resolver.
struct ServerPeer
{
    VexoCore::SharedPointerEx<PeerBase> peer;

    // Blocks for up to 10 seconds twice: first until the peer is initialised, then until its
    // global address is known. False from either wait means that the peer's addresses must not be
    // used.
    bool start(quint16 resolverPort, const QString& streamKey, const QString& portType)
    {
        peer = VexoCore::SharedPointerEx<PeerBase>(new PeerBase({{"udpResolverAddress", "127.0.0.1"},
                                                                 {"udpResolverPort", resolverPort},
                                                                 {"streamKey", streamKey},
                                                                 {"portType", portType}}));
        peer->start();
        if (!peer->waitInited(10000))
            return false;
        // wait() returns true only for a signal that arrives while it runs, so the resolver's
        // answer has to come through the event loop that wait() spins.
        QSignalSpy resolved(peer.data(), &PeerBase::globalAdressIsDescaveredSignal);
        emit peer->resolveGlobalAddressSignal();
        return resolved.wait(10000);
    }
};

// Each request to open a port must carry all of these keys. The test checks their presence in a
// loop and compares the values one by one.
const QStringList kOpenPortKeys{"yourSocketId",  "yourGlobalIp", "yourGlobalPort", "yourLocalIp",
                                "yourLocalPort", "portType",     "streamKey"};
} // namespace

class TestPeersController : public QObject
{
    Q_OBJECT

    QTemporaryDir m_workDir;
    // Kept so that the process can return to it at the end; the current folder is global to the
    // process, not to this object.
    QString m_previousDir;

    // Empty when the program is not on the PATH; the streaming test then skips its playing part.
    QString ffmpeg() const { return QStandardPaths::findExecutable("ffmpeg"); }

private slots:
    void initTestCase()
    {
        // Queued signals and signal spies look up argument types in Qt's meta-type registry, so
        // the type is registered before any test sends a message.
        qRegisterMetaType<SpDto>("SpDto");
        // Receiver SDP files go to "sdpReceiver" of the current folder.
        QVERIFY(m_workDir.isValid());
        m_previousDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_workDir.path()));
    }

    void cleanupTestCase()
    {
        // Leaves the temporary folder before m_workDir deletes it with this object; some platforms
        // refuse to remove a folder that is still current.
        QDir::setCurrent(m_previousDir);
        SpSingleton<PeersManager>::resetForTests();
    }

    // Plays both roles around one controller: the QML side that allocates and frees the ports, and
    // the media server that answers. Each stage uses values read back from the stage before it, so
    // the order of the blocks matters.
    void streamOverPunchedPortsReachesThePlayer()
    {
        NetworkRig rig;
        // The rig holds the router as a TestRouter, but the object is a PeersRouter. This line is
        // what makes the static_cast below valid, and it comes before start() so that the rig
        // never runs with another router.
        rig.router = QSharedPointer<TestRouter>(new PeersRouter);
        QVERIFY(rig.start());
        QVERIFY(rig.connectNow());
        FakeUdpResolver resolver;
        QVERIFY(resolver.listen());
        PeersController controller(static_cast<PeersRouter*>(rig.router.data()));
        // Both spies are attached before the first allocation, because a signal emitted earlier
        // would be missing from the counts.
        QSignalSpy established(&controller, &PeersManagerBaseController::connectionEstablishedSignal);
        QSignalSpy inited(&controller, &PeersManagerBaseController::peerInited);

        // The QML side: a stream key, the RTP peer, the RTCP peer on its port + 1.
        const QString streamKey = QUuid::createUuid().toString();
        // The resolver port goes in as text here, while ServerPeer passes it as a number, so the
        // two forms are both exercised.
        const QJsonObject resolverParams{{"udpResolverAddress", "127.0.0.1"},
                                         {"udpResolverPort", QString::number(resolver.port())},
                                         {"streamKey", streamKey}};
        // The lock spans both allocations because the second peer needs one exact port, the one
        // after the first peer's. With RTP on 50012, RTCP must get 50013, and no other allocation
        // under this lock may take it in between.
        controller.lockMutexPortAllocator();
        QJsonObject rtpParams = resolverParams;
        rtpParams.insert("portType", "rtp");
        const QString rtpId = controller.allocatePeer(rtpParams);
        QVERIFY(!rtpId.isEmpty());
        // No local port was asked for, so the chosen one is read back from the peer's description;
        // the RTCP request and the SDP file are both built from it.
        const int rtpPort = controller.peer(rtpId).value("yourLocalPort").toInt();
        QVERIFY(rtpPort > 0);
        QJsonObject rtcpParams = resolverParams;
        rtcpParams.insert("portType", "rtcp");
        rtcpParams.insert("yourLocalPort", rtpPort + 1);
        const QString rtcpId = controller.allocatePeer(rtcpParams);
        controller.unLockMutexPortAllocator();
        QVERIFY(!rtcpId.isEmpty());
        QCOMPARE(controller.peer(rtcpId).value("yourLocalPort").toInt(), rtpPort + 1);
        QCOMPARE(controller.peerByStreamKeyAndPortType(streamKey, "rtcp"), rtcpId);
        // Initialisation is reported through the event loop, so the count is polled instead of
        // being read once.
        QTRY_COMPARE(inited.count(), 2);

        // The number of keys is pinned: a field added to or taken from the description has to be
        // changed here too. The remote socket id is present but empty, and the allocation
        // parameters sit in a nested object. An id that was never allocated gives an empty object,
        // not an error.
        const QJsonObject description = controller.peer(rtpId);
        QCOMPARE(description.keys().size(), 12);
        QCOMPARE(description.value("remoteSocketId").toString(), QString());
        QCOMPARE(description.value("initParams").toObject().value("streamKey").toString(), streamKey);
        QVERIFY(controller.peer("{00000000-0000-0000-0000-000000000000}").isEmpty());

        // Resolved: the controller tells the media server each peer's addresses.
        controller.resolveGlobalAddress(rtpId);
        controller.resolveGlobalAddress(rtcpId);
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.messagesWithFn("peersManager_trOpenPortOnRemote").size(), 2,
                                  10000);
        // The two requests may arrive in either order, so they are filed by port type before they
        // are compared with the allocated peers.
        QMap<QString, QJsonObject> openByType;
        for (const QJsonObject& request : rig.server.messagesWithFn("peersManager_trOpenPortOnRemote"))
        {
            for (const QString& key : kOpenPortKeys)
                QVERIFY2(request.contains(key), qPrintable(key));
            // The request names the controller's own number as the receiver; the pushes below are
            // addressed with that same number.
            QCOMPARE(request.value("_receiver").toString(), controller.objectNumber());
            QCOMPARE(request.value("streamKey").toString(), streamKey);
            QCOMPARE(request.value("yourGlobalIp").toString(), QString("127.0.0.1"));
            QCOMPARE(request.value("yourLocalIp").toString(), QString("127.0.0.1"));
            // Nothing translates addresses on the loopback interface, so the port seen by the
            // resolver must be the port that was bound locally.
            QCOMPARE(request.value("yourGlobalPort").toInt(), request.value("yourLocalPort").toInt());
            openByType.insert(request.value("portType").toString(), request);
        }
        QCOMPARE(openByType.value("rtp").value("yourSocketId").toString(), rtpId);
        QCOMPARE(openByType.value("rtcp").value("yourLocalPort").toInt(), rtpPort + 1);

        // The media server's peers, and its pushes with their addresses.
        ServerPeer serverRtp, serverRtcp;
        QVERIFY(serverRtp.start(resolver.port(), streamKey, "rtp"));
        QVERIFY(serverRtcp.start(resolver.port(), streamKey, "rtcp"));
        // Each server peer is paired with the client request of its own port type; a swap would
        // aim RTP at the RTCP port. Both ends need the other's address before packets can meet, so
        // the server peer gets the client's four values first and the client then gets the
        // server's by message.
        for (const auto& pair : {qMakePair(&serverRtp, openByType.value("rtp")),
                                 qMakePair(&serverRtcp, openByType.value("rtcp"))})
        {
            PeerBase* server = pair.first->peer.data();
            const QJsonObject& client = pair.second;
            server->setRemoteGlobalIp(QHostAddress(client.value("yourGlobalIp").toString()));
            server->setRemoteGlobalPort(quint16(client.value("yourGlobalPort").toInt()));
            server->setRemoteLocalIp(QHostAddress(client.value("yourLocalIp").toString()));
            server->setRemoteLocalPort(quint16(client.value("yourLocalPort").toInt()));
            emit server->startHolePunchingSignal();
            rig.server.send({{"FN", "peersManager_srSocketIsDescovered"},
                             {"_receiver", controller.objectNumber()},
                             {"yourSocketId", client.value("yourSocketId")},
                             {"remoteGlobalIp", "::ffff:" + server->yourGlobalIp().toString()},
                             {"remoteGlobalPort", server->yourGlobalPort()},
                             {"remoteLocalIp", server->yourLocalIp().toString()},
                             {"remoteLocalPort", server->yourLocalPort()}});
        }
        QTRY_COMPARE_WITH_TIMEOUT(established.count(), 2, 15000);
        // Two reports for the same port type would also satisfy the count above; the set shows
        // that one came for each type.
        QSet<QString> connectedTypes;
        for (const QList<QVariant>& report : established)
        {
            const QJsonObject params = report.at(0).toJsonObject();
            QCOMPARE(params.value("streamKey").toString(), streamKey);
            connectedTypes.insert(params.value("portType").toString());
        }
        QCOMPARE(connectedTypes, (QSet<QString>{"rtp", "rtcp"}));
        // Shows that the pushed address ended up in the stored peer that the id names.
        QCOMPARE(controller.peer(rtpId).value("remoteLocalPort").toInt(),
                 int(serverRtp.peer->yourLocalPort()));

        // The QML side frees both ports for the player and writes its SDP file.
        serverRtp.peer.reset();
        serverRtcp.peer.reset();
        // The player binds rtpPort and the next port itself, so the client's sockets must be
        // closed first. After that the lookup by key and type gives an empty string.
        controller.deallocatePeer(rtpId);
        controller.deallocatePeer(rtcpId);
        QCOMPARE(controller.peerByStreamKeyAndPortType(streamKey, "rtp"), QString());
        const QString sdp = controller.createFfmpegReceiverSDPFile(
            {{"streamKey", streamKey}, {"ip", "::ffff:127.0.0.1"}, {"rtpPort", rtpPort}});
        QCOMPARE(sdp, QDir::current().absoluteFilePath("sdpReceiver/" + streamKey + ".sdp"));

        // The port exchange and the file's path are already checked by now, so a machine without
        // ffmpeg skips nothing but the playing.
        if (ffmpeg().isEmpty())
            QSKIP("ffmpeg is not installed");
        QProcess player;
        player.setProcessChannelMode(QProcess::MergedChannels);
        // ffmpeg opens the network protocols named by an SDP file only when they are whitelisted.
        // After ten frames the player ends by itself, and its exit code becomes the verdict.
        player.start(ffmpeg(), {"-hide_banner", "-nostdin", "-protocol_whitelist", "file,udp,rtp", "-i", sdp,
                                "-frames:v", "10", "-f", "null", "-"});
        QVERIFY(player.waitForStarted(10000));
        // UDP does not resend, so packets sent before the bind would be lost, including the stream
        // headers.
        QVERIFY(waitUdpBound(quint16(rtpPort))); // the player binds its ports
        QProcess sender;
        sender.setProcessChannelMode(QProcess::MergedChannels);
        // The SDP file carries no H.264 parameter sets, so the stream has to repeat them at its
        // key frames. A key frame every 10 frames at 25 frames per second lets the player start
        // within about 0.4 seconds. The -re option keeps real-time pace, and -t ends the sender
        // after 30 seconds.
        sender.start(ffmpeg(), {"-hide_banner",
                                "-nostdin",
                                "-re",
                                "-f",
                                "lavfi",
                                "-i",
                                "testsrc=size=320x240:rate=25",
                                "-t",
                                "30",
                                "-c:v",
                                "libx264",
                                "-preset",
                                "ultrafast",
                                "-tune",
                                "zerolatency",
                                "-x264-params",
                                "repeat-headers=1",
                                "-g",
                                "10",
                                "-f",
                                "rtp",
                                QString("rtp://127.0.0.1:%1").arg(rtpPort)});
        QVERIFY(sender.waitForStarted(10000));
        // The outcome is stored and the sender stopped before any check, since a failing QVERIFY
        // returns at once and would skip the shutdown.
        const bool finished = player.waitForFinished(60000);
        sender.kill();
        sender.waitForFinished(10000);
        const QString output = QString::fromUtf8(player.readAll());
        if (!finished)
        {
            player.kill();
            player.waitForFinished(10000);
        }
        QVERIFY2(finished && player.exitCode() == 0, qPrintable(output.right(2000)));
        QVERIFY2(output.contains("Video: h264"), qPrintable(output.right(2000)));
        // Accepts counts from 10 to 99: "frame=   10" matches, while "frame=    9" and "frame=
        // 100" do not.
        QVERIFY2(QRegularExpression("frame=\\s*(10|[1-9][0-9])\\b").match(output).hasMatch(),
                 qPrintable(output.right(2000)));
    }

    void receiverSdpFile_data()
    {
        QTest::addColumn<QString>("streamKey");
        QTest::addColumn<QJsonValue>("ip");
        QTest::addColumn<QJsonValue>("rtpPort");
        QTest::addColumn<QString>("firstLines"); // "" when no file may be written

        // This form of the key has braces and the second row uses one without them; both are
        // accepted as file names.
        const QString key = QUuid::createUuid().toString();
        QTest::newRow("mapped address") << key << QJsonValue("::ffff:192.168.0.10") << QJsonValue(50012)
                                        << "c=IN IP4 192.168.0.10\nm=video 50012 RTP/AVP 96\n";
        QTest::newRow("mapped address, upper case, port as text")
            << QUuid::createUuid().toString(QUuid::WithoutBraces) << QJsonValue("::FFFF:10.0.0.7")
            << QJsonValue("6000") << "c=IN IP4 10.0.0.7\nm=video 6000 RTP/AVP 96\n";
        // From here on each row spoils a single field and keeps the other two valid, so a refusal
        // can be traced to that field.
        QTest::newRow("key is a path") << "../../outside" << QJsonValue("10.0.0.1") << QJsonValue(5000) << "";
        // A search for a UUID inside the text would accept this key; the whole text has to be one.
        QTest::newRow("key with a UUID inside")
            << "x" + key << QJsonValue("10.0.0.1") << QJsonValue(5000) << "";
        // The address is copied into a line-based format, where a line break would add an
        // attribute of the caller's choice.
        QTest::newRow("address with a line")
            << key << QJsonValue("10.0.0.1\na=evil") << QJsonValue(5000) << "";
        QTest::newRow("IPv6 address") << key << QJsonValue("fe80::1") << QJsonValue(5000) << "";
        QTest::newRow("host name") << key << QJsonValue("example.com") << QJsonValue(5000) << "";
        // Port 0 and the next row's 65536 lie just outside the valid range of 1 to 65535.
        QTest::newRow("port 0") << key << QJsonValue("10.0.0.1") << QJsonValue(0) << "";
        QTest::newRow("port 65536") << key << QJsonValue("10.0.0.1") << QJsonValue(65536) << "";
        // The text begins with a good number, but the whole of it must be one.
        QTest::newRow("port text with words") << key << QJsonValue("10.0.0.1") << QJsonValue("5000 x") << "";
        QTest::newRow("fractional port") << key << QJsonValue("10.0.0.1") << QJsonValue(5000.5) << "";
    }

    void receiverSdpFile()
    {
        QFETCH(QString, streamKey);
        QFETCH(QJsonValue, ip);
        QFETCH(QJsonValue, rtpPort);
        QFETCH(QString, firstLines);
        LogCapture log;
        PeersManagerBaseController controller;
        // Files of earlier rows are removed first; otherwise an empty listing could not show that
        // a refused call wrote nothing.
        QDir(controller.sdpReceiverDirAbsPath()).removeRecursively();
        const QString path = controller.createFfmpegReceiverSDPFile(
            {{"streamKey", streamKey}, {"ip", ip}, {"rtpPort", rtpPort}});
        if (firstLines.isEmpty())
        {
            QCOMPARE(path, QString());
            // A missing folder lists as empty too, so this holds whether or not the call created
            // the folder.
            QVERIFY(QDir(controller.sdpReceiverDirAbsPath()).entryList(QDir::Files).isEmpty());
            QCOMPARE(log.linesContaining("exception").size(), 1);
            return;
        }
        QCOMPARE(path, QDir::currentPath() + "/sdpReceiver/" + streamKey + ".sdp");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Only the first two lines depend on the row; the two attribute lines are the same for
        // each stream.
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 firstLines + "a=rtpmap:96 H264/90000\na=fmtp:96 packetization-mode=1\n");
        // Closed so that the second call can rewrite the file and the same QFile can be opened
        // again from its start.
        file.close();
        // Written again with a shorter address: nothing of the former text stays.
        QCOMPARE(controller.createFfmpegReceiverSDPFile(
                     {{"streamKey", streamKey}, {"ip", "1.2.3.4"}, {"rtpPort", 9}}),
                 path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QString("c=IN IP4 1.2.3.4\nm=video 9 RTP/AVP 96\na=rtpmap:96 H264/90000\n"
                         "a=fmtp:96 packetization-mode=1\n"));
    }

    // A plain file at the folder's path makes its creation fail even for a user whom file
    // permissions would not stop.
    void unwritableFolderGivesEmptyPath()
    {
        LogCapture log;
        PeersManagerBaseController controller;
        const QString folder = controller.sdpReceiverDirAbsPath();
        QDir(folder).removeRecursively();
        QFile blocker(folder); // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = controller.createFfmpegReceiverSDPFile(
            {{"streamKey", QUuid::createUuid().toString()}, {"ip", "10.0.0.1"}, {"rtpPort", 5000}});
        QCOMPARE(path, QString());
        QCOMPARE(log.linesContaining("cannot create the folder").size(), 1);
        // The other tests use the same path, and removing a folder recursively would not clear a
        // plain file out of their way.
        QFile::remove(folder);
    }

    // The log is never cleared, so the expected counts are running totals: one after the request,
    // two after the push, five after the three calls that follow.
    void unknownPeersAreReported()
    {
        NetworkRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.connectNow());
        LogCapture log;
        PeersManagerBaseController controller;
        const QString unknown = QUuid::createUuid().toString();
        const QString absent = QString("Socket with socketId='%1' is absent in peer storage!").arg(unknown);

        controller.trOpenPortOnRemote({{"yourSocketId", unknown}});
        QCOMPARE(log.linesContaining(absent).size(), 1);
        // The push for a peer that is gone: nothing changes, the same line, and
        // the base's answer (not handled) is kept.
        auto push = std::make_shared<VexoCore::DTO>(VexoCore::DTO{
            {"yourSocketId", unknown}, {"remoteGlobalIp", "127.0.0.1"}, {"remoteGlobalPort", 5}});
        QCOMPARE(controller.processMessage("srSocketIsDescovered", push), false);
        QCOMPARE(log.linesContaining(absent).size(), 2);
        controller.disconnectFromHost(unknown, {});
        controller.resolveGlobalAddress(unknown);
        controller.startHolePunching(unknown);
        QCOMPARE(log.linesContaining(absent).size(), 5);
        // Comes after the last count, so the test does not settle whether freeing an unknown peer
        // logs a line.
        controller.deallocatePeer(unknown);
        QCOMPARE(controller.peerByStreamKeyAndPortType(unknown, "rtp"), QString());

        // A message sent on the same road afterwards: by its arrival, anything
        // the calls above sent has arrived too.
        emit rig.network->sendMessageSignal(
            VexoCore::DTO::makeShared(VexoCore::DTO{{"FN", "device_trGetList"}, {"_receiver", "marker"}}),
            false, false);
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.messagesWithFn("device_trGetList").size(), 1, 15000);
        QCOMPARE(rig.server.messagesWithFn("peersManager_trOpenPortOnRemote").size(), 0);
    }

    // Runs without the network rig, as a peer can be allocated and released with no server
    // connection.
    void releaseFromHost()
    {
        FakeUdpResolver resolver;
        QVERIFY(resolver.listen());
        PeersManagerBaseController controller;
        QSignalSpy released(&controller, &PeersManagerBaseController::releasedFromHost);
        const QString id = controller.allocatePeer({{"udpResolverAddress", "127.0.0.1"},
                                                    {"udpResolverPort", resolver.port()},
                                                    {"streamKey", QUuid::createUuid().toString()},
                                                    {"portType", "rtp"}});
        QVERIFY(!id.isEmpty());
        // The second argument comes back in the signal with the socket id added, which lets the
        // caller recognise its own request.
        controller.disconnectFromHost(id, {{"reason", "player"}});
        QTRY_COMPARE(released.count(), 1);
        const QJsonObject params = released.at(0).at(0).toJsonObject();
        QCOMPARE(params.value("reason").toString(), QString("player"));
        QCOMPARE(params.value("socketId").toString(), id);
        controller.deallocatePeer(id);
        // Release from the host and deallocation are separate steps; only after the second is the
        // id unknown.
        QVERIFY(controller.peer(id).isEmpty());
    }
};

VEXO_QML_TEST_MAIN(TestPeersController)
#include "tst_peersController.moc"
