#include "LogCapture.h"

#include "vexoCore/serverNetwork/ConnectionCaps.h"
#include "vexoCore/serverNetwork/PeerLogBudget.h"
#include "vexoCore/serverNetwork/TcpPeerConnectionBase.h"
#include "vexoCore/serverNetwork/TcpServerBase.h"
#include "vexoCore/serverNetwork/TcpServerManagerBase.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using VexoCore::SharedPointerEx;

namespace
{
class PlainConnection : public VexoCore::TcpPeerConnectionBase
{
    Q_OBJECT
public:
    ~PlainConnection() override { quitAndWait(); }

protected:
    void run() override
    {
        TcpPeerConnectionBase::run();
        emit initFinished();
        exec();
    }
};

class PlainServer : public VexoCore::TcpServerBase
{
    Q_OBJECT
public:
    SharedPointerEx<PlainServer> self;
    // An ended connection is taken off through the listener's gate, as the
    // media server's listener does, instead of a queued connection.
    bool throughGate = false;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        SharedPointerEx<PlainConnection> connection(new PlainConnection);
        SharedPointerEx<QTcpSocket> socket(new QTcpSocket);
        socket->setSocketDescriptor(descriptor);
        connection->setTcpServerBase(self);
        connection->setSocket(socket);
        addBaseConnection(connection);
        if (throughGate)
            removeWhenEnded(connection.data());
        else
            connect(connection.data(), &VexoCore::TcpPeerConnectionBase::onFinishedCompleted, this,
                    &PlainServer::incomingConnectionDeleter);
        connection->start();
    }
};

class PlainManager : public VexoCore::TcpServerManagerBase
{
    Q_OBJECT
public:
    ~PlainManager() override { quitAndWait(); }
    void runInCaller() { TcpServerManagerBase::run(); }

protected:
    void run() override
    {
        try
        {
            TcpServerManagerBase::run();
        }
        catch (...)
        {
            return;
        }
        emit initFinished();
        exec();
        spTcpServerBase()->close();
    }
};

// The server listens on every address, so an IPv4 client shows as an
// IPv4-mapped IPv6 address where the system has IPv6.
QString keyOf(const SharedPointerEx<VexoCore::TcpServerBase>& server, quint16 clientPort)
{
    for (const QString& address : {QString("::ffff:127.0.0.1"), QString("127.0.0.1")})
    {
        const QString key = QString("%1:%2").arg(address).arg(clientPort);
        if (!server->baseConnection(key).isNull())
            return key;
    }
    return QString();
}

// A listening server on a system-chosen port (or the given one).
struct Stack
{
    SharedPointerEx<PlainServer> server{new PlainServer};
    SharedPointerEx<PlainManager> manager{new PlainManager};

    explicit Stack(const QVariant& port = 0)
    {
        server->self = server;
        manager->setParam("port", port);
        manager->setSpTcpServerBase(server);
        server->setSpTcpServerManagerBase(manager);
    }
    ~Stack()
    {
        manager->shutdown();
        server->self.reset();
    }
    bool start()
    {
        QSignalSpy ready(manager.data(), &VexoCore::TcpServerManagerBase::initFinished);
        manager->start();
        if (ready.isEmpty())
            ready.wait(10000);
        return !ready.isEmpty();
    }
    quint16 port() const { return server->serverPort(); }

    // Connects the client, which sends a few bytes, and waits for the
    // server's connection of it: its key, or empty when it did not come
    // within the bound.
    QString greeted(QTcpSocket& client)
    {
        client.connectToHost(QHostAddress::LocalHost, port());
        if (!client.waitForConnected(10000))
            return QString();
        client.write("hello");
        if (!client.waitForBytesWritten(10000))
            return QString();
        QString key;
        QTest::qWaitFor([&] { return !(key = keyOf(server, client.localPort())).isEmpty(); }, 10000);
        return key;
    }
};
} // namespace

class TestServerNet : public QObject
{
    Q_OBJECT
private slots:
    void managerRefusesToRunWithoutServerOrPort()
    {
        PlainManager noServer;
        noServer.setParam("port", 0);
        try
        {
            noServer.runInCaller();
            QFAIL("no exception");
        }
        catch (const std::runtime_error& e)
        {
            QVERIFY2(QString(e.what()).contains("descriptions: ''_tcp_server' is null'."), e.what());
        }
        SharedPointerEx<PlainServer> server(new PlainServer);
        PlainManager noPort;
        noPort.setSpTcpServerBase(server);
        try
        {
            noPort.runInCaller();
            QFAIL("no exception");
        }
        catch (const std::runtime_error& e)
        {
            QVERIFY2(QString(e.what()).contains("descriptions: 'Listen port doesn't set'."), e.what());
        }
        QVERIFY_EXCEPTION_THROWN(noPort.setSpTcpServerBase(SharedPointerEx<VexoCore::TcpServerBase>()),
                                 std::runtime_error);
    }

    void secondServerOnUsedPortReportsListenFailure()
    {
        LogCapture log;
        Stack first;
        QVERIFY(first.start());
        QVERIFY(first.port() != 0);

        Stack second(first.port());
        QSignalSpy failed(second.manager.data(), &VexoCore::TcpServerManagerBase::listenFailed);
        QSignalSpy listening(second.manager.data(), &VexoCore::TcpServerManagerBase::listeningStarted);
        second.manager->start();
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 10000);
        QCOMPARE(listening.count(), 0);
        QVERIFY(log.waitFor(QString("Failed to start server! Error is: '")));
        QVERIFY(log.contains(QString("port='%1'").arg(first.port())));
        // run() pauses about a second after the failure, then returns.
        // The thread goes on into its event loop; shutdown ends it.
    }

    void nonNumericPortListensOnAChosenPort()
    {
        Stack stack(QString("not-a-number"));
        QVERIFY(stack.start());
        QVERIFY(stack.server->isListening());
        QVERIFY(stack.port() != 0);
    }

    // The listening socket queues a burst of connections that the listener
    // has not accepted yet: with a queue of 50 (Qt's own) the system drops
    // the handshakes past it, and those clients wait a second and more for
    // their retries, while the server would take them at once.
    void listenerQueuesABurstItHasNotAcceptedYet()
    {
        Stack stack;
        QVERIFY(stack.start());
        // The listener thread is held busy while the burst comes.
        std::atomic<bool> busy{true};
        QMetaObject::invokeMethod(
            stack.server.data(),
            [&busy]
            {
                while (busy)
                    QThread::msleep(5);
            },
            Qt::QueuedConnection);
        constexpr int Burst = 200;
        std::vector<int> fds;
        // Also when a check fails: the listener is let go and the sockets closed.
        struct Release
        {
            std::atomic<bool>& busy;
            std::vector<int>& fds;
            ~Release()
            {
                busy = false;
                for (int fd : fds)
                    ::close(fd);
            }
        } release{busy, fds};
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(stack.port());
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < Burst; ++i)
        {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            fds.push_back(fd);
            ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server);
        }
        const auto connected = [&fds]
        {
            int count = 0;
            for (int fd : fds)
            {
                pollfd p{fd, POLLOUT, 0};
                int error = 0;
                socklen_t length = sizeof error;
                if (::poll(&p, 1, 0) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                    error == 0)
                    ++count;
            }
            return count;
        };
        QTRY_COMPARE_WITH_TIMEOUT(connected(), Burst, 5000);
        busy = false;
        for (int fd : fds)
            ::close(fd);
        fds.clear();
        QTRY_COMPARE_WITH_TIMEOUT(stack.server->baseConnectionCount(), 0, 30000);
    }

    void silentClientIsClosedAfterAboutOneSecond()
    {
        LogCapture log;
        Stack stack;
        QVERIFY(stack.start());
        QTcpSocket silent;
        QElapsedTimer t;
        silent.connectToHost(QHostAddress::LocalHost, stack.port());
        QVERIFY(silent.waitForConnected(10000));
        t.start();
        QString key;
        QTRY_VERIFY_WITH_TIMEOUT(!(key = keyOf(stack.server, silent.localPort())).isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QAbstractSocket::UnconnectedState, 10000);
        const qint64 ms = t.elapsed();
        QVERIFY2(ms >= 700 && ms <= 3000, qPrintable(QString::number(ms)));
        QVERIFY(log.waitFor(QString(". Time for 1st incoming data. Connection key = '%1' ").arg(key)));
        // The finished connection is dropped from the registry.
        QVERIFY(log.waitFor(QString("Connection is deallocated. Connection key = '%1'").arg(key)));
        QTRY_COMPARE_WITH_TIMEOUT(stack.server->baseConnectionCount(), 0, 10000);
    }

    void earlyDataKeepsTheConnectionAndKeysDiffer()
    {
        LogCapture log;
        Stack stack;
        QVERIFY(stack.start());
        QTcpSocket a, b;
        a.connectToHost(QHostAddress::LocalHost, stack.port());
        b.connectToHost(QHostAddress::LocalHost, stack.port());
        QVERIFY(a.waitForConnected(10000));
        QVERIFY(b.waitForConnected(10000));
        a.write("x");
        QVERIFY(a.waitForBytesWritten(10000));
        QString keyA, keyB;
        QTRY_VERIFY_WITH_TIMEOUT(!(keyA = keyOf(stack.server, a.localPort())).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!(keyB = keyOf(stack.server, b.localPort())).isEmpty(), 10000);
        QVERIFY(keyA != keyB);
        QTRY_COMPARE_WITH_TIMEOUT(b.state(), QAbstractSocket::UnconnectedState, 10000);
        // Measured from the timer itself: a connection made only now, silent,
        // is closed by its first-data timer; a's, started earlier, would have
        // fired before.
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, stack.port());
        QVERIFY(c.waitForConnected(10000));
        QTRY_COMPARE_WITH_TIMEOUT(c.state(), QAbstractSocket::UnconnectedState, 30000);
        QCOMPARE(a.state(), QAbstractSocket::ConnectedState);
        QVERIFY(!stack.server->baseConnection(keyA).isNull());
        QCOMPARE(stack.server->baseConnection(keyA)->connectionKey(), keyA);
        QVERIFY(!log.contains(QString("Time for 1st incoming data. Connection key = '%1'").arg(keyA)));

        // A peer that goes ends its connection thread, which is then dropped.
        a.disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(stack.server->baseConnection(keyA).isNull(), 10000);
    }

    void writesFromAnotherThreadArriveInOrder()
    {
        Stack stack;
        QVERIFY(stack.start());
        QTcpSocket client;
        const QString key = stack.greeted(client);
        QVERIFY(!key.isEmpty());
        auto connection = stack.server->baseConnection(key);
        QByteArray expected;
        for (int i = 0; i < 200; ++i)
        {
            const QByteArray part = QByteArray::number(i) + ";";
            expected += part;
            if (i % 2)
                emit connection->write2socketTS(part);
            else
                QCOMPARE(connection->write2socket(part, false), qint64(part.size()));
        }
        QByteArray received;
        QElapsedTimer t;
        t.start();
        while (received.size() < expected.size() && t.elapsed() < 10000)
        {
            client.waitForReadyRead(50);
            received += client.readAll();
        }
        QCOMPARE(received, expected);
    }

    // Once a connection's thread has ended, nothing more is handed to it: a
    // post and a write from another thread are refused, and the call never
    // runs (a post would queue it into a thread whose event dispatcher is
    // gone).
    void anEndedConnectionRefusesPostsAndWrites()
    {
        Stack stack;
        QVERIFY(stack.start());
        QTcpSocket client;
        const QString key = stack.greeted(client);
        QVERIFY(!key.isEmpty());
        // Kept alive here after the server has let it go.
        const SharedPointerEx<VexoCore::TcpPeerConnectionBase> connection = stack.server->baseConnection(key);
        QVERIFY(!connection.isNull());
        std::atomic<int> ran{0};
        QVERIFY(connection->postToOwnThread([&ran] { ++ran; }));
        QTRY_COMPARE_WITH_TIMEOUT(ran.load(), 1, 10000);

        client.disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(connection->isFinished(), 10000);
        QVERIFY(!connection->postToOwnThread([&ran] { ++ran; }));
        QCOMPARE(connection->write2socket("late", false), qint64(-1));
        QCOMPARE(ran.load(), 1);
    }

    // The clean-up of an ended connection drops its own registration only: a
    // newer connection that came from the same address and port (same key)
    // stays registered until its own clean-up.
    void endedConnectionKeepsItsSuccessorRegistered()
    {
        LogCapture log;
        Stack stack;
        QVERIFY(stack.start()); // the deleter runs in the listener's thread
        auto connection = [&]
        {
            SharedPointerEx<PlainConnection> made(new PlainConnection);
            made->setTcpServerBase(stack.server);
            made->setSocket(SharedPointerEx<QTcpSocket>(new QTcpSocket)); // unconnected: same key for all
            QObject::connect(made.data(), SIGNAL(onFinishedCompleted()), stack.server.data(),
                             SLOT(incomingConnectionDeleter()));
            return made;
        };
        const SharedPointerEx<PlainConnection> ended = connection();
        const SharedPointerEx<PlainConnection> successor = connection();
        const QString key = ended->connectionKey();
        QCOMPARE(successor->connectionKey(), key);
        stack.server->addBaseConnection(ended);
        stack.server->addBaseConnection(successor); // replaces the entry

        emit ended->onFinishedCompleted();
        QVERIFY(log.waitFor(QString("Connection is deallocated. Connection key = '%1'").arg(key)));
        QVERIFY(!stack.server->baseConnection(key).isNull());
        QCOMPARE(stack.server->baseConnection(key).data(), successor.data());

        emit successor->onFinishedCompleted();
        QTRY_VERIFY_WITH_TIMEOUT(stack.server->baseConnection(key).isNull(), 10000);
        QCOMPARE(stack.server->baseConnectionCount(), 0);
    }

    // Connections that end while the listener's thread ends: each one's
    // call into the listener (to take it off) either runs there or is
    // refused once that thread ends, and the listener's stop releases the
    // rest: none is left registered or alive, and nothing reaches the
    // listener's event loop as it is freed. In each round the peers close
    // their ends one after another, the listener stopping once half have.
    void connectionsEndingAsTheListenerStopsAreAllReleased()
    {
        constexpr int Rounds = 24;
        constexpr int Clients = 16;
        for (int round = 0; round < Rounds; ++round)
        {
            std::vector<QPointer<VexoCore::TcpPeerConnectionBase>> connections;
            {
                Stack stack;
                stack.server->throughGate = true;
                QVERIFY(stack.start());
                std::vector<int> clients;
                auto closeAll = qScopeGuard(
                    [&clients]
                    {
                        for (int fd : clients)
                            if (fd >= 0)
                                ::close(fd);
                    });
                for (int i = 0; i < Clients; ++i)
                {
                    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                    QVERIFY(fd >= 0);
                    clients.push_back(fd);
                    sockaddr_in address{};
                    address.sin_family = AF_INET;
                    address.sin_port = htons(stack.port());
                    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
                }
                QTRY_COMPARE_WITH_TIMEOUT(stack.server->baseConnectionCount(), Clients, 10000);
                for (int fd : clients)
                {
                    sockaddr_in local{};
                    socklen_t length = sizeof(local);
                    QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length), 0);
                    const QString key = keyOf(stack.server, ntohs(local.sin_port));
                    QVERIFY(!key.isEmpty());
                    connections.emplace_back(stack.server->baseConnection(key).data());
                }
                // The peers close at a pace that spreads their ends over
                // the listener's stop (the round's number sets the pace).
                std::atomic<int> closed{0};
                const auto pace = std::chrono::microseconds(50 * (round % 8));
                std::thread closer(
                    [&]
                    {
                        for (int& fd : clients)
                        {
                            const auto next = std::chrono::steady_clock::now() + pace;
                            ::close(std::exchange(fd, -1));
                            ++closed;
                            while (std::chrono::steady_clock::now() < next)
                                std::this_thread::yield();
                        }
                    });
                while (closed < Clients / 2)
                    std::this_thread::yield();
                stack.manager->shutdown();
                closer.join();
                QCOMPARE(stack.server->baseConnectionCount(), 0);
            }
            for (const auto& connection : connections)
                QVERIFY2(connection.isNull(),
                         qPrintable(QString("round %1: a connection outlived its listener").arg(round)));
        }
    }

    void registryEdgeCases()
    {
        LogCapture log;
        Stack stack;
        stack.server->removeBaseConnection("10.0.0.1:1");
        QVERIFY(log.contains("Connection is deallocated. Connection key = '10.0.0.1:1'"));
        // Called without a sender the deleter does nothing.
        QVERIFY(QMetaObject::invokeMethod(stack.server.data(), "incomingConnectionDeleter",
                                          Qt::DirectConnection));
        QVERIFY(!stack.server->paramsValue("missing").isValid());

        // A connection without a socket writes nothing and reports -1.
        SharedPointerEx<PlainConnection> lonely(new PlainConnection);
        lonely->setTcpServerBase(stack.server);
        QCOMPARE(lonely->write2socket("x", false), qint64(-1));
        QVERIFY(log.contains("Pointer is null!"));
    }

    // The bounds on connections: an IPv6 /64 is one address, connections
    // not signed in take their share only, this machine always has room,
    // and unfinished bytes are counted per user and in all.
    void connectionCapsCountAddressesSharesAndHeldBytes()
    {
        using VexoCore::ConnectionCaps;
        QCOMPARE(ConnectionCaps::addressKey(QHostAddress("2001:db8:1:2:aaaa::1")),
                 ConnectionCaps::addressKey(QHostAddress("2001:db8:1:2:ffff:1:2:3")));
        QCOMPARE(ConnectionCaps::addressKey(QHostAddress("2001:db8:1:2:aaaa::1")),
                 QString("2001:db8:1:2::/64"));
        QVERIFY(ConnectionCaps::addressKey(QHostAddress("2001:db8:1:3::1")) !=
                ConnectionCaps::addressKey(QHostAddress("2001:db8:1:2::1")));
        QCOMPARE(ConnectionCaps::addressKey(QHostAddress("::ffff:10.1.2.3")), QString("10.1.2.3"));
        QCOMPARE(ConnectionCaps::addressKey(QHostAddress("::1")), QString("::1"));

        ConnectionCaps::Bounds bounds;
        bounds.maxTotal = 8;
        bounds.maxPerAddress = 3;
        bounds.maxPerUser = 8;
        bounds.maxNotSignedIn = 4;
        bounds.maxHeldPerUser = 100;
        bounds.maxHeldPerServer = 150;
        ConnectionCaps caps(bounds);
        int ids[32];
        using R = ConnectionCaps::Refusal;
        QCOMPARE(caps.admit(&ids[0], "a"), R::None);
        QCOMPARE(caps.admit(&ids[1], "a"), R::None);
        QCOMPARE(caps.admit(&ids[2], "a"), R::None);
        QCOMPARE(caps.admit(&ids[3], "a"), R::Address);
        QCOMPARE(caps.admit(&ids[4], "b"), R::None);
        QCOMPARE(caps.admit(&ids[5], "c"), R::NotSignedIn); // four not signed in already
        QCOMPARE(caps.admit(&ids[6], "127.0.0.1", true), R::None);
        // Signed in, a connection leaves the share of those not signed in.
        QCOMPARE(caps.signIn(&ids[0], "u"), R::None);
        QCOMPARE(caps.signIn(&ids[6], "u"), R::None);
        QCOMPARE(caps.admit(&ids[7], "c"), R::None);
        QCOMPARE(caps.admit(&ids[8], "c"), R::NotSignedIn);
        QCOMPARE(caps.signIn(&ids[7], "v"), R::None);
        QCOMPARE(caps.signIn(&ids[4], "v"), R::None);
        QCOMPARE(caps.admit(&ids[9], "d"), R::None);
        QCOMPARE(caps.admit(&ids[10], "d"), R::None);
        QCOMPARE(caps.total(), 8);
        QCOMPARE(caps.admit(&ids[11], "e"), R::Total);
        // This machine has room beyond the total, within its address's bound.
        QCOMPARE(caps.admit(&ids[12], "127.0.0.1", true), R::None);
        QCOMPARE(caps.admit(&ids[13], "127.0.0.1", true), R::None);
        QCOMPARE(caps.admit(&ids[14], "127.0.0.1", true), R::None);
        QCOMPARE(caps.admit(&ids[15], "127.0.0.1", true), R::Address);

        using H = ConnectionCaps::Held;
        QCOMPARE(caps.hold(&ids[0], 60), H::Within);
        QCOMPARE(caps.hold(&ids[6], 41), H::User); // u: 101
        QCOMPARE(caps.hold(&ids[6], 40), H::Within);
        QCOMPARE(caps.hold(&ids[7], 45), H::Within); // all: 145
        QCOMPARE(caps.hold(&ids[4], 6), H::Server);
        QCOMPARE(caps.hold(&ids[4], 0), H::Within);
        caps.release(&ids[0]);
        QCOMPARE(caps.heldTotal(), qint64(85));
        QCOMPARE(caps.hold(&ids[6], 100), H::Within); // u: 100, all: 145
    }

    // Bytes of messages held (unfinished or being handled): those not
    // signed in share a small part of the server's, which the others leave
    // free, and every connection but the administrator's leaves the
    // administrator's reserve free.
    void heldBytesKeepTheAdministratorsReserve()
    {
        using VexoCore::ConnectionCaps;
        using H = ConnectionCaps::Held;
        ConnectionCaps::Bounds bounds;
        bounds.maxHeldPerUser = 40;
        bounds.maxHeldPerServer = 100;
        bounds.maxHeldNotSignedIn = 10;
        bounds.heldForAdministrator = 30;
        ConnectionCaps caps(bounds);
        int ids[8];
        for (int& id : ids)
            QCOMPARE(caps.admit(&id, QString::number(&id - ids)), ConnectionCaps::Refusal::None);
        QCOMPARE(caps.hold(&ids[0], 6), H::Within);
        QCOMPARE(caps.hold(&ids[1], 5), H::NotSignedIn); // not signed in: 11
        QCOMPARE(caps.hold(&ids[1], 4), H::Within);
        QCOMPARE(caps.signIn(&ids[2], "u"), ConnectionCaps::Refusal::None);
        QCOMPARE(caps.signIn(&ids[3], "v"), ConnectionCaps::Refusal::None);
        QCOMPARE(caps.signIn(&ids[4], "w"), ConnectionCaps::Refusal::None);
        QCOMPARE(caps.signIn(&ids[5], "admin"), ConnectionCaps::Refusal::None);
        QCOMPARE(caps.hold(&ids[2], 40), H::Within);
        // Beside the share of those not signed in and the administrator's reserve: 61 of 60.
        QCOMPARE(caps.hold(&ids[3], 21), H::Server);
        QCOMPARE(caps.hold(&ids[3], 20), H::Within);
        QCOMPARE(caps.hold(&ids[4], 1), H::Server);
        QCOMPARE(caps.hold(&ids[4], 0), H::Within);
        // The administrator's reserve, and no more than the server's bound.
        QCOMPARE(caps.hold(&ids[5], 30, true), H::Within);
        QCOMPARE(caps.hold(&ids[5], 31, true), H::Server);
        QCOMPARE(caps.hold(&ids[5], 20, true), H::Within);
        // What the administrator leaves of the reserve is not the others'.
        QCOMPARE(caps.hold(&ids[4], 1), H::Server);
        QCOMPARE(caps.heldTotal(), qint64(91));
        caps.release(&ids[5]);
        QCOMPARE(caps.hold(&ids[4], 0), H::Within);
        // The share of those not signed in stays theirs while the others
        // hold all they may (60).
        QCOMPARE(caps.hold(&ids[1], 0), H::Within);
        QCOMPARE(caps.hold(&ids[6], 4), H::Within);
        QCOMPARE(caps.hold(&ids[7], 1), H::NotSignedIn);
        QCOMPARE(ConnectionCaps::handledBytes(1000, 10),
                 qint64(2000 + 10 * ConnectionCaps::HandledBytesPerValue));
    }

    // Peers not signed in share a log budget per address and for the
    // server; what is left out is named once the minute is over.
    void peerLogBudgetSharesPerAddressAndServer()
    {
        using K = VexoCore::PeerLogBudget::Kind;
        const QString line(100, 'x'); // costs 100 + the line head
        const qint64 cost = 100 + VexoCore::PeerLogBudget::LineHeadBytes;
        VexoCore::PeerLogBudget budget(4 * cost, 8 * cost);
        // Chatter may use half of each budget; outcomes all of it.
        QVERIFY(budget.take("a", line, K::Chatter));
        QVERIFY(budget.take("a", line, K::Chatter));
        QVERIFY(!budget.take("a", line, K::Chatter));
        QVERIFY(budget.take("a", line, K::Outcome));
        QVERIFY(budget.take("a", line, K::Outcome));
        QVERIFY(!budget.take("a", line, K::Outcome));
        QVERIFY(!budget.take("b", line, K::Chatter)); // the server's half for chatter is used
        QVERIFY(budget.take("b", line, K::Outcome));
        QVERIFY(budget.take("b", line, K::Outcome));
        QVERIFY(budget.take("c", line, K::Outcome));
        QVERIFY(budget.take("c", line, K::Outcome));
        QVERIFY(!budget.take("c", line, K::Outcome)); // the server's whole budget is used
        QVERIFY(budget.summary().isEmpty());          // the minute is not over
    }

    // Once the window is over, an address that spent its budget may log
    // again, not only the others (the window is shortened here).
    void peerLogBudgetRenewsEachAddress()
    {
        using K = VexoCore::PeerLogBudget::Kind;
        const QString line(100, 'x');
        const qint64 cost = 100 + VexoCore::PeerLogBudget::LineHeadBytes;
        VexoCore::PeerLogBudget budget(2 * cost, 8 * cost, 300);
        QVERIFY(budget.take("a", line, K::Outcome));
        QVERIFY(budget.take("a", line, K::Outcome));
        QVERIFY(!budget.take("a", line, K::Outcome));
        bool taken = false; // QTRY evaluates its condition more than once
        QTRY_VERIFY_WITH_TIMEOUT(taken || (taken = budget.take("a", line, K::Outcome)), 10000);
        QVERIFY(budget.summary().contains("peers not signed in"));
    }

    // Connections not signed in: one network (an IPv4 /24, an IPv6 /48)
    // holds at most its part of the share; when that part or the share is
    // full, the oldest connection not signed in there gives way and can no
    // longer sign in; connections that close give their places back; this
    // machine takes no place in the share.
    void connectionsNotSignedInGiveWayAndGiveBackTheirPlaces()
    {
        using VexoCore::ConnectionCaps;
        using R = ConnectionCaps::Refusal;
        QCOMPARE(ConnectionCaps::networkKey("10.1.2.3"), QString("10.1.2.0/24"));
        QCOMPARE(ConnectionCaps::networkKey("2001:db8:1:2::/64"), QString("2001:db8:1::/48"));
        QCOMPARE(ConnectionCaps::networkKey(ConnectionCaps::addressKey(QHostAddress("2001:db8:1:f::9"))),
                 QString("2001:db8:1::/48"));
        ConnectionCaps::Bounds bounds;
        bounds.maxTotal = 64;
        bounds.maxPerAddress = 2;
        bounds.maxNotSignedIn = 16; // an eighth: 2 per network
        ConnectionCaps caps(bounds);
        QCOMPARE(caps.maxPerNetwork(), 2);
        int ids[64];
        const void* gave = nullptr;
        // Connections from eight networks fill the share, and close.
        for (int round = 0; round < 3; ++round)
        {
            for (int i = 0; i < 16; ++i)
            {
                QCOMPARE(caps.admit(&ids[i], QString("10.0.%1.%2").arg(round * 8 + i / 2).arg(i % 2), false,
                                    &gave),
                         R::None);
                QVERIFY(gave == nullptr);
            }
            for (int i = 0; i < 16; ++i)
                caps.release(&ids[i]);
            QCOMPARE(caps.total(), 0);
        }
        // Another address is admitted, and nobody had to give way.
        QCOMPARE(caps.admit(&ids[0], "192.0.2.1", false, &gave), R::None);
        QVERIFY(gave == nullptr);
        QCOMPARE(caps.admit(&ids[1], "192.0.2.2", false, &gave), R::None);
        QVERIFY(gave == nullptr);
        // The network's part is full: its oldest gives way.
        QCOMPARE(caps.admit(&ids[2], "192.0.2.3", false, &gave), R::None);
        QCOMPARE(gave, static_cast<const void*>(&ids[0]));
        QCOMPARE(caps.signIn(&ids[0], "u"), R::GaveWay);
        caps.release(&ids[0]);
        QCOMPARE(caps.signIn(&ids[1], "u"), R::None);
        // The share is full: the oldest not signed in anywhere gives way.
        for (int i = 3; i < 18; ++i)
        {
            gave = nullptr;
            QCOMPARE(caps.admit(&ids[i], QString("10.9.%1.1").arg(i), false, &gave), R::None);
            QVERIFY(gave == nullptr);
        }
        QCOMPARE(caps.admit(&ids[18], "10.8.0.1", false, &gave), R::None);
        QCOMPARE(gave, static_cast<const void*>(&ids[2]));
        // Without a connection to give way, the bounds refuse.
        QCOMPARE(caps.admit(&ids[19], "10.8.0.2"), R::NotSignedIn);
        // This machine takes no place in the share.
        gave = nullptr;
        QCOMPARE(caps.admit(&ids[20], "127.0.0.1", true, &gave), R::None);
        QVERIFY(gave == nullptr);
        QCOMPARE(caps.admit(&ids[21], "10.8.0.3", false, &gave), R::None);
        QCOMPARE(gave, static_cast<const void*>(&ids[3]));
    }

    // Which connection not signed in gives way: with a network's part full,
    // that network's oldest (IPv6 /64s of one /48 are one network); with the
    // share full, the oldest of the network that holds the most places, so
    // a client of a small network is never pushed out by a flood of others;
    // never the newest, and never one whose sign-in has arrived.
    void theOldestOfTheFullestNetworkGivesWay_data()
    {
        QTest::addColumn<QStringList>("addresses"); // admitted in this order
        QTest::addColumn<QList<int>>("signingIn");  // of them, those whose sign-in has arrived
        QTest::addColumn<QString>("newcomer");
        QTest::addColumn<int>("givesWay"); // index into addresses; -1: the newcomer is refused
        // Bounds: 16 places in the share, 2 per network and per address.
        QTest::newRow("IPv4 /24 full")
            << QStringList{"10.0.0.1", "10.0.1.1", "10.0.0.2"} << QList<int>() << "10.0.0.3" << 0;
        QTest::newRow("/64s of one IPv6 /48 full")
            << QStringList{"2001:db8:5:1::1", "2001:db8:6::1", "2001:db8:5:ff::1"} << QList<int>()
            << "2001:db8:5:7::1" << 0;
        QTest::newRow("network full, its oldest signing in")
            << QStringList{"10.0.0.1", "10.0.0.2"} << QList<int>{0} << "10.0.0.3" << 1;
        QTest::newRow("network full, all signing in")
            << QStringList{"10.0.0.1", "10.0.0.2"} << QList<int>{0, 1} << "10.0.0.3" << -1;
        // The client (first) is the oldest; the others fill the share from
        // 8 networks, their second places taken last (all but the eighth's).
        QStringList share{"192.0.2.1"};
        for (int i = 0; i < 15; ++i)
            share << QString("10.1.%1.%2").arg(i % 8).arg(i / 8 + 1);
        QTest::newRow("share full: the fullest network's oldest") << share << QList<int>() << "10.2.0.1" << 1;
        QTest::newRow("share full, that one signing in") << share << QList<int>{1} << "10.2.0.1" << 2;
    }
    void theOldestOfTheFullestNetworkGivesWay()
    {
        using VexoCore::ConnectionCaps;
        using R = ConnectionCaps::Refusal;
        QFETCH(QStringList, addresses);
        QFETCH(QList<int>, signingIn);
        QFETCH(QString, newcomer);
        QFETCH(int, givesWay);
        ConnectionCaps::Bounds bounds;
        bounds.maxTotal = 64;
        bounds.maxPerAddress = 2;
        bounds.maxNotSignedIn = 16;
        ConnectionCaps caps(bounds);
        int ids[32];
        const void* gave = nullptr;
        for (int i = 0; i < addresses.size(); ++i)
        {
            const QString key = ConnectionCaps::addressKey(QHostAddress(addresses[i]));
            QCOMPARE(caps.admit(&ids[i], key, false, &gave), R::None);
            QVERIFY(gave == nullptr);
        }
        for (int i : signingIn)
            QVERIFY(caps.signingIn(&ids[i]));
        const int n = addresses.size();
        const R refusal =
            caps.admit(&ids[n], ConnectionCaps::addressKey(QHostAddress(newcomer)), false, &gave);
        if (givesWay < 0)
        {
            QVERIFY(refusal != R::None);
            QVERIFY(gave == nullptr);
            return;
        }
        QCOMPARE(refusal, R::None);
        QCOMPARE(gave, static_cast<const void*>(&ids[givesWay]));
        // It can sign in no more; the others can.
        QVERIFY(!caps.signingIn(&ids[givesWay]));
        QCOMPARE(caps.signIn(&ids[givesWay], "u"), R::GaveWay);
        QCOMPARE(caps.signIn(&ids[n], "u"), R::None);
    }

    // A flood from 16 networks turns the share over 20 times: a client of
    // another network that holds one place is never the one to give way,
    // nor a connection of the flood's networks whose sign-in has arrived.
    void floodOfSixteenNetworksNeverPushesOutAClient()
    {
        using VexoCore::ConnectionCaps;
        using R = ConnectionCaps::Refusal;
        ConnectionCaps caps(ConnectionCaps::Bounds{}); // the defaults: 128 in the share, 16 per network
        QCOMPARE(caps.maxPerNetwork(), 16);
        int client = 0;
        int signing = 0;
        QCOMPARE(caps.admit(&client, "192.0.2.1"), R::None);
        QCOMPARE(caps.admit(&signing, "10.3.0.200"), R::None);
        QVERIFY(caps.signingIn(&signing));
        std::vector<int> flood(20 * 128);
        int gaveWay = 0;
        for (size_t i = 0; i < flood.size(); ++i)
        {
            const QString address = QString("10.3.%1.%2").arg(i % 16).arg(i / 16 % 200);
            const void* gave = nullptr;
            QCOMPARE(caps.admit(&flood[i], address, false, &gave), R::None);
            QVERIFY(gave != &client);
            QVERIFY(gave != &signing);
            QVERIFY(gave != &flood[i]);
            if (gave != nullptr)
            {
                ++gaveWay;
                caps.release(gave);
            }
        }
        QVERIFY(gaveWay >= int(flood.size()) - 128);
        QCOMPARE(caps.signIn(&client, "u"), R::None);
        QCOMPARE(caps.signIn(&signing, "v"), R::None);
    }

    // Connections that gave way are ending: they keep no new connection
    // out at the total, within a room of the share's size beyond it.
    void connectionsThatGaveWayLeaveTheTotalToNewOnes()
    {
        using VexoCore::ConnectionCaps;
        using R = ConnectionCaps::Refusal;
        ConnectionCaps::Bounds bounds;
        bounds.maxTotal = 8;
        bounds.maxPerAddress = 1;
        bounds.maxNotSignedIn = 4;
        ConnectionCaps caps(bounds);
        int ids[16];
        std::vector<const void*> gaveWay;
        for (int i = 0; i < 12; ++i)
        {
            const void* gave = nullptr;
            QCOMPARE(caps.admit(&ids[i], QString("10.0.%1.1").arg(i), false, &gave), R::None);
            QCOMPARE(gave != nullptr, i >= 4);
            if (gave != nullptr)
                gaveWay.push_back(gave);
        }
        // Four live, eight ending: the room is used.
        QCOMPARE(caps.total(), 12);
        const void* gave = nullptr;
        QCOMPARE(caps.admit(&ids[12], "10.0.12.1", false, &gave), R::Total);
        caps.release(gaveWay.front());
        QCOMPARE(caps.admit(&ids[12], "10.0.12.1", false, &gave), R::None);
        QCOMPARE(gave, static_cast<const void*>(&ids[8]));
    }
};

QTEST_GUILESS_MAIN(TestServerNet)
#include "tst_servernet.moc"
