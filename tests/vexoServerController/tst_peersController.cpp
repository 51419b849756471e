/*
 * Drives the server's "peersManager" controller in-process with requests like a remote client's,
 * and checks the peers it makes, its answers and the pushes that follow. Requests enter through
 * run(), the controller works on the PeersManager singleton, and what it sends lands in a
 * RelayRecorder that the tests search by function name. The client side is a second PeersManager
 * whose peers resolve at the same fake resolver and punch over loopback. The slots share these
 * objects and depend on their order: the RTCP test needs the "cam1" peers left by the first test,
 * and the missing-manager test resets the singleton, so it comes last.
 */
#include "FakeUdpResolver.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/p2p/PeersManager.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoDMS/Bootstrap.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/controller/RelayClientInterface.h"
#include "vexoServerController/controller/baseControllers/peer/PeersManagerController.h"
#include "vexoServerController/threads/tcpServer/VexoGlobalTableConnectionBase.h"

#include <QTemporaryDir>
#include <QtTest>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

using ServerController::ControllerBase;
using VexoCore::DTO;
using VexoCore::SharedPointerEx;

namespace
{
// Stands in for the relay link: records what the controller hands it, from
// any thread.
class RelayRecorder : public ServerController::RelayClientInterface
{
public:
    struct Sent
    {
        // Copied out of the shared pointer on arrival, so the record does not depend on the sender
        // keeping its object.
        DTO message;
        bool wrap;
        // Tells whether a push went to the sender of this request or to the older relay peer that
        // the connection table names.
        QVariant remoteSign;
    };
    void setIsP2P(const bool&) override {}
    // Keeps arrival order, which lets sent().last() stand for the newest message. The dto is
    // dereferenced without a check, so it must not be null.
    void sendMessageSignal(SpDto dto, bool, bool isWrapMessageForP2P, QVariant remoteSign) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.append({*dto, isWrapMessageForP2P, remoteSign});
    }
    // Returns a copy made under the lock, so a caller can walk the list while another thread
    // appends to it.
    QList<Sent> sent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    // Filters a snapshot from sent(), which takes the lock itself. The mutex is not recursive, so
    // it must not be held when this is called. Matches stay in arrival order, and last() on the
    // result is the newest one, provided the list is not empty.
    QList<DTO> withFn(const QString& fn)
    {
        QList<DTO> result;
        for (const Sent& s : sent())
        {
            if (s.message.value("FN").toString() == fn)
                result.append(s.message);
        }
        return result;
    }

private:
    // Guards m_sent, which the controller's threads write while the test thread polls it.
    std::mutex m_mutex;
    QList<Sent> m_sent;
};

const QString Requester = "remoteUser";
// Differs from the "older-relay-sign" that initTestCase() stores for the same user, so a push
// addressed from the table shows up as a mismatch.
const QString RequesterRelaySign = "client-relay-sign";
} // namespace

class TestPeersController : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // One resolver serves both sides: its port goes into the settings for the server's peers and
    // into the allocatePeer() arguments for the client's.
    FakeUdpResolver m_resolver;
    SharedPointerEx<RelayRecorder> m_relay;
    std::unique_ptr<PeersManager> m_clientPeers; // the remote client's own registry

    // Looked up at each call instead of being stored, because missingManagerAnswersCodeOne()
    // resets the singleton and a kept pointer would then be stale.
    PeersManager* serverPeers() { return SpSingleton<PeersManager>::instance(); }

    // The request as the client's peer controller sends it, for its resolved peer.
    DTO request(const QString& streamKey, const QString& portType,
                const SharedPointerEx<PeerBase>& clientPeer)
    {
        // The "your..." fields are the client's own endpoints, which the server's peer has to
        // punch towards, so the client peer must be resolved before this reads them. The
        // "_receiver" value has to come back in the answer and stay out of the later push.
        return DTO{{"FN", "peersManager_trOpenPortOnRemote"},
                   {"_receiver", "7"},
                   {"streamKey", streamKey},
                   {"portType", portType},
                   {"yourSocketId", QString::fromStdString(clientPeer->socketId())},
                   {"yourGlobalIp", clientPeer->yourGlobalIp().toString()},
                   {"yourGlobalPort", int(clientPeer->yourGlobalPort())},
                   {"yourLocalIp", clientPeer->yourLocalIp().toString()},
                   {"yourLocalPort", int(clientPeer->yourLocalPort())}};
    }

    // Allocates a peer in the client's registry, starts resolving by signal and waits up to 10
    // seconds for the address. If the wait fails, the failure is recorded but the peer is still
    // returned.
    SharedPointerEx<PeerBase> resolvedClientPeer(const QString& streamKey, const QString& portType)
    {
        const std::string id = m_clientPeers->allocatePeer(QJsonObject{{"udpResolverAddress", "127.0.0.1"},
                                                                       {"udpResolverPort", m_resolver.port()},
                                                                       {"streamKey", streamKey},
                                                                       {"portType", portType}});
        SharedPointerEx<PeerBase> peer = m_clientPeers->peer(id);
        emit peer->resolveGlobalAddressSignal();
        // On failure the QTRY macro leaves its function with a plain return, which does not
        // compile where a value must be returned. The lambda gives it a void function to leave.
        [&]
        {
            QTRY_COMPARE_WITH_TIMEOUT(peer->socketConnectionMode(), SocketConnectionMode::GlobalAddressKnown,
                                      10000);
        }();
        return peer;
    }

    // Runs one relayed request as the relay link's handler does, in this thread.
    void run(const DTO& request, const QString& sign = Requester)
    {
        auto controller =
            ServerController::ControllerFactory::createInstance("peersManager", request, nullptr);
        // Both identities are set before the action runs, since the sign decides whose peers are
        // counted and the relay sender decides where the push goes.
        controller->setSign(sign);
        // For "capUser" this gives "capUser-relay", again unlike the "capUser-older-relay" in the
        // table.
        controller->setRelaySender(sign == Requester ? RequesterRelaySign : sign + "-relay");
        // The action name goes in without the "peersManager_" prefix that the request's "FN"
        // carries.
        QVERIFY(controller->execAction("trOpenPortOnRemote"));
    }

    // A request that only makes the stream's peers (no port type to configure),
    // and its answer.
    DTO openStream(const QString& streamKey, const QString& sign)
    {
        run(DTO{{"FN", "peersManager_trOpenPortOnRemote"}, {"streamKey", streamKey}, {"portType", "none"}},
            sign);
        // The record spans the whole test run, so the newest answer belongs to this request as
        // long as the controller answers before run() returns.
        const QList<DTO> answers = m_relay->withFn("peersManager_saOpenPortOnRemote");
        return answers.isEmpty() ? DTO() : answers.last();
    }

    // Port types without a peer are skipped, so a stream that has already lost one or both of its
    // peers can be passed too.
    void releaseStream(const QString& streamKey)
    {
        for (const char* type : {"rtp", "rtcp"})
        {
            // The registry deallocates by socket id, so the peer has to be looked up by stream and
            // type first.
            const SharedPointerEx<PeerBase> p = serverPeers()->peerByStreamKeyAndPortType(streamKey, type);
            if (!p.isNull())
                serverPeers()->deallocatePeer(QString::fromStdString(p->socketId()));
        }
    }

    // True while at least one peer of the pair is registered. Its negation therefore states that
    // both are gone, which is what the lifetime and refusal tests need.
    bool streamHasPeers(const QString& streamKey)
    {
        return !serverPeers()->peerByStreamKeyAndPortType(streamKey, "rtp").isNull() ||
               !serverPeers()->peerByStreamKeyAndPortType(streamKey, "rtcp").isNull();
    }

    SharedPointerEx<VexoGlobalTableConnectionBase> m_table;

private slots:
    void initTestCase()
    {
        // Qt can carry SpDto through a queued signal between threads only when the type is
        // registered.
        qRegisterMetaType<SpDto>("SpDto");
        QVERIFY(m_dir.isValid());
        QVERIFY(m_resolver.listen());
        // The first call fixes the file and format of the singleton; the later calls without
        // arguments get that same instance. It has to come before the peers manager is set up,
        // which works with these settings.
        SpSingleton<VexoCore::SettingsSimple>::instance(m_dir.filePath("corvane.conf"), QSettings::IniFormat);
        auto* settings = SpSingleton<VexoCore::SettingsSimple>::instance();
        settings->setValue("p2pServer/ip", "127.0.0.1");
        settings->setValue("p2pServer/udpResolverPort", QString::number(m_resolver.port()));

        // The media server's own step: punched server peers are released.
        Corvane::Bootstrap::initPeersManager();

        SharedPointerEx<VexoGlobalTableConnectionBase> table(new VexoGlobalTableConnectionBase);
        // The table still names the relay peer of an older request of the
        // requester: the answers and the later push follow this request's sender.
        for (const QString& sign : {Requester, QString("capUser"), QString("otherUser")})
        {
            ConnectionTableEntry entry;
            entry.sign = sign;
            entry.remoteSign = sign == Requester ? QString("older-relay-sign") : sign + "-older-relay";
            entry.relayed = true;
            table->setConnection(entry);
        }
        ControllerBase::setSpVexoGlobalTableConnections(table);
        m_table = table;
        m_relay = SharedPointerEx<RelayRecorder>(new RelayRecorder);
        ControllerBase::setSpClientNetwork(m_relay);
        // The name must match the one that run() passes to createInstance().
        ServerController::ControllerFactory::registerFactory(
            "peersManager", new ServerController::PeersManagerController::Factory);
        // A registry apart from the singleton lets the client's and the server's peers for the
        // same stream key and port type exist side by side in one process.
        m_clientPeers = std::make_unique<PeersManager>();
    }

    void cleanupTestCase()
    {
        m_clientPeers.reset();
        // After a full run the last test has already reset the manager, so this call then meets no
        // instance. It still matters when only some of the tests were selected.
        SpSingleton<PeersManager>::resetForTests();
        ControllerBase::resetStatics();
        // The settings go last, after the objects that were set up with them.
        SpSingleton<VexoCore::SettingsSimple>::resetForTests();
    }

    void firstRequestOpensBothPortsAndPunches()
    {
        const SharedPointerEx<PeerBase> client = resolvedClientPeer("cam1", "rtp");
        run(request("cam1", "rtp", client));

        // Both server peers exist, RTCP on the RTP port + 1; the answer is there at once.
        const SharedPointerEx<PeerBase> rtp = serverPeers()->peerByStreamKeyAndPortType("cam1", "rtp");
        const SharedPointerEx<PeerBase> rtcp = serverPeers()->peerByStreamKeyAndPortType("cam1", "rtcp");
        QVERIFY(!rtp.isNull() && !rtcp.isNull());
        // RTP convention: an even port for RTP and the next odd one for RTCP, for example 40000
        // and 40001.
        QCOMPARE(rtp->yourLocalPort() % 2, 0);
        QCOMPARE(int(rtcp->yourLocalPort()), rtp->yourLocalPort() + 1);
        QCOMPARE(rtp->holePunchingLimitMs(),
                 ServerController::PeersManagerBaseController::HolePunchingLimitMs);
        // A remote socket id marks a server peer as pointed at the client. The request named
        // "rtp", so the RTCP partner is made but stays without one.
        QCOMPARE(rtp->remoteSocketId(), client->socketId());
        QVERIFY(rtcp->remoteSocketId().empty());
        const QList<DTO> answers = m_relay->withFn("peersManager_saOpenPortOnRemote");
        // An exact count works here because no earlier test has sent a request. Later tests use
        // last() or compare with a count taken beforehand.
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first().value("RES").toBool(), true);
        QCOMPARE(answers.first().value("_receiver").toString(), QString("7"));

        // The push comes when the server's RTP peer knows its address, after the answer.
        QTRY_COMPARE_WITH_TIMEOUT(m_relay->withFn("peersManager_srSocketIsDescovered").size(), 1, 10000);
        const QList<RelayRecorder::Sent> sent = m_relay->sent();
        // The push being last, after the answer found above, proves their order.
        QCOMPARE(sent.last().message.value("FN").toString(), QString("peersManager_srSocketIsDescovered"));
        QCOMPARE(sent.last().remoteSign.toString(), RequesterRelaySign);
        QVERIFY(sent.last().wrap);
        const DTO push = sent.last().message;
        QCOMPARE(push.value("RES").toBool(), true);
        // The push is worded from the client's side: "your" means the client's socket and "remote"
        // the server's.
        QCOMPARE(push.value("yourSocketId").toString(), QString::fromStdString(client->socketId()));
        QCOMPARE(push.value("remoteLocalPort").toInt(), int(rtp->yourLocalPort()));
        // Loopback has no port mapping, so the port that the resolver sees is the server peer's
        // local port.
        QCOMPARE(push.value("remoteGlobalPort").toInt(), int(rtp->yourLocalPort()));
        QCOMPARE(push.value("remoteGlobalIp").toString(), QString("127.0.0.1"));
        QCOMPARE(push.value("remoteLocalIp").toString(), QString("127.0.0.1"));
        QCOMPARE(push.value("requestParams").toObject(), QJsonObject());
        QVERIFY(!push.contains("_receiver"));

        // The client's peer punches towards the pushed addresses; both connect.
        QSignalSpy clientConnected(client.data(), &PeerBase::connectionEstablishedSignal);
        client->setRemoteGlobalIp(QHostAddress(push.value("remoteGlobalIp").toString()));
        client->setRemoteGlobalPort(quint16(push.value("remoteGlobalPort").toInt()));
        client->setRemoteLocalIp(QHostAddress(push.value("remoteLocalIp").toString()));
        client->setRemoteLocalPort(quint16(push.value("remoteLocalPort").toInt()));
        QPointer<PeerBase> serverRtp(rtp.data());
        // The remote endpoints must be set before this signal starts the punching. The spy is
        // already listening, so a connection made at once is counted as well.
        emit client->startHolePunchingSignal();
        QTRY_COMPARE_WITH_TIMEOUT(clientConnected.count(), 1, 15000);
        QCOMPARE(client->socketConnectionMode(), SocketConnectionMode::Connected);
        // Leaving the registry is the effect of the release step installed by initPeersManager().
        // The local rtp pointer keeps the object alive, so its final mode can still be read
        // afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(serverPeers()->peerByStreamKeyAndPortType("cam1", "rtp").isNull(), 15000);
        QCOMPARE(rtp->socketConnectionMode(), SocketConnectionMode::Connected);
    }

    void laterRequestConfiguresTheExistingRtcpPeer()
    {
        const SharedPointerEx<PeerBase> client = resolvedClientPeer("cam1", "rtcp");
        const int before = serverPeers()->peersCount();
        // Pushes of the first test are still in the record, so only the growth from here counts.
        const int pushes = m_relay->withFn("peersManager_srSocketIsDescovered").size();
        // The RTP peer of cam1 was released after punching: a new one is made, unconfigured.
        run(request("cam1", "rtcp", client));
        // The RTCP peer from the first test is still registered and is reused. Only the missing
        // RTP peer is added; a whole new pair would raise the count by two.
        QCOMPARE(serverPeers()->peersCount(), before + 1);
        const SharedPointerEx<PeerBase> rtcp = serverPeers()->peerByStreamKeyAndPortType("cam1", "rtcp");
        QCOMPARE(rtcp->remoteSocketId(), client->socketId());
        QVERIFY(serverPeers()->peerByStreamKeyAndPortType("cam1", "rtp")->remoteSocketId().empty());
        QTRY_COMPARE_WITH_TIMEOUT(m_relay->withFn("peersManager_srSocketIsDescovered").size(), pushes + 1,
                                  10000);
        QCOMPARE(m_relay->withFn("peersManager_srSocketIsDescovered").last().value("yourSocketId").toString(),
                 QString::fromStdString(client->socketId()));
    }

    void otherPortTypeMakesPeersButNoPush()
    {
        const SharedPointerEx<PeerBase> client = resolvedClientPeer("cam2", "rtp");
        const int pushes = m_relay->withFn("peersManager_srSocketIsDescovered").size();
        // The request carries the complete addresses of a resolved client, so the port type
        // "video" is what keeps the new peers unconfigured.
        run(request("cam2", "video", client));
        QVERIFY(!serverPeers()->peerByStreamKeyAndPortType("cam2", "rtp").isNull());
        QVERIFY(!serverPeers()->peerByStreamKeyAndPortType("cam2", "rtcp").isNull());
        QCOMPARE(m_relay->withFn("peersManager_saOpenPortOnRemote").last().value("RES").toBool(), true);
        // The push follows only a peer that the request pointed at the client
        // (before the answer left): neither was, so none can come.
        for (const char* type : {"rtp", "rtcp"})
            QVERIFY2(serverPeers()->peerByStreamKeyAndPortType("cam2", type)->remoteSocketId().empty(), type);
        QCOMPARE(m_relay->withFn("peersManager_srSocketIsDescovered").size(), pushes);
    }

    // Server peers that nothing releases otherwise go when their lifetime,
    // counted from their allocation, runs out.
    void serverPeersAreReleasedWithinTheirLifetime_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("never configured (RTCP of an rtp request)") << "unconfigured";
        QTest::newRow("resolver never answers") << "silent resolver";
        QTest::newRow("made by a late rtcp request") << "late rtcp";
    }
    void serverPeersAreReleasedWithinTheirLifetime()
    {
        QFETCH(QString, kind);
        using ServerController::PeersManagerBaseController;
        // Milliseconds, short enough to wait for. The setting is static and is put in place before
        // the server peers are made, which take it as their limit.
        const qint64 lifetime = 1500;
        PeersManagerBaseController::setPeerLifetimeMs(lifetime);
        // A stream key per row, such as "life-late rtcp", keeps peers of one row from being taken
        // for those of another.
        const QString stream = "life-" + kind;
        // The client has to resolve while the resolver still answers; the "silent resolver" row
        // mutes it only afterwards.
        const SharedPointerEx<PeerBase> client = resolvedClientPeer(stream, "rtp");
        SharedPointerEx<PeerBase> watched;
        if (kind == "unconfigured")
        {
            run(request(stream, "rtp", client));
            watched = serverPeers()->peerByStreamKeyAndPortType(stream, "rtcp");
        }
        else if (kind == "silent resolver")
        {
            m_resolver.setSilent(true);
            // Read after the client's own query, so that one is not mistaken for the server
            // peer's.
            const int asked = m_resolver.requestCount();
            run(request(stream, "rtp", client));
            watched = serverPeers()->peerByStreamKeyAndPortType(stream, "rtp");
            // The peer asked the resolver and waits for the answer that never comes.
            QTRY_VERIFY_WITH_TIMEOUT(m_resolver.requestCount() > asked, 15000);
            QCOMPARE(watched->socketConnectionMode(), SocketConnectionMode::Resolving);
        }
        else
        {
            run(request(stream, "rtp", client));
            // As after a punched path: the RTP peer is gone, then "rtcp" comes.
            serverPeers()->deallocatePeer(
                QString::fromStdString(serverPeers()->peerByStreamKeyAndPortType(stream, "rtp")->socketId()));
            // The RTCP peer still exists and gets configured, while the RTP peer is made anew just
            // to complete the pair. That new peer has no remote side, so nothing but its lifetime
            // can end it.
            run(request(stream, "rtcp", client));
            watched = serverPeers()->peerByStreamKeyAndPortType(stream, "rtp");
            QVERIFY(watched->remoteSocketId().empty());
        }
        QVERIFY(!watched.isNull());
        QCOMPARE(watched->lifetimeLimitMs(), lifetime);
        // A QPointer observes without owning and turns null when the object is destroyed. The
        // test's own reference is dropped next, since it would keep the peer alive past its
        // release.
        QPointer<PeerBase> gone(watched.data());
        watched.reset();
        // Waits up to 1500 + 10000 = 11500 ms for both peers of the stream to leave the registry,
        // not just the watched one.
        QTRY_VERIFY_WITH_TIMEOUT(!streamHasPeers(stream), lifetime + 10000);
        QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), 10000); // destroyed, its port closed
        // The resolver's silence and the static lifetime are shared with the tests that follow, so
        // both are put back.
        m_resolver.setSilent(false);
        PeersManagerBaseController::setPeerLifetimeMs(PeersManagerBaseController::PeerLifetimeMs);
    }

    // One sign holds at most MaxPeerPairsPerSign pairs; the next request that
    // would make peers is refused with code 1, while others go on.
    void peerPairsPerSignAreBounded()
    {
        using ServerController::PeersManagerBaseController;
        const int max = PeersManagerBaseController::MaxPeerPairsPerSign;
        QStringList streams;
        for (int i = 0; i < max; ++i)
        {
            streams << QString("cap%1").arg(i);
            // One call makes the RTP and the RTCP peer of a new stream, which counts as one pair
            // for the sign.
            const DTO opened = openStream(streams.last(), "capUser");
            QVERIFY2(opened.value("RES").toBool(), opened.data().constData());
        }
        const DTO refused = openStream("cap-over", "capUser");
        QCOMPARE(refused.value("RES").toBool(), false);
        QCOMPARE(refused.value("ERRCODE").toInt(), 1);
        // The number is written out in this text, so a change of MaxPeerPairsPerSign has to be
        // repeated here.
        QVERIFY2(
            refused.value("exception_description").toString().contains("already holds 16 pairs of peers"),
            qPrintable(refused.value("exception_description").toString()));
        // The refusal has to come before anything is allocated, or half a pair would stay behind.
        QVERIFY(!streamHasPeers("cap-over"));

        // Others are served; a stream the sign already has needs no new pair.
        QCOMPARE(openStream("other0", "otherUser").value("RES").toBool(), true);
        // The first stream still has both peers, so this request adds none and passes although the
        // sign is at its limit.
        QCOMPARE(openStream(streams.first(), "capUser").value("RES").toBool(), true);

        // Once one of its pairs is gone, the sign may make another.
        releaseStream(streams.first());
        // The release takes the sign from 16 pairs to 15, so the stream refused before now fits.
        QCOMPARE(openStream("cap-over", "capUser").value("RES").toBool(), true);
        for (const QString& stream : streams + QStringList{"cap-over", "other0"})
            releaseStream(stream);
    }

    // An allocation that fails (no descriptor left for the socket) is
    // answered at once with code 1, and the next request is served.
    void failedAllocationIsAnsweredAndOthersGoOn()
    {
        struct rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        // POSIX dup() returns the lowest free descriptor number, which shows where the next open
        // would land. It is closed at once to free that number again.
        const int lowest = ::dup(0);
        QVERIFY(lowest >= 0);
        ::close(lowest);
        // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
        // without privileges.
        struct rlimit tight = saved;
        // The limit is one above the highest number that may be opened. With lowest = 20 it
        // becomes 21: descriptor 20 can still be had, 21 cannot, so a pair of sockets cannot be
        // completed.
        tight.rlim_cur = rlim_t(lowest + 1);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
        const DTO failed = openStream("no-fd", "otherUser");
        // Restored before the answer is checked, because a failing check leaves the function and
        // the process would keep the tight limit.
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);
        QCOMPARE(failed.value("RES").toBool(), false);
        QCOMPARE(failed.value("ERRCODE").toInt(), 1);
        QVERIFY(!streamHasPeers("no-fd"));
        QCOMPARE(openStream("after-no-fd", "otherUser").value("RES").toBool(), true);
        releaseStream("after-no-fd");
    }

    void missingManagerAnswersCodeOne()
    {
        // From here on the controller finds no manager. The client peer below is unaffected, as it
        // comes from the client's own registry.
        SpSingleton<PeersManager>::resetForTests();
        const SharedPointerEx<PeerBase> client = resolvedClientPeer("cam3", "rtp");
        run(request("cam3", "rtp", client));
        const DTO answer = m_relay->withFn("peersManager_saOpenPortOnRemote").last();
        QCOMPARE(answer.value("RES").toBool(), false);
        QCOMPARE(answer.value("ERRCODE").toInt(), 1);
        QVERIFY(answer.value("exception_description").toString().contains("Pointer is null!"));
        // A failed request gets its own fields back under "requestParams", so the stream it was
        // about can be told from the answer.
        QCOMPARE(answer.value("requestParams").toObject().value("streamKey").toString(), QString("cam3"));
    }
};

QTEST_GUILESS_MAIN(TestPeersController)
#include "tst_peersController.moc"
