/*
 * Runs PeersManager and its peers over real UDP sockets on the loopback address, with
 * FakeUdpResolver answering the peers' address requests. A peer is allocated from a JSON object
 * and has its port when allocatePeer returns; it then learns its global address, is given the
 * addresses of the other side and starts punching, in that order. Peers work on threads of their
 * own, so the tests give orders by emitting the peer's signals and follow the outcome with signal
 * spies and timed waits. Set-up that fails shows as an exception from allocatePeer, with nothing
 * left in the registry.
 */
#include "FakeUdpResolver.h"
#include "FreePort.h"
#include "vexoCore/p2p/PeersManager.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QtTest>
#include <atomic>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

using PeerPtr = VexoCore::SharedPointerEx<PeerBase>;

class TestPeers : public QObject
{
    Q_OBJECT
private:
    FakeUdpResolver* m_resolver = nullptr;
    PeersManager* m_manager = nullptr;

    // Reads the port from the resolver, so it can be called only after init() has made it and it
    // listens. It leaves out yourLocalPort, which lets the peer choose its own port; tests add or
    // remove members to reach other cases.
    QJsonObject params(const QString& streamKey = "stream", const QString& portType = "rtp") const
    {
        return QJsonObject{{"udpResolverAddress", "127.0.0.1"},
                           {"udpResolverPort", m_resolver->port()},
                           {"streamKey", streamKey},
                           {"portType", portType}};
    }

    // Allocates a peer and waits until the resolver's answer has told it its global address. The
    // spy is attached before the request goes out, so an answer arriving quickly on the peer's
    // thread is not missed.
    PeerPtr resolvedPeer(const QJsonObject& init)
    {
        const std::string id = m_manager->allocatePeer(init);
        PeerPtr peer = m_manager->peer(id);
        QSignalSpy known(peer.data(), &PeerBase::globalAdressIsDescaveredSignal);
        emit peer->resolveGlobalAddressSignal();
        // QVERIFY leaves the enclosing function with a bare return, which does not compile in a
        // function that returns a value; hence the lambda. A failure is recorded, but the peer is
        // returned all the same.
        [&] { QVERIFY(QTest::qWaitFor([&] { return known.count() > 0; }, 10000)); }();
        return peer;
    }

private slots:
    void init()
    {
        // Made anew for each test and each data row, so request and peer counts start from zero.
        m_resolver = new FakeUdpResolver;
        QVERIFY(m_resolver->listen());
        m_manager = new PeersManager;
    }
    void cleanup()
    {
        // The manager is deleted before the resolver its peers were set up to talk to.
        delete m_manager;
        delete m_resolver;
    }

    void bindsTheRightPort_data()
    {
        QTest::addColumn<QJsonValue>("localPort");
        QTest::addColumn<QString>("expect");
        // Undefined marks a member that is left out of the JSON altogether, not one that is
        // present with an empty value.
        QTest::newRow("absent: even") << QJsonValue(QJsonValue::Undefined) << "even";
        QTest::newRow("number: exactly") << QJsonValue(int(freeUdpPort())) << "exact";
        QTest::newRow("text: any") << QJsonValue("1234") << "any";
    }
    void bindsTheRightPort()
    {
        QFETCH(QJsonValue, localPort);
        QFETCH(QString, expect);
        // One even port could be chance. If odd and even were equally likely, eight even ones in a
        // row would turn up once in 256 runs. The earlier peers stay registered and keep their
        // ports, so each round binds a different one.
        for (int round = 0; round < (expect == "even" ? 8 : 1); ++round)
        {
            QJsonObject init = params();
            if (!localPort.isUndefined())
                init.insert("yourLocalPort", localPort);
            const std::string id = m_manager->allocatePeer(init);
            const PeerPtr peer = m_manager->peer(id);
            QVERIFY(!peer.isNull());
            const quint16 port = peer->yourLocalPort();
            QVERIFY(port != 0);
            if (expect == "even")
                QCOMPARE(port % 2, 0);
            if (expect == "exact")
                QCOMPARE(int(port), localPort.toInt());
            QCOMPARE(QString::fromStdString(id).size(), 38);
        }
    }

    void resolverPortAsTextOrNumber_data()
    {
        QTest::addColumn<bool>("asText");
        QTest::newRow("number") << false;
        QTest::newRow("text") << true;
    }
    void resolverPortAsTextOrNumber()
    {
        QFETCH(bool, asText);
        QJsonObject init = params();
        if (asText)
            init.insert("udpResolverPort", QString::number(m_resolver->port()));
        const PeerPtr peer = resolvedPeer(init);
        QCOMPARE(m_resolver->requestCount(), 1);
        // Qt's indented form of {"fn": "trPeerInfo"}.
        QCOMPARE(m_resolver->requests().first(), QByteArray("{\n    \"fn\": \"trPeerInfo\"\n}\n"));
        // The size pins the bytes on the wire: 2 for the brace and line break, 22 for the indented
        // member, 1 for its line break and 2 for the end, with no terminating NUL.
        QCOMPARE(m_resolver->requests().first().size(), 27);
        QCOMPARE(m_resolver->requestPorts().first(), peer->yourLocalPort());
        QCOMPARE(peer->yourGlobalIp(), QHostAddress("127.0.0.1"));
        // No address translation happens on loopback, so the port the resolver sees is the one the
        // peer bound.
        QCOMPARE(peer->yourGlobalPort(), peer->yourLocalPort());
        QCOMPARE(peer->yourLocalIp(), QHostAddress("127.0.0.1"));
        QCOMPARE(peer->socketConnectionMode(), SocketConnectionMode::GlobalAddressKnown);
    }

    void resolvingSkipsOtherDatagrams()
    {
        // In turn: no JSON, JSON that is not an object, an object with another fn, and the right
        // fn with a repeated name. The last two offer port 1, which would show up as the global
        // port if either were accepted.
        m_resolver->sendBeforeAnswer({"not json", "[1, 2]", "{\"fn\": \"saOther\", \"globalPort\": 1}",
                                      // a repeated member name is refused like text that does not parse
                                      "{\"fn\": \"saPeerInfo\", \"globalPort\": 1, \"globalPort\": 1}"});
        const PeerPtr peer = resolvedPeer(params());
        QCOMPARE(peer->yourGlobalPort(), peer->yourLocalPort());
    }

    void failedSetUpIsReportedAndNotRegistered_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::newRow("no resolver address") << "udpResolverAddress";
        QTest::newRow("no resolver port") << "udpResolverPort";
    }
    void failedSetUpIsReportedAndNotRegistered()
    {
        QFETCH(QString, missing);
        QJsonObject init = params();
        init.remove(missing);
        QElapsedTimer clock;
        clock.start();
        QVERIFY_EXCEPTION_THROWN(m_manager->allocatePeer(init), std::runtime_error);
        // The failure has to arrive as a report from the peer. Running into the manager's waiting
        // time would throw too late for this check.
        QVERIFY(clock.elapsed() < PeersManager::InitWaitMs);
        QCOMPARE(m_manager->peersCount(), 0);
    }

    // A peer's announcement of its bound port reaches whoever connected
    // before start(): the manager re-emits it for every peer it made, and a
    // peer that was never started binds nothing.
    void peersAnnounceTheirBindToTheOwner()
    {
        {
            // Made directly, without the manager, to have a peer that exists but has not been
            // started. The spy is connected in that gap, before start() can announce anything.
            PeerBase idle(params());
            QVERIFY(!idle.waitInited(300)); // not started: no thread, no port
            QSignalSpy inited(&idle, &PeerBase::inited);
            idle.start();
            QVERIFY(idle.waitInited(10000));
            QTRY_COMPARE_WITH_TIMEOUT(inited.count(), 1, 10000);
        }
        // Connected before the first allocation, because a peer may announce itself while
        // allocatePeer is still running.
        QSignalSpy announced(m_manager, &PeersManager::peerInited);
        QSet<QString> ids;
        for (int i = 0; i < 12; ++i)
            ids.insert(QString::fromStdString(m_manager->allocatePeer(params(QString("s%1").arg(i)))));
        QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 12, 10000);
        QSet<QString> seen;
        for (const auto& call : announced)
            seen.insert(call.at(0).toJsonObject().value("yourSocketId").toString());
        // The count alone would also be 12 if one peer announced twice and another not at all;
        // comparing the ids rules that out.
        QCOMPARE(seen, ids);
    }

    // A peer with a lifetime is released by the manager once it runs out,
    // whatever it was doing; one without a lifetime stays.
    void lifetimeReleasesThePeer()
    {
        // Returns a callable for allocatePeer's second parameter, which gets the new peer by
        // reference and sets its limit.
        auto lifetime = [](qint64 ms) { return [ms](PeerBase& peer) { peer.setLifetimeLimitMs(ms); }; };
        const std::string bounded = m_manager->allocatePeer(params("a"), lifetime(400));
        const std::string resolving = m_manager->allocatePeer(params("b"), lifetime(400));
        const std::string unbounded = m_manager->allocatePeer(params("c"));
        // With the resolver silent, the second peer stays in the middle of its request, so its
        // release shows that the limit also holds while it waits for an answer.
        m_resolver->setSilent(true);
        emit m_manager->peer(resolving)->resolveGlobalAddressSignal();
        // Has to be attached while the peer is still registered, within its 400 ms. The spy's
        // records stay readable after the peer is gone.
        QSignalSpy expired(m_manager->peer(bounded).data(), &PeerBase::lifetimeExpired);
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->peer(bounded).isNull() && m_manager->peer(resolving).isNull(),
                                 10000);
        QVERIFY(!m_manager->peer(unbounded).isNull());
        QCOMPARE(m_manager->peersCount(), 1);
        QCOMPARE(expired.count(), 1);
        QCOMPARE(expired.at(0).at(0).toJsonObject().value("streamKey").toString(), QString("a"));
    }

    // With no file descriptor left for a socket, the bind to a system-chosen
    // port fails every time: the set-up gives up, nothing stays registered,
    // and the next allocation works once descriptors are free again.
    void bindThatKeepsFailingGivesUp()
    {
        struct rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        // The lowest free descriptor; the peer's thread takes it for its event
        // loop, and its socket finds none.
        const int lowest = ::dup(0);
        QVERIFY(lowest >= 0);
        ::close(lowest);
        struct rlimit tight = saved;
        // The limit is one more than the highest descriptor allowed. If the lowest free one is 9,
        // the limit becomes 10 and exactly one more descriptor can be opened, provided those below
        // stay in use.
        tight.rlim_cur = rlim_t(lowest + 1);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
        bool threw = false;
        // Caught by hand because QVERIFY_EXCEPTION_THROWN would return from the test on failure
        // and leave the low limit in force for the tests after it.
        try
        {
            m_manager->allocatePeer(params());
        }
        catch (const std::runtime_error&)
        {
            threw = true;
        }
        // The old limit comes back before the outcome is checked, since a failing check returns at
        // once.
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);
        QVERIFY(threw);
        QCOMPARE(m_manager->peersCount(), 0);
        QVERIFY(!m_manager->peer(m_manager->allocatePeer(params())).isNull());
    }

    void occupiedPortFailsAllocation()
    {
        QUdpSocket holder;
        // DontShareAddress keeps other sockets from binding the same port. As the peer is given
        // the port as a number, it must take exactly that one or fail.
        QVERIFY(holder.bind(QHostAddress(QHostAddress::Any), 0, QAbstractSocket::DontShareAddress));
        QJsonObject init = params();
        init.insert("yourLocalPort", holder.localPort());
        QVERIFY_EXCEPTION_THROWN(m_manager->allocatePeer(init), std::runtime_error);
        QCOMPARE(m_manager->peersCount(), 0);
    }

    void twoPeersPunchToEachOther()
    {
        QSignalSpy established(m_manager, &PeersManager::connectionEstablishedSignal);
        const PeerPtr a = resolvedPeer(params("streamA", "rtp"));
        const PeerPtr b = resolvedPeer(params("streamB", "rtcp"));
        // Goes through the pair in both directions, so each peer gets the socket id and both
        // addresses of the other. This must be complete before either is told to punch.
        for (const auto& pair : {std::make_pair(a, b), std::make_pair(b, a)})
        {
            pair.first->setRemoteSocketId(pair.second->socketId());
            pair.first->setRemoteGlobalIp(pair.second->yourGlobalIp());
            pair.first->setRemoteGlobalPort(pair.second->yourGlobalPort());
            pair.first->setRemoteLocalIp(pair.second->yourLocalIp());
            pair.first->setRemoteLocalPort(pair.second->yourLocalPort());
        }
        emit a->startHolePunchingSignal();
        emit b->startHolePunchingSignal();
        QTRY_COMPARE_WITH_TIMEOUT(established.count(), 2, 15000);
        QCOMPARE(a->socketConnectionMode(), SocketConnectionMode::Connected);
        QCOMPARE(b->socketConnectionMode(), SocketConnectionMode::Connected);
        QSet<QString> keys;
        for (const auto& call : established)
        {
            const QJsonObject map = call.at(0).toJsonObject();
            // Joins the three fields into one key, such as streamA/rtp/ and the id, so that a
            // stream key announced with the other peer's id would not match.
            keys.insert(map.value("streamKey").toString() + "/" + map.value("portType").toString() + "/" +
                        map.value("yourSocketId").toString());
        }
        QVERIFY(keys.contains("streamA/rtp/" + QString::fromStdString(a->socketId())));
        QVERIFY(keys.contains("streamB/rtcp/" + QString::fromStdString(b->socketId())));
    }

    void punchingAcceptsOnlyTheRemote()
    {
        const PeerPtr peer = resolvedPeer(params());
        QUdpSocket remote, stranger;
        QVERIFY(remote.bind(QHostAddress(QHostAddress::LocalHost), 0));
        QVERIFY(stranger.bind(QHostAddress(QHostAddress::LocalHost), 0));
        // Global and local address both point at the same socket, so whichever the peer tries, its
        // datagrams arrive at remote.
        peer->setRemoteGlobalIp(QHostAddress("127.0.0.1"));
        peer->setRemoteGlobalPort(remote.localPort());
        peer->setRemoteLocalIp(QHostAddress("127.0.0.1"));
        peer->setRemoteLocalPort(remote.localPort());
        QSignalSpy established(peer.data(), &PeerBase::connectionEstablishedSignal);
        emit peer->startHolePunchingSignal();
        // The first HELLO proves that the peer is punching by now; a stranger's datagram sent
        // earlier would test nothing.
        QTRY_VERIFY_WITH_TIMEOUT(remote.hasPendingDatagrams(), 10000);
        QCOMPARE(remote.receiveDatagram().data(), QByteArray("HELLO"));
        emit peer->startHolePunchingSignal(); // a second start changes nothing

        stranger.writeDatagram("HELLO", QHostAddress("127.0.0.1"), peer->yourLocalPort());
        // The datagram waits at the peer's socket when the write returns:
        // the peer's thread has read it once two calls queued there one after
        // the other have run (its event loop looked at the socket between them).
        for (int round = 0; round < 2; ++round)
        {
            // Shared and captured by value: if the wait below gives up, the test returns while the
            // call may still be queued, and the flag must live until it has run. It is atomic
            // because two threads use it.
            const auto done = std::make_shared<std::atomic<bool>>(false);
            QMetaObject::invokeMethod(
                peer.data(), [done] { *done = true; }, Qt::QueuedConnection);
            QTRY_VERIFY_WITH_TIMEOUT(done->load(), 30000);
        }
        // The stranger sent the right word from the wrong port, so it is the sender that was
        // refused.
        QCOMPARE(established.count(), 0);
        QCOMPARE(peer->socketConnectionMode(), SocketConnectionMode::HolePunching);

        // From the right sender it is enough that the datagram contains HELLO; the bytes around it
        // do not matter.
        remote.writeDatagram("xxHELLOyy", QHostAddress("127.0.0.1"), peer->yourLocalPort());
        QTRY_COMPARE_WITH_TIMEOUT(established.count(), 1, 10000);
        QCOMPARE(peer->socketConnectionMode(), SocketConnectionMode::Connected);
        // Kept outside the lambda because the macro evaluates its expression repeatedly, and once
        // more after success, when the datagram has already been taken from the socket. Further
        // HELLO datagrams in the queue are read and passed over.
        bool gotReceived = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]
            {
                while (remote.hasPendingDatagrams())
                    gotReceived = gotReceived || remote.receiveDatagram().data() == "RECEIVED";
                return gotReceived;
            }(),
            10000);
    }

    void boundedPunchingReleasesThePeer()
    {
        const std::string id = m_manager->allocatePeer(params());
        PeerPtr peer = m_manager->peer(id);
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress(QHostAddress::LocalHost), 0));
        peer->setRemoteGlobalIp(QHostAddress("127.0.0.1"));
        peer->setRemoteGlobalPort(silent.localPort());
        peer->setRemoteLocalIp(QHostAddress("127.0.0.1"));
        peer->setRemoteLocalPort(silent.localPort());
        // The other side never answers, so this limit of two seconds is what ends the punching.
        peer->setHolePunchingLimitMs(2000);
        QPointer<PeerBase> watch(peer.data());
        emit peer->startHolePunchingSignal();
        // Gives up the test's own reference; while it was held, the peer would live on after
        // leaving the registry and the watch would not become null. The signal is emitted first,
        // as it needs the peer.
        peer.reset();
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->peersCount(), 0, 15000);
        QTRY_VERIFY(watch.isNull());
        int hellos = 0;
        while (silent.hasPendingDatagrams())
            hellos += silent.receiveDatagram().data() == "HELLO" ? 1 : 0;
        // At least one datagram shows that punching took place; at most four in two seconds shows
        // that it is paced rather than sent in a tight loop.
        QVERIFY2(hellos >= 1 && hellos <= 4, qPrintable(QString::number(hellos)));
        // The peer is gone (its thread ended in its destructor): nothing more came.
        QVERIFY(!silent.hasPendingDatagrams());
    }

    void releaseFromHost()
    {
        const PeerPtr peer = m_manager->peer(m_manager->allocatePeer(params()));
        QSignalSpy released(m_manager, &PeersManager::releasedFromHost);
        // The caller's object comes back through the manager with the peer's socketId added. The
        // test holds its own reference, so the peer can still be asked for its id and mode after
        // the release.
        emit peer->makeReleasedFromHostSignal(QJsonObject{{"player", 7}});
        QVERIFY(released.wait(10000));
        const QJsonObject map = released.at(0).at(0).toJsonObject();
        QCOMPARE(map.value("player").toInt(), 7);
        QCOMPARE(map.value("socketId").toString(), QString::fromStdString(peer->socketId()));
        QCOMPARE(peer->socketConnectionMode(), SocketConnectionMode::Released);
    }

    void registryLookups()
    {
        const std::string rtp = m_manager->allocatePeer(params("s1", "rtp"));
        const std::string rtcp = m_manager->allocatePeer(params("s1", "rtcp"));
        QJsonObject numeric = params();
        // A number is not converted to text: the peer is found under the empty key and not under
        // "5".
        numeric.insert("streamKey", 5);
        const std::string num = m_manager->allocatePeer(numeric);

        QCOMPARE(m_manager->peerByStreamKeyAndPortType("s1", "rtp")->socketId(), rtp);
        QCOMPARE(m_manager->peerByStreamKeyAndPortType("s1", "rtcp")->socketId(), rtcp);
        QVERIFY(m_manager->peerByStreamKeyAndPortType("S1", "rtp").isNull());
        QVERIFY(m_manager->peerByStreamKeyAndPortType("5", "rtp").isNull());
        QCOMPARE(m_manager->peerByStreamKeyAndPortType("", "rtp")->socketId(), num);

        // Taken before the peer is deallocated, as the registry will not hand it out afterwards.
        PeerPtr held = m_manager->peer(rtp);
        m_manager->deallocatePeer(QString::fromStdString(rtp));
        // Removing the same id again, or one that was never registered, changes nothing: of three
        // peers, two remain.
        m_manager->deallocatePeer(QString::fromStdString(rtp));
        m_manager->deallocatePeer("{not-registered}");
        QCOMPARE(m_manager->peersCount(), 2);
        QVERIFY(m_manager->peer(rtp).isNull());
        QVERIFY(m_manager->peerByStreamKeyAndPortType("s1", "rtp").isNull());
        // The outside holder keeps it running.
        QVERIFY(held->isRunning());
        // More than a running thread is asked for: the peer must still complete a request to the
        // resolver although the manager no longer knows it.
        QSignalSpy known(held.data(), &PeerBase::globalAdressIsDescaveredSignal);
        emit held->resolveGlobalAddressSignal();
        QTRY_COMPARE_WITH_TIMEOUT(known.count(), 1, 10000);
    }
};

QTEST_GUILESS_MAIN(TestPeers)
#include "tst_peers.moc"
