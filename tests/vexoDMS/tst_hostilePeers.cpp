// The media server against hostile peers, in the program: connection floods
// before and after sign-in (run with a soft limit of 1,024 open files), the
// empty password through the relay, pushes to every connection of a user,
// frames of millions of messages or of nested values, log floods before
// sign-in, peers from many addresses that refill the connection table,
// unfinished frames, long texts that one user's connections send at once,
// room for the administrator's largest request, silent connections, clients
// that never read their answers and password guessing; floods of
// connections from 16 networks while clients sign in, peers that write 1 MiB
// before sign-in, large requests let go once answered, and refused requests
// of a signed-in user against the log.
#include "FakeRelayServer.h"
#include "NetNamespace.h"
#include "RelayRemoteClient.h"
#include "ServerOnFakeRelay.h"
#include "ServerProbes.h"
#include "ServerRun.h"
#include "SocketTable.h"
#include "ToldFailure.h"
#include "WireTestClient.h"

#include "vexoCore/JsonText.h"
#include "vexoCore/Utils.h"
#include "vexoCore/serverNetwork/PeerLogBudget.h"
#include "vexoCore/serverNetwork/ServerLimits.h"
#include "vexoCore/serverNetwork/SignInDelays.h"
#include "vexoCore/serverNetwork/WireFrame.h"

#include <QtTest>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using VexoCore::DTO;
using VexoCore::ServerLimits;

namespace
{
constexpr qint64 MiB = 1024 * 1024;
const QString RelayKey = "Key12345";
const QString ServerSign = "server-sign";

QByteArray frameOf(const DTO& message)
{
    return VexoCore::WireFrame::encode(VexoCore::WireFrame::arrayText(message));
}

// Starts the program on a free port with a soft limit of 1,024 open files
// (the hard one stays), as a desktop session starts it; the test's own
// limit is back once the program has started.
bool startWithSmallFileLimit(ServerRun& run, quint16& port)
{
    return run.startQuietOnFreePort(port,
                                    [&run](quint16 on)
                                    {
                                        rlimit mine{};
                                        ::getrlimit(RLIMIT_NOFILE, &mine);
                                        rlimit small = mine;
                                        small.rlim_cur = std::min<rlim_t>(1024, mine.rlim_max);
                                        ::setrlimit(RLIMIT_NOFILE, &small);
                                        const bool started = run.startQuietOn(on);
                                        ::setrlimit(RLIMIT_NOFILE, &mine);
                                        return started;
                                    });
}

// The test itself holds thousands of sockets.
void raiseOwnFileLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Writes the first bytes on each of the connecting non-blocking sockets as
// soon as it is connected, for up to timeoutMs; the number of sockets that
// took them whole.
int sendOnceConnected(std::vector<int> waiting, const QByteArray& firstBytes, int timeoutMs, int pollMs)
{
    int sent = 0;
    QDeadlineTimer deadline(timeoutMs);
    while (!waiting.empty() && !deadline.hasExpired())
    {
        std::vector<pollfd> polls;
        for (int fd : waiting)
            polls.push_back(pollfd{fd, POLLOUT, 0});
        if (::poll(polls.data(), polls.size(), pollMs) <= 0)
            continue;
        std::vector<int> still;
        for (const pollfd& p : polls)
        {
            if (p.revents == 0)
                still.push_back(p.fd);
            else if (::send(p.fd, firstBytes.constData(), size_t(firstBytes.size()),
                            MSG_NOSIGNAL | MSG_DONTWAIT) == firstBytes.size())
                ++sent;
        }
        waiting.swap(still);
    }
    return sent;
}

// Plain sockets from one local loopback address (127.0.0.0/8 is all this
// machine), opened at once; each writes its first bytes once connected and
// then holds the connection without reading.
class Flood
{
public:
    ~Flood() { closeAll(); }

    // The number of connections that took their first bytes.
    int open(const char* localAddress, quint16 port, int count, const QByteArray& firstBytes)
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, localAddress, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<int> waiting;
        for (int i = 0; i < count; ++i)
        {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0)
                break;
            m_fds.push_back(fd);
            // The port chosen here never keeps another suite's server from listening on it.
            const int reuse = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
                continue;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0 ||
                errno == EINPROGRESS)
                waiting.push_back(fd);
        }
        return sendOnceConnected(std::move(waiting), firstBytes, 60000, 200);
    }

    void closeAll()
    {
        for (int fd : m_fds)
            ::close(fd);
        m_fds.clear();
    }

    const std::vector<int>& fds() const { return m_fds; }

private:
    std::vector<int> m_fds;
};

// Ends the server (SIGKILL) once its memory has grown past a limit, so that
// a server without the bound under test never takes the machine's memory.
class MemoryWatch
{
public:
    MemoryWatch(qint64 pid, qint64 baseKb, qint64 limitBytes)
        : m_thread(
              [this, pid, baseKb, limitBytes]
              {
                  while (!m_stop)
                  {
                      if ((procStatus(pid, "VmRSS") - baseKb) * 1024 > limitBytes)
                      {
                          m_fired = true;
                          ::kill(pid_t(pid), SIGKILL);
                          return;
                      }
                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  }
              })
    {
    }
    ~MemoryWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    bool fired() const { return m_fired; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

// Sockets whose peer has closed the connection.
int closedByPeer(const std::vector<int>& fds)
{
    std::vector<pollfd> polls;
    for (int fd : fds)
        polls.push_back(pollfd{fd, POLLRDHUP, 0});
    ::poll(polls.data(), polls.size(), 0);
    return int(std::count_if(polls.begin(), polls.end(),
                             [](const pollfd& p) { return p.revents & (POLLRDHUP | POLLHUP | POLLERR); }));
}

// Writes the bytes whole on each socket, as fast as each takes them, until
// every socket has taken them or been closed by its peer, for up to
// timeoutMs; the number of sockets that took them whole.
int pushToAll(const std::vector<int>& fds, const QByteArray& bytes, int timeoutMs)
{
    std::vector<std::pair<int, qint64>> left; // descriptor, bytes written
    for (int fd : fds)
        left.emplace_back(fd, 0);
    int whole = 0;
    QDeadlineTimer deadline(timeoutMs);
    while (!left.empty() && !deadline.hasExpired())
    {
        std::vector<pollfd> polls;
        for (const auto& entry : left)
            polls.push_back(pollfd{entry.first, POLLOUT, 0});
        if (::poll(polls.data(), polls.size(), 100) <= 0)
            continue;
        std::vector<std::pair<int, qint64>> still;
        for (size_t i = 0; i < polls.size(); ++i)
        {
            auto entry = left[i];
            if (polls[i].revents & (POLLERR | POLLHUP))
                continue;
            if (polls[i].revents & POLLOUT)
            {
                const ssize_t n = ::send(entry.first, bytes.constData() + entry.second,
                                         size_t(bytes.size() - entry.second), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    continue;
                entry.second += std::max<ssize_t>(n, 0);
                if (entry.second == bytes.size())
                {
                    ++whole;
                    continue;
                }
            }
            still.push_back(entry);
        }
        left.swap(still);
    }
    return whole;
}

// Text no compressor shrinks much, the same every run.
QString noise(int chars)
{
    std::mt19937 random(58);
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QString text(chars, Qt::Uninitialized);
    for (QChar& c : text)
        c = QLatin1Char(alphabet[random() % 64]);
    return text;
}

// "[" + count copies of the element joined by "," + "]".
QByteArray arrayOf(const QByteArray& element, int count)
{
    QByteArray text;
    text.reserve(int(qint64(element.size() + 1) * count + 2));
    text.append('[');
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            text.append(',');
        text.append(element);
    }
    text.append(']');
    return text;
}

// One frame of one ping whose "x" holds the value's text.
QByteArray pingFrameHolding(const QByteArray& value)
{
    QByteArray text = R"([{"FN":"userSession_trPing","_receiver":"holding","x":)" + value + "}]";
    return VexoCore::WireFrame::encode(text);
}

// Sockets made in the namespace from each of its addresses (perAddress
// each) to the server; each writes its first bytes once connected and then
// holds on. Returns the descriptors (the caller closes them).
std::vector<int> holdFromInside(const NetNamespace& ns, const QList<QHostAddress>& from,
                                const QHostAddress& to, quint16 port, int perAddress,
                                const QByteArray& firstBytes)
{
    std::vector<int> fds;
    std::vector<int> waiting;
    for (const QHostAddress& address : from)
        for (int i = 0; i < perAddress; ++i)
        {
            const int family = address.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
            const int fd = ns.socketInside(family);
            if (fd < 0)
                continue;
            fds.push_back(fd);
            socklen_t size = 0;
            const sockaddr_storage local = NetNamespace::socketAddress(address, 0, &size);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), size) != 0)
                continue;
            const sockaddr_storage server = NetNamespace::socketAddress(to, port, &size);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), size) == 0 || errno == EINPROGRESS)
                waiting.push_back(fd);
        }
    sendOnceConnected(std::move(waiting), firstBytes, 30000, 50);
    return fds;
}

// Connections from the namespace's addresses, one address after the other,
// about perSecond, made by a thread of its own (inside the namespace) until
// the object goes; each writes "[" once made (with junkSignIns a whole
// sign-in of a sign the server does not know, a new one each) and is closed
// after holdMs, so
// at most perSecond * holdMs / 1000 are open at once. Peers that never sign
// in and keep the share of those not signed in turning over. The flood goes
// no faster than the server takes its connections in: while more than a few
// wait in the listening socket's queue, it makes none (on a busy machine a
// flood the server cannot even accept would only measure the machine).
class NetworkFlood
{
public:
    NetworkFlood(const NetNamespace& ns, const QList<QHostAddress>& from, const QHostAddress& to,
                 quint16 port, int perSecond, int holdMs, bool junkSignIns = false)
        : m_junkSignIns(junkSignIns),
          m_thread([this, path = QString("/var/run/netns/%1").arg(ns.name()).toLocal8Bit(), from, to, port,
                    perSecond, holdMs] { run(path, from, to, port, perSecond, holdMs); })
    {
    }
    ~NetworkFlood()
    {
        m_stop = true;
        m_thread.join();
    }
    qint64 made() const { return m_made; }

private:
    void run(const QByteArray& path, const QList<QHostAddress>& from, const QHostAddress& to, quint16 port,
             int perSecond, int holdMs)
    {
        const int ns = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        const bool inside = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
        if (ns >= 0)
            ::close(ns);
        if (!inside)
            return;
        std::deque<std::pair<int, qint64>> open; // descriptor, made at
        std::vector<std::pair<int, QByteArray>> unsent;
        const QByteArray password = VexoCore::Utils::getPwdHash("a guess").toUtf8();
        QElapsedTimer clock;
        clock.start();
        socklen_t toSize = 0;
        const sockaddr_storage server = NetNamespace::socketAddress(to, port, &toSize);
        double due = 0;
        qint64 last = 0;
        qint64 lookedAt = -50;
        bool held = false;
        while (!m_stop)
        {
            const qint64 now = clock.elapsed();
            for (const auto& [fd, bytes] : unsent)
                ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            unsent.clear();
            // The connections due since the last turn, at most a tenth of a
            // second's worth (none are made up for later).
            due = std::min(due + double(now - last) * perSecond / 1000, perSecond / 10.0);
            last = now;
            // The queue is looked at every 50 ms (its table lists every
            // connection of the machine).
            if (now - lookedAt >= 50)
            {
                lookedAt = now;
                held = acceptQueue(port) > MaxWaiting;
            }
            if (held)
                due = 0;
            for (; due >= 1; due -= 1)
            {
                const QHostAddress& local = from[int(m_made % from.size())];
                ++m_made;
                const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (fd < 0)
                    break;
                socklen_t size = 0;
                const sockaddr_storage address = NetNamespace::socketAddress(local, 0, &size);
                open.emplace_back(fd, now);
                if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
                    (::connect(fd, reinterpret_cast<const sockaddr*>(&server), toSize) == 0 ||
                     errno == EINPROGRESS))
                    unsent.emplace_back(fd, m_junkSignIns ? VexoCore::WireFrame::encode(
                                                                R"([{"FN":"auth_trAuth","sign":"junk-)" +
                                                                QByteArray::number(m_made.load()) +
                                                                R"(","SID":")" + password + R"("}])")
                                                          : QByteArray("["));
            }
            while (!open.empty() && now - open.front().second >= holdMs)
            {
                ::close(open.front().first);
                open.pop_front();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (const auto& entry : open)
            ::close(entry.first);
    }

    // How many connections to the server's port wait in its listening
    // socket's queue, not yet taken in (0 when it is not found). Read from
    // this process's view of the server's network (its main thread stays
    // there; the flood's thread joined the namespace).
    static int acceptQueue(quint16 port)
    {
        int waiting = 0;
        for (const SocketTable::Entry& entry :
             SocketTable::read({"tcp", "tcp6"}, QString::number(QCoreApplication::applicationPid())))
            if (entry.localPort == port && entry.state == SocketTable::Listening)
                waiting += int(entry.receiveQueue);
        return waiting;
    }
    static constexpr int MaxWaiting = 8;

    const bool m_junkSignIns;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_made{0};
    std::thread m_thread;
};

DTO deviceCreate(const QString& name)
{
    return DTO{{"FN", "device_trCreate"},
               {"values", QJsonObject{{"deviceName", name},
                                      {"rstIdDeviceType", 2},
                                      {"source", "rtsp://127.0.0.1/" + name},
                                      {"enabled", false}}}};
}

// A signed-in client's request to a controller that does not exist: an error
// line of the server's own, written after a flood. The ping's answer shows
// that the server has handled the request.
void causeLateError(quint16 port, const QString& sign)
{
    WireTestClient client;
    QVERIFY(client.signIn(port, sign));
    client.send(DTO{{"FN", "noSuchController_trGetList"}, {"_receiver", "late error"}});
    QCOMPARE(client.ask("userSession_trPing").value("RES"), QJsonValue(true));
}

// Whether the main log holds that error line.
bool lateErrorLogged(const ServerRun& run)
{
    const QStringList lines = run.mainLogLines();
    return std::any_of(lines.begin(), lines.end(),
                       [](const QString& l) { return l.startsWith("E ") && l.contains("noSuchController"); });
}
} // namespace

class TestHostilePeers : public QObject
{
    Q_OBJECT

    // The program signed in at the fake relay under ServerSign, user2 with
    // the password "long enough".
    bool startWithRelay(ServerRun& run, FakeRelayServer& relay, quint16& port,
                        const QString& adminPassword = QString())
    {
        if (!run.startQuietOnFreePort(port) || run.stop() != 0 ||
            !setPassword(run.path("var/lib/vexoDMS/main.db"), "user2", "long enough") ||
            (!adminPassword.isEmpty() &&
             !setPassword(run.path("var/lib/vexoDMS/main.db"), "admin", adminPassword)))
            return false;
        return startOnFakeRelay(run, relay, port, ServerSign, RelayKey);
    }

    // The relayed request's answer (inner message), or a message naming what is missing.
    DTO askRelayed(RelayRemoteClient& remote, DTO request, const QString& sign, const QString& pwd,
                   const QStringList& answers)
    {
        request.insert("sign", sign);
        request.insert("pwd", pwd);
        remote.send(ServerSign, VexoCore::Utils::getPwdHash(RelayKey), request);
        DTO envelope;
        const bool got = remote.wire.waitForMessage(
            [&answers](const DTO& m)
            {
                return m.value("FN").toString() == "tcpRelay_srRequest" &&
                       answers.contains(m.value("wrappedMessage").toObject().value("FN").toString());
            },
            &envelope, 30000);
        return got ? DTO(envelope.value("wrappedMessage").toObject()) : DTO{{"FN", "no answer"}};
    }

private slots:
    void initTestCase() { raiseOwnFileLimit(); }

    // Floods of connections that hold on: before sign-in from one address,
    // and signed in as one user. Past their bounds new connections are closed
    // at once (one log line per address and minute), the process keeps its
    // open files and threads within bounds, and a fresh administrator is
    // served meanwhile.
    void connectionFloodsLeaveTheServerServing_data()
    {
        QTest::addColumn<QString>("fromAddress");
        QTest::addColumn<int>("connections");
        QTest::addColumn<QString>("sign"); // empty: the flood never signs in
        QTest::newRow("2,000 not signed in") << "127.0.0.2" << 2000 << QString();
        QTest::newRow("500 signed in") << "127.0.0.3" << 500 << "user1";
    }
    void connectionFloodsLeaveTheServerServing()
    {
        QFETCH(QString, fromAddress);
        QFETCH(int, connections);
        QFETCH(QString, sign);
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        VERIFY_TOLD(startWithSmallFileLimit(run, port), run.standardError());
        const qint64 pid = run.process().processId();
        {
            WireTestClient warmUp;
            QVERIFY(warmUp.signIn(port, "admin"));
        }
        const qint64 threadsBefore = procStatus(pid, "Threads");

        // One byte holds a connection past the first-data time; a sign-in
        // frame signs it in.
        const QByteArray first =
            sign.isEmpty()
                ? QByteArray("[")
                : frameOf(
                      DTO{{"FN", "auth_trAuth"}, {"sign", sign}, {"SID", WireTestClient::emptyPwdHash()}});
        Flood flood;
        flood.open(fromAddress.toLatin1().constData(), port, connections, first);

        QElapsedTimer served;
        served.start();
        WireTestClient admin;
        QVERIFY(admin.signIn(port, "admin"));
        QCOMPARE(admin.ask("device_trGetList").value("RES"), QJsonValue(true));
        qInfo("a fresh administrator was served %lld ms after the flood", served.elapsed());
        const int files = openFiles(pid);
        const qint64 threads = procStatus(pid, "Threads") - threadsBefore;
        qInfo("during the flood: %d open files, %lld more threads", files, threads);
        QVERIFY2(files < 1024, qPrintable(QString::number(files)));
        QVERIFY2(threads <= ServerLimits::DefaultMaxConnectionsPerAddress +
                                ServerLimits::DefaultMaxConnectionsPerUser + 8,
                 qPrintable(QString::number(threads)));

        // Refused at once (as a connection or at its sign-in), and said once
        // for the address: in a line of its own or, where the flood's other
        // lines spent the address's log budget of the minute first (a busy
        // server lets more of its connections give way, each with a line),
        // in the summary of the lines left out, which names the address once
        // the minute is over and a connection comes or goes.
        const QByteArray refused = QString("from '%1' closed at once").arg(fromAddress).toUtf8();
        const auto summarised = [&run, &fromAddress]
        {
            const QByteArray named = QString("'%1' (").arg(fromAddress).toUtf8();
            for (const QByteArray& line : logBytes(run).split('\n'))
                if (line.contains("were left out in the minute") && line.contains(named))
                    return true;
            return false;
        };
        QElapsedTimer said;
        said.start();
        while (countIn(run, refused) < 1 && !summarised() && said.elapsed() < 150000)
        {
            // A knock that sends nothing: the server closes it after its
            // first-data time, and its end is where the server writes the
            // summary of a minute that is over. Its close paces the knocks.
            WireTestClient knock;
            if (knock.connectTo(port))
                knock.waitForDisconnected(15000);
        }
        QVERIFY2(countIn(run, refused) >= 1 || summarised(),
                 "the refusals are neither said nor counted in a summary naming the address");
        QVERIFY(countIn(run, refused) <= 1);
        flood.closeAll();
        QCOMPARE(admin.ask("device_trGetList").value("RES"), QJsonValue(true));
        // Start-up took the soft limit up to the hard one.
        const auto limits = openFileLimits(pid);
        QCOMPARE(limits.first, limits.second);
        QCOMPARE(run.stop(), 0);
        // Read, never written.
        for (const QString& key : {"server/maxConnections", "server/maxConnectionsPerAddress",
                                   "server/maxConnectionsPerUser", "server/descriptorReserve"})
            QVERIFY2(!run.settingKeys().contains(key), qPrintable(key));
    }

    // The relay is not this machine: through it the empty password is
    // refused exactly as a wrong password is (and as a direct sign-in from
    // another machine is), with a log line saying why; a real password
    // still runs the request.
    void relayedEmptyPasswordIsRefused_data()
    {
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("answer");
        QTest::newRow("administrator, empty password") << "admin" << QString() << "auth_srKeyIsNotMatch";
        QTest::newRow("user, wrong password") << "user2"
                                              << "wrong"
                                              << "auth_srKeyIsNotMatch";
        QTest::newRow("user, right password") << "user2"
                                              << "long enough"
                                              << "device_saCreate";
    }
    void relayedEmptyPasswordIsRefused()
    {
        QFETCH(QString, sign);
        QFETCH(QString, password);
        QFETCH(QString, answer);
        FakeRelayServer relay;
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        VERIFY_TOLD(startWithRelay(run, relay, port), run.standardError());

        RelayRemoteClient remote;
        QVERIFY(remote.signIn(relay, "remote-1"));
        const QString name = QString("relayed-%1").arg(sign);
        const DTO inner = askRelayed(remote, deviceCreate(name), sign, VexoCore::Utils::getPwdHash(password),
                                     {"auth_srKeyIsNotMatch", "device_saCreate"});
        QCOMPARE(inner.value("FN").toString(), answer);
        const bool refused = answer != "device_saCreate";
        QCOMPARE(inner.value("RES").toBool(), !refused);

        // The named user's list, asked directly from this machine.
        WireTestClient owner;
        owner.setServeEventsWhileWaiting(true); // the fake relay runs in this thread
        QVERIFY(owner.signIn(
            port, sign, VexoCore::Utils::getPwdHash(sign == "admin" ? QString() : QString("long enough"))));
        bool listed = false;
        for (const QJsonValue& row : owner.ask("device_trGetList").value("entries").toArray())
            listed = listed || row.toObject().value("deviceName").toString() == name;
        QCOMPARE(listed, !refused);
        const QByteArray why =
            "Sign-in of 'admin' with the empty password refused: the request comes through "
            "the relay, which is not this machine";
        QCOMPARE(run.stop(), 0); // the log is complete once the program has ended
        QCOMPARE(countIn(run, why), password.isEmpty() ? 1 : 0);
        QCOMPARE(countIn(run, "with the empty password refused"), password.isEmpty() ? 1 : 0);
    }

    // A second connection of the same user, direct or through the relay,
    // leaves the first connection's pushes where they were: every direct
    // connection of the user gets them.
    void secondConnectionKeepsTheFirstConnectionsPushes_data()
    {
        QTest::addColumn<bool>("relayed");
        QTest::newRow("second direct sign-in") << false;
        QTest::newRow("request through the relay") << true;
    }
    void secondConnectionKeepsTheFirstConnectionsPushes()
    {
        QFETCH(bool, relayed);
        const QString pwd = VexoCore::Utils::getPwdHash("long enough");
        FakeRelayServer relay;
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        VERIFY_TOLD(startWithRelay(run, relay, port), run.standardError());

        WireTestClient first;
        first.setServeEventsWhileWaiting(true); // the fake relay runs in this thread
        QVERIFY(first.signIn(port, "user2", pwd));
        WireTestClient second;
        second.setServeEventsWhileWaiting(true);
        RelayRemoteClient remote;
        if (relayed)
        {
            QVERIFY(remote.signIn(relay, "remote-1"));
            QCOMPARE(
                askRelayed(remote, deviceCreate("by-relay"), "user2", pwd, {"device_saCreate"}).value("RES"),
                QJsonValue(true));
        }
        else
        {
            QVERIFY(second.signIn(port, "user2", pwd));
            QCOMPARE(second.ask("device_trCreate", deviceCreate("by-second")).value("RES"), QJsonValue(true));
        }
        QVERIFY(first.waitForFn("device_srInserted"));

        // Later pushes too, whoever causes them.
        first.clearReceived();
        if (!relayed)
            second.clearReceived();
        WireTestClient third;
        third.setServeEventsWhileWaiting(true);
        QVERIFY(third.signIn(port, "user2", pwd));
        QCOMPARE(third.ask("device_trCreate", deviceCreate("by-third")).value("RES"), QJsonValue(true));
        QVERIFY(first.waitForFn("device_srInserted"));
        if (!relayed)
            QVERIFY(second.waitForFn("device_srInserted"));
        QVERIFY(third.waitForFn("device_srInserted"));
        QCOMPARE(run.stop(), 0);
    }

    // Frames of more messages than the bound are refused whole, at once and
    // with one log line, before their messages are built: the connection's
    // thread goes on serving it and the memory stays put. A frame of
    // exactly the bound is served.
    void framesOfTooManyMessagesAreRefusedWhole_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("refused");
        QTest::newRow("8 million empty messages") << QByteArray("{}") << 8000000 << true;
        QTest::newRow("1,001 pings") << QByteArray(R"({"FN":"userSession_trPing"})") << 1001 << true;
        QTest::newRow("1,000 pings") << QByteArray(R"({"FN":"userSession_trPing"})") << 1000 << false;
    }
    void framesOfTooManyMessagesAreRefusedWhole()
    {
        QFETCH(QByteArray, element);
        QFETCH(int, count);
        QFETCH(bool, refused);
        QByteArray text;
        text.reserve(int(qint64(element.size() + 1) * count + 2));
        text.append('[');
        for (int i = 0; i < count; ++i)
        {
            if (i > 0)
                text.append(',');
            text.append(element);
        }
        text.append(']');
        QByteArray frame = qCompress(text, 9);
        text.clear();
        text.squeeze();
        frame.append(VexoCore::WireFrame::terminator());

        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        const qint64 pid = run.process().processId();
        WireTestClient client;
        QVERIFY(client.signIn(port, "user1"));
        QCOMPARE(client.ask("userSession_trPing").value("RES"), QJsonValue(true));
        const qint64 before = procStatus(pid, "VmRSS");

        client.sendRaw(frame);
        client.send(DTO{{"FN", "userSession_trPing"}, {"_receiver", "after"}});
        const auto isAfter = [](const DTO& m) { return m.value("_receiver").toString() == "after"; };
        QVERIFY(client.waitForMessage(isAfter, nullptr, 60000));
        int pings = 0;
        for (const DTO& m : client.messages())
            pings += m.value("FN").toString() == "userSession_saPing" && !isAfter(m) ? 1 : 0;
        QCOMPARE(pings, refused ? 1 : 1 + count);
        const qint64 grownKb = procStatus(pid, "VmHWM") - before;
        qInfo("a frame of %d messages (%d bytes): the peak memory grew by %lld kB", count, frame.size(),
              grownKb);
        QVERIFY2(grownKb * 1024 <= 64 * MiB, qPrintable(QString::number(grownKb)));
        QCOMPARE(run.stop(), 0);
        const QByteArray line = "messages refused whole (setting 'server/maxMessagesPerFrame')";
        QCOMPARE(countIn(run, line), refused ? 1 : 0);
        QVERIFY(!run.settingKeys().contains("server/maxMessagesPerFrame"));
    }

    // Peers that never sign in write only a short prefix of what they send
    // and a few lines each: the log stays small, and once ordinary lines
    // fill what they may use of a capped file, errors still have room.
    void logFloodsBeforeSignInLeaveRoomForErrors_data()
    {
        QTest::addColumn<int>("peers");
        QTest::addColumn<QByteArray>("bytesEach"); // what each peer sends
        QTest::addColumn<qint64>("cap");           // 0: the default
        const QByteArray longSign =
            frameOf(DTO{{"FN", "auth_trAuth"}, {"sign", QString(4000000, 'x')}, {"SID", "0"}});
        QByteArray junk;
        for (int i = 0; i < 5000; ++i)
            junk += VexoCore::WireFrame::encode("not json");
        QTest::newRow("70 frames with a 4 MB sign") << 70 << longSign << qint64(0);
        QTest::newRow("5,000 unparsable frames of one peer") << 1 << junk << qint64(0);
        QTest::newRow("70 frames with a 4 MB sign, small cap") << 70 << longSign << qint64(200 * 1000);
    }
    void logFloodsBeforeSignInLeaveRoomForErrors()
    {
        QFETCH(int, peers);
        QFETCH(QByteArray, bytesEach);
        QFETCH(qint64, cap);
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        // The flood's sign-ins are refused at once, never slowed as guesses:
        // this is about what they leave in the log.
        run.writeSettings({{"server/signInFreeAttempts", 1000000}});
        if (cap > 0)
            run.writeSettings({{"log/maxFileBytes", cap}});
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());

        // A few peers at a time, within the bound of connections per address.
        constexpr int AtOnce = 8;
        for (int p = 0; p < peers; p += AtOnce)
        {
            std::vector<std::unique_ptr<WireTestClient>> batch;
            for (int i = p; i < std::min(peers, p + AtOnce); ++i)
            {
                batch.push_back(std::make_unique<WireTestClient>());
                QVERIFY(batch.back()->connectTo(port));
                batch.back()->sendRaw(bytesEach);
            }
            for (auto& peer : batch)
                QVERIFY(peer->waitForDisconnected(30000));
        }
        // Later, an error: a first message without "sign" or "SID", from
        // another address (the flood's own may be silenced for its minute).
        WireTestClient late;
        QVERIFY(late.socket().bind(QHostAddress("127.0.0.2")));
        QVERIFY(late.connectTo(port));
        late.send(DTO{{"FN", "auth_trAuth"}, {"_receiver", "late error"}});
        QVERIFY(late.waitForDisconnected(30000));
        QCOMPARE(run.stop(), 0);
        const QByteArray log = logBytes(run);
        qInfo("log after the flood: %d bytes", log.size());
        QVERIFY2(log.size() < MiB, qPrintable(QString::number(log.size())));
        const QStringList lines = run.mainLogLines();
        const auto lateError = [](const QString& line)
        {
            return line.startsWith("E Incoming message doesn't contains 'sign' or 'SID'") &&
                   line.contains("late error");
        };
        QVERIFY(std::any_of(lines.begin(), lines.end(), lateError));
    }

    // Password guessing: after a few wrong passwords from an address, a
    // further attempt from there (of any sign) waits, said once in the log
    // for the address and for the sign from there; one that would wait
    // longer than a moment is not checked and is told to try again later
    // (never answered as a wrong password), and the right password is taken
    // once the delay has passed. The sign from another address is not
    // slowed: a guesser never locks the owner out. Through the relay (whose
    // one thread serves every relayed peer) the relayed peer counts as the
    // address.
    void passwordGuessingIsSlowed_data()
    {
        QTest::addColumn<QString>("guessFrom"); // wrong passwords for "user2"
        QTest::addColumn<QString>("probeSign"); // then the right password
        QTest::addColumn<QString>("probeFrom");
        QTest::addColumn<bool>("waits");
        QTest::newRow("same sign, same address") << "127.0.0.2"
                                                 << "user2"
                                                 << "127.0.0.2" << true;
        QTest::newRow("same sign, another address") << "127.0.0.2"
                                                    << "user2"
                                                    << "127.0.0.3" << false;
        QTest::newRow("another sign, same address") << "127.0.0.2"
                                                    << "user1"
                                                    << "127.0.0.2" << true;
        QTest::newRow("another sign, another address") << "127.0.0.2"
                                                       << "user1"
                                                       << "127.0.0.3" << false;
        QTest::newRow("through the relay") << "relay peer 'remote-1'"
                                           << "user2"
                                           << "relay peer 'remote-1'" << true;
    }
    void passwordGuessingIsSlowed()
    {
        QFETCH(QString, guessFrom);
        QFETCH(QString, probeSign);
        QFETCH(QString, probeFrom);
        QFETCH(bool, waits);
        constexpr int FreeAttempts = 3;
        constexpr qint64 FirstDelayMs = 8000;
        const bool relayed = guessFrom.startsWith("relay");
        ServerRun run;
        QVERIFY(run.valid());
        FakeRelayServer relay;
        RelayRemoteClient remote;
        quint16 port = 0;
        // The log budget of peers not signed in is opened wide: the retries
        // told to try again later would spend it before the lines checked.
        run.writeSettings({{"server/signInFreeAttempts", FreeAttempts},
                           {"server/signInFirstDelayMs", FirstDelayMs},
                           {"server/signInMaxDelayMs", 2 * FirstDelayMs},
                           {"log/beforeSignInBytesPerMinutePerAddress", 1 << 20},
                           {"log/beforeSignInBytesPerMinute", 1 << 22}});
        // user2's password is "long enough", the others' empty (taken from this machine).
        if (relayed)
        {
            VERIFY_TOLD(startWithRelay(run, relay, port), run.standardError());
            QVERIFY(remote.signIn(relay, "remote-1"));
        }
        else
        {
            VERIFY_TOLD(run.startQuietOnFreePort(port) && run.stop() == 0 &&
                            setPassword(run.path("var/lib/vexoDMS/main.db"), "user2", "long enough") &&
                            run.startQuietOnFreePort(port),
                        run.standardError());
        }
        const auto passwordOf = [](const QString& sign)
        { return VexoCore::Utils::getPwdHash(sign == "user2" ? "long enough" : ""); };
        const QString taken = relayed ? "device_saGetList" : "auth_saAuth taken";
        const QString refused = relayed ? "auth_srKeyIsNotMatch" : "auth_saFailed";
        const QString tryLater = "auth_saAuth try later";

        // What the answer to one sign-in attempt says.
        const auto attempt = [&](const QString& sign, const QString& from, const QString& pwd)
        {
            DTO answer;
            if (from.startsWith("relay"))
            {
                answer = askRelayed(remote, DTO{{"FN", "device_trGetList"}}, sign, pwd,
                                    {"auth_srKeyIsNotMatch", "device_saGetList", "auth_saAuth"});
            }
            else
            {
                WireTestClient client;
                client.socket().bind(QHostAddress(from));
                if (!client.connectTo(port))
                    return QString("no connection");
                client.send(DTO{{"FN", "auth_trAuth"}, {"sign", sign}, {"SID", pwd}});
                // Long enough for any wait these settings allow.
                const auto isAnswer = [](const DTO& m) {
                    return m.value("FN").toString() == "auth_saAuth" ||
                           m.value("FN").toString() == "auth_saFailed";
                };
                if (!client.waitForMessage(isAnswer, &answer, 60000))
                    return QString("no answer");
            }
            const QString fn = answer.value("FN").toString();
            if (fn == "auth_saAuth" && answer.value("RES") == QJsonValue(true))
                return fn + " taken";
            if (fn == "auth_saAuth" && answer.value("ERRCODE") == QJsonValue(4000) &&
                answer.value("exception_description").toString().contains("try again later"))
                return tryLater;
            return fn;
        };
        const QString wrong = VexoCore::Utils::getPwdHash("a guess");
        for (int i = 0; i < FreeAttempts; ++i)
            QCOMPARE(attempt("user2", guessFrom, wrong), refused);

        QElapsedTimer waited;
        waited.start();
        if (waits)
        {
            // Too soon: not checked, told to try again later, then taken
            // once the delay has passed.
            QCOMPARE(attempt(probeSign, probeFrom, passwordOf(probeSign)), tryLater);
            QString last;
            QDeadlineTimer deadline(60000);
            while ((last = attempt(probeSign, probeFrom, passwordOf(probeSign))) == tryLater &&
                   !deadline.hasExpired())
                QTest::qWait(200);
            QCOMPARE(last, taken);
        }
        else
        {
            QCOMPARE(attempt(probeSign, probeFrom, passwordOf(probeSign)), taken);
        }
        const qint64 elapsed = waited.elapsed();
        qInfo("after %d wrong passwords the right one was taken in %lld ms", FreeAttempts, elapsed);
        // The wait counts from the last wrong password's check, which the
        // refusal's short pause and the new connection follow.
        if (waits)
            QVERIFY2(elapsed >= FirstDelayMs / 2, qPrintable(QString::number(elapsed)));
        else
            QVERIFY2(elapsed < FirstDelayMs / 2, qPrintable(QString::number(elapsed)));
        QCOMPARE(run.stop(), 0);
        const QByteArray waitLine = " wait before their check";
        // Said once the first attempt past the free ones is admitted.
        QCOMPARE(countIn(run, "Sign-in attempts from " + guessFrom.toUtf8() + waitLine), waits ? 1 : 0);
        QCOMPARE(countIn(run, "Sign-in attempts for sign 'user2' from " + guessFrom.toUtf8() + waitLine),
                 waits && probeSign == "user2" ? 1 : 0);
        QCOMPARE(countIn(run, "refused unchecked") > 0, relayed && waits);
        QCOMPARE(countIn(run, "told to try again later") > 0, waits);
    }

    // Ten clients sign in, ask for large answers and read nothing: what the
    // server holds for them together stays under the bound for all
    // connections (lowered here), well below what each may hold alone.
    void connectionsReadingNothingKeepMemoryBounded()
    {
        constexpr int Clients = 10;
        constexpr int RequestsEach = 480;
        constexpr qint64 PerConnection = 32 * MiB;
        constexpr qint64 Total = 16 * MiB;
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        run.writeSettings({{"server/writeQueueLimitBytes", PerConnection},
                           {"server/writeQueueTotalLimitBytes", Total},
                           {"server/writeStallTimeoutMs", 600000}});
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        const qint64 pid = run.process().processId();
        // Each answer carries the padding back in its copy of the request
        // (whole while the request stays within what an answer repeats).
        const QByteArray request = frameOf(DTO{{"FN", "userSession_trPing"}, {"pad", noise(60 * 1024)}});
        {
            WireTestClient warmUp;
            QVERIFY(warmUp.signIn(port, "user1"));
            warmUp.sendRaw(request);
            QVERIFY(warmUp.waitForFn("userSession_saPing", nullptr, 30000));
        }
        const qint64 before = procStatus(pid, "VmRSS");

        std::vector<std::unique_ptr<NonReader>> clients;
        for (int i = 0; i < Clients; ++i)
        {
            clients.push_back(std::make_unique<NonReader>());
            QVERIFY(clients.back()->connectTo(port));
            // The sign-in goes out at once, within the server's time for a
            // new connection's first bytes; the requests follow.
            clients.back()->queue(frameOf(
                DTO{{"FN", "auth_trAuth"}, {"sign", "user1"}, {"SID", WireTestClient::emptyPwdHash()}}));
            clients.back()->pump();
            for (int r = 0; r < RequestsEach; ++r)
                clients.back()->queue(request);
            clients.back()->pump();
        }
        // Every connection stops taking requests once the queues are full.
        const auto pausedConnections = [&run]
        {
            static const QRegularExpression pausedRe(
                "requests of this connection wait until they drain\\. Connection key = '([^']+)'");
            QSet<QString> keys;
            for (const QString& line : run.mainLogLines())
            {
                const auto match = pausedRe.match(line);
                if (match.hasMatch())
                    keys.insert(match.captured(1));
            }
            return keys.size();
        };
        QDeadlineTimer deadline(240000);
        while (pausedConnections() < Clients && !deadline.hasExpired())
        {
            for (auto& client : clients)
                client->pump();
            QTest::qWait(100);
        }
        if (pausedConnections() != Clients)
            for (const QString& line : run.mainLogLines().filter(QRegularExpression("^[WE] ")))
                qInfo("%s", qPrintable(line.left(400)));
        QCOMPARE(pausedConnections(), Clients);
        const qint64 grownKb = procStatus(pid, "VmRSS") - before;
        qInfo("%d clients reading nothing: the server's memory grew by %lld kB", Clients, grownKb);
        QVERIFY2(grownKb * 1024 < 5 * PerConnection, qPrintable(QString::number(grownKb)));

        // Meanwhile another client is served.
        WireTestClient other;
        QVERIFY(other.signIn(port, "user2"));
        QCOMPARE(other.ask("device_trGetList").value("RES"), QJsonValue(true));
        clients.clear();
        QCOMPARE(run.stop(), 0);
    }

    // A frame whose one message holds millions of nested values (or nests
    // deep) is refused whole while it inflates, before and after sign-in:
    // the next message is answered at once and the memory stays put. A
    // message of many values within the bound is served.
    void nestedValuesAreRefusedBeforeTheyAreBuilt_data()
    {
        QTest::addColumn<QByteArray>("value"); // what the ping's "x" holds
        QTest::addColumn<int>("peers");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("line"); // empty: served
        const QByteArray values = "values refused whole (setting 'server/maxValuesPerFrame')";
        const QByteArray levels = "levels refused whole (setting 'server/maxFrameDepth')";
        // 21 MB of text, within what a signed-in peer may send.
        QTest::newRow("7 million {} in one ping, signed in") << arrayOf("{}", 7000000) << 1 << true << values;
        QTest::newRow("200 levels deep, signed in")
            << QByteArray(200, '[') + QByteArray(200, ']') << 1 << true << levels;
        // Before sign-in a frame may hold a few KiB only: deep, not wide.
        QTest::newRow("200 levels deep, 12 peers before sign-in")
            << QByteArray(200, '[') + QByteArray(200, ']') << 12 << false << levels;
        QTest::newRow("90,000 numbers, signed in") << arrayOf("1", 90000) << 1 << true << QByteArray();
        QByteArray members = "{";
        for (int i = 0; i < 10000; ++i)
            members +=
                (i ? ",\"m" : "\"m") + QByteArray::number(10000 + i) + "\":\"" + QByteArray(1000, 'y') + '"';
        members += '}';
        QTest::newRow("10,000 members of 1 KB, signed in") << members << 1 << true << QByteArray();
    }
    void nestedValuesAreRefusedBeforeTheyAreBuilt()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, peers);
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, line);
        const QByteArray frame = pingFrameHolding(value);
        value.clear();
        value.squeeze();

        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        const qint64 pid = run.process().processId();
        {
            WireTestClient warmUp;
            QVERIFY(warmUp.signIn(port, "user1"));
            QCOMPARE(warmUp.ask("userSession_trPing").value("RES"), QJsonValue(true));
        }
        const qint64 before = procStatus(pid, "VmRSS");

        QElapsedTimer took;
        took.start();
        std::vector<std::unique_ptr<WireTestClient>> clients;
        for (int i = 0; i < peers; ++i)
        {
            clients.push_back(std::make_unique<WireTestClient>());
            WireTestClient& client = *clients.back();
            if (signedIn)
                QVERIFY(client.signIn(port, "user1"));
            else
                QVERIFY(client.connectTo(port));
            client.sendRaw(frame);
            if (!signedIn)
                client.send(
                    DTO{{"FN", "auth_trAuth"}, {"sign", "user1"}, {"SID", WireTestClient::emptyPwdHash()}});
            client.send(DTO{{"FN", "userSession_trPing"}, {"_receiver", "after"}});
        }
        const auto isAfter = [](const DTO& m) { return m.value("_receiver").toString() == "after"; };
        for (auto& client : clients)
        {
            QVERIFY(client->waitForMessage(isAfter, nullptr, 120000));
            int held = 0;
            for (const DTO& m : client->messages())
            {
                if (m.value("_receiver").toString() != "holding")
                    continue;
                ++held;
                // The answer repeats the request's short members only, 64 KiB of them at most.
                const QJsonObject echo = m.value("requestParams").toObject();
                QCOMPARE(echo.value("_receiver").toString(), QString("holding"));
                QVERIFY(!echo.value("x").isArray());
                const int echoed = QJsonDocument(echo).toJson(QJsonDocument::Compact).size();
                QVERIFY2(echoed <= 64 * 1024, qPrintable(QString::number(echoed)));
                QCOMPARE(m.value("requestParamsCut"), QJsonValue(true));
            }
            QCOMPARE(held, line.isEmpty() ? 1 : 0);
        }
        const qint64 grownKb = procStatus(pid, "VmHWM") - before;
        qInfo("%d peers, a frame of %d bytes each: answered after %lld ms, the peak memory grew by %lld kB",
              peers, frame.size(), took.elapsed(), grownKb);
        QVERIFY2(grownKb * 1024 <= 64 * MiB, qPrintable(QString::number(grownKb)));
        clients.clear();
        QCOMPARE(run.stop(), 0);
        if (line.isEmpty())
            QCOMPARE(countIn(run, "refused whole"), 0);
        else
            QVERIFY(countIn(run, line) >= 1);
        QVERIFY(!run.settingKeys().contains("server/maxValuesPerFrame"));
    }

    // The relay hands on what remote clients send: a frame on the server's
    // own link to the relay meets the same bounds as one on a direct
    // connection, is refused while it inflates, and the link goes on
    // serving the next remote request.
    void relayLinkRefusesFramesPastTheBounds_data()
    {
        QTest::addColumn<QByteArray>("value"); // what the ping's "x" holds
        QTest::addColumn<QByteArray>("line");
        // Under the bound of one relayed frame's text (24 MiB): a text that
        // packs into a thousandth of itself is refused before it unpacks; one
        // that packs as ordinary text is refused while it unpacks.
        QTest::newRow("6 million {}") << arrayOf("{}", 6000000) << QByteArray("more than 64 times its");
        QByteArray numbers = "[";
        std::mt19937 random(61);
        for (int i = 0; i < 200000; ++i)
            numbers += (i > 0 ? "," : "") + QByteArray::number(quint32(random() % 1000000));
        numbers += "]";
        QTest::newRow("200 thousand numbers")
            << numbers << QByteArray("The message holds more than 100000 values");
        QTest::newRow("200 levels deep") << QByteArray(200, '[') + QByteArray(200, ']')
                                         << QByteArray("The message nests deeper than 64 levels");
    }
    void relayLinkRefusesFramesPastTheBounds()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, line);
        const QByteArray frame = pingFrameHolding(value);
        value.clear();
        value.squeeze();
        FakeRelayServer relay;
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        VERIFY_TOLD(startWithRelay(run, relay, port), run.standardError());
        const qint64 pid = run.process().processId();
        RelayRemoteClient remote;
        QVERIFY(remote.signIn(relay, "remote-1"));
        const QString pwd = VexoCore::Utils::getPwdHash("long enough");
        QCOMPARE(askRelayed(remote, deviceCreate("before"), "user2", pwd, {"device_saCreate"}).value("RES"),
                 QJsonValue(true));
        const qint64 before = procStatus(pid, "VmRSS");

        relay.writeRaw(frame, relay.indexOfSign(ServerSign));
        QTRY_VERIFY_WITH_TIMEOUT(countIn(run, "Received frame refused whole") >= 1, 60000);
        QCOMPARE(askRelayed(remote, deviceCreate("after"), "user2", pwd, {"device_saCreate"}).value("RES"),
                 QJsonValue(true));
        const qint64 grownKb = procStatus(pid, "VmHWM") - before;
        qInfo("a frame of %d bytes from the relay: the peak memory grew by %lld kB", int(frame.size()),
              grownKb);
        QVERIFY2(grownKb * 1024 <= 64 * MiB, qPrintable(QString::number(grownKb)));
        QCOMPARE(run.stop(), 0);
        QCOMPARE(countIn(run, line), 1);
    }

    // One remote client floods the relay road: 200,000 relayed requests, a
    // thousand to a frame, with a wrong key, or with the right key under a
    // sign nobody has. The wrong keys are dropped on arrival and counted in
    // one line a minute (none is logged one by one); the right-key ones wait
    // in the client's bounded queue, and past it are dropped and counted.
    // Another relayed user's request, sent right behind the flood, is
    // answered within 2 s, and the log stays small. With one request to a
    // frame (50,000 frames), the frames' RECEIVE lines stay within the
    // client's log budget too.
    void relayFloodOfOnePeerLeavesTheOthersServed_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("perFrame");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QByteArray>("summary"); // the line that counts what was dropped
        const QByteArray wrongKey = "relayed requests with a wrong key dropped";
        QTest::newRow("wrong key") << "Key99999" << 1000 << 200 << wrongKey;
        QTest::newRow("right key, unknown sign")
            << RelayKey << 1000 << 200
            << QByteArray("relayed requests dropped in the last minute: their sender had too many");
        QTest::newRow("wrong key, one to a frame") << "Key99999" << 1 << 50000 << wrongKey;
    }
    void relayFloodOfOnePeerLeavesTheOthersServed()
    {
        QFETCH(QString, key);
        QFETCH(int, perFrame);
        QFETCH(int, frames);
        QFETCH(QByteArray, summary);
        FakeRelayServer relay;
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        VERIFY_TOLD(startWithRelay(run, relay, port), run.standardError());
        RelayRemoteClient user;
        QVERIFY(user.signIn(relay, "remote-user"));
        const QString pwd = VexoCore::Utils::getPwdHash("long enough");
        const DTO list{{"FN", "device_trGetList"}};
        QCOMPARE(askRelayed(user, list, "user2", pwd, {"device_saGetList"}).value("FN"),
                 QJsonValue("device_saGetList"));

        // As the relay hands them on: envelopes of the flooder's relay sign,
        // each asking for a page of its own, so that a frame of a thousand
        // unpacks within the ratio the link allows (like requests alone
        // would be refused whole, unread).
        QRandomGenerator generator(20261217);
        QByteArray frameText = "[";
        for (int i = 0; i < perFrame; ++i)
        {
            const DTO envelope{
                {"FN", "tcpRelay_srRequest"},
                {"senderSign", "flooder"},
                {"key", VexoCore::Utils::getPwdHash(key)},
                {"wrappedMessage", QJsonObject{{"FN", "device_trGetList"},
                                               {"sign", "nobody"},
                                               {"pwd", VexoCore::Utils::getPwdHash("guess")},
                                               {"_page", int(generator.bounded(1000000))}}}};
            const QByteArray element = VexoCore::WireFrame::arrayText(envelope);
            frameText += (i > 0 ? "," : "") + element.mid(1, element.size() - 2);
        }
        frameText += "]";
        const QByteArray frame = VexoCore::WireFrame::encode(frameText);
        const qint64 ratio = VexoCore::WireFrame::declaredLength(frame) / frame.size();
        qInfo("%lld times its size on the wire", ratio);
        QVERIFY(ratio < 64);
        QByteArray flood;
        for (int i = 0; i < frames; ++i)
            flood += frame;
        qInfo("the flood: %d bytes", int(flood.size()));
        const qint64 logBefore = logBytes(run).size();
        relay.writeRaw(flood, relay.indexOfSign(ServerSign));
        QElapsedTimer answered;
        answered.start();
        QCOMPARE(askRelayed(user, list, "user2", pwd, {"device_saGetList"}).value("FN"),
                 QJsonValue("device_saGetList"));
        qInfo("the user's request behind the flood answered after %lld ms", answered.elapsed());
        // Behind 200,000 requests in a few MB; behind as many frames, what
        // their reading costs.
        if (perFrame > 1)
            QVERIFY2(answered.elapsed() < 2000, qPrintable(QString::number(answered.elapsed())));
        // Once the flood is through: the next request of the user is answered too.
        QCOMPARE(askRelayed(user, list, "user2", pwd, {"device_saGetList"}).value("FN"),
                 QJsonValue("device_saGetList"));
        QCOMPARE(run.stop(), 0);

        const qint64 logged = logBytes(run).size() - logBefore;
        qInfo("the flood added %lld bytes to the log", logged);
        QVERIFY2(logged < MiB, qPrintable(QString::number(logged)));
        QCOMPARE(countIn(run, "Key is not match!"), 0);
        const QStringList lines = run.mainLogLines();
        int errors = 0;
        qint64 dropped = 0;
        int summaries = 0;
        static const QRegularExpression counted("^W (\\d+) ");
        for (const QString& line : lines)
        {
            if (line.startsWith("E "))
                ++errors;
            if (!line.contains(QString::fromLatin1(summary)))
                continue;
            ++summaries;
            dropped += counted.match(line).captured(1).toLongLong();
            QVERIFY2(line.contains("from relay peers 'flooder' ("), qPrintable(line));
        }
        // Frames the link let go unread while it was behind are counted as
        // frames; each held perFrame such envelopes.
        static const QRegularExpression unread("^\\w (\\d+) relayed frames dropped unread");
        qint64 unreadFrames = 0;
        for (const QString& line : lines)
            if (line.contains("'flooder' ("))
                unreadFrames += unread.match(line).captured(1).toLongLong();
        // One line a minute (the flood may straddle one minute's end); none
        // when a link that was behind let every frame of a wrong key go
        // unread (on a busy machine it may), which their own line counts.
        QVERIFY2(summaries <= 2 && (summaries >= 1 || (key != RelayKey && unreadFrames >= frames)),
                 qPrintable(QString("%1 lines, %2 frames unread").arg(summaries).arg(unreadFrames)));
        if (key != RelayKey)
        {
            QVERIFY2(dropped <= qint64(perFrame) * frames, qPrintable(QString::number(dropped)));
            QVERIFY2(dropped + unreadFrames * perFrame >= qint64(perFrame) * frames,
                     qPrintable(QString("%1 envelopes and %2 frames unread").arg(dropped).arg(unreadFrames)));
        }
        else
            QVERIFY2(dropped > qint64(perFrame) * frames / 2, qPrintable(QString::number(dropped)));
        // The frames' RECEIVE lines: a few of the flooder's, the rest counted
        // (none when every frame went unread). Each shows what the frame's
        // full parse would show, though the link reads only its first
        // requests.
        const QStringList flooderLines = lines.filter(QRegularExpression("^I RECEIVE .*flooder"));
        const int receiveLines = int(flooderLines.size());
        QVERIFY2(receiveLines <= 32 && (receiveLines >= 1 || unreadFrames >= frames),
                 qPrintable(QString("%1 lines, %2 frames unread").arg(receiveLines).arg(unreadFrames)));
        QList<SpDto> parsed;
        for (const QJsonValue& message : VexoCore::JsonText::parse(frameText).array())
            parsed.append(VexoCore::DTO::makeShared(VexoCore::DTO(message.toObject())));
        const QString shown = QString("message: '%1'. SZ: '%2'.")
                                  .arg(VexoCore::WireFrame::logText(parsed, frameText.size()),
                                       QString::number(frameText.size()));
        for (const QString& line : flooderLines)
            QVERIFY2(line.contains(shown), qPrintable(line + "\n" + shown));
        // Past the budget, the lines of the frames looked at are counted as
        // left out (those the link let go unread are counted as such).
        if (frames - unreadFrames > 32)
            QVERIFY(std::any_of(lines.begin(), lines.end(),
                                [](const QString& line)
                                {
                                    return line.contains("RECEIVE lines of relayed requests were left out") &&
                                           line.contains("'flooder' (");
                                }));
        // Failures of the requests that ran are logged within a budget.
        QVERIFY2(errors <= 200, qPrintable(QString::number(errors)));
    }

    // Thousands of short connections that never sign in, each sending 16
    // long frames that are not arrays (a RECEIVE line and a warning each),
    // from 16 addresses: they share one log budget, so the day's log stays
    // small, one line a minute says what was left out and from where, and a
    // later failed sign-in and an error of a signed-in user are written.
    void shortConnectionsBeforeSignInShareOneLogBudget()
    {
        constexpr int Connections = 3000;
        constexpr int Addresses = 16;
        constexpr int AtOnce = 8 * Addresses;
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        QByteArray frames;
        for (int i = 0; i < 16; ++i)
            frames += VexoCore::WireFrame::encode(R"({"pad":")" + QByteArray(4000, 'A') + R"("})");

        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Batches of 8 connections per address: each sends its frames,
        // closes its side and waits for the server to close.
        for (int done = 0; done < Connections; done += AtOnce)
        {
            std::vector<int> fds;
            for (int i = done; i < std::min(Connections, done + AtOnce); ++i)
            {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (fd < 0)
                    break;
                sockaddr_in local{};
                local.sin_family = AF_INET;
                local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + quint32(i % Addresses));
                ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0)
                {
                    ::send(fd, frames.constData(), size_t(frames.size()), MSG_NOSIGNAL);
                    ::shutdown(fd, SHUT_WR);
                }
                fds.push_back(fd);
            }
            QDeadlineTimer deadline(30000);
            for (int fd : fds)
            {
                pollfd p{fd, POLLIN, 0};
                char sink[256];
                while (!deadline.hasExpired() && ::poll(&p, 1, 50) >= 0)
                    if (p.revents != 0 && ::recv(fd, sink, sizeof sink, 0) <= 0)
                        break;
                ::close(fd);
            }
        }
        // The line of what was left out comes with the next peer once its minute is over.
        const QByteArray leftOut = "log lines of peers not signed in were left out in the minute from";
        QDeadlineTimer deadline(120000);
        while (!logBytes(run).contains(leftOut) && !deadline.hasExpired())
        {
            // From one of the flood's addresses.
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
            ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server);
            ::close(fd);
            QTest::qWait(50);
        }
        WireTestClient wrong;
        QVERIFY(wrong.connectTo(port));
        wrong.send(DTO{{"FN", "auth_trAuth"}, {"sign", "admin"}, {"SID", "not the hash"}});
        QVERIFY(wrong.waitForFn("auth_saFailed"));
        causeLateError(port, "user1");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(run.stop(), 0);

        const QByteArray log = logBytes(run);
        qInfo("log after %d connections of 16 frames: %d bytes", Connections, log.size());
        QVERIFY2(log.size() < 4 * MiB, qPrintable(QString::number(log.size())));
        QVERIFY(log.contains(leftOut));
        QVERIFY(log.contains("Failed to checkSignAndPass(). sign: 'admin'"));
        QVERIFY(lateErrorLogged(run));
    }

    // With the budget of peers not signed in opened wide, their lines fill
    // what ordinary lines may use of a small capped file, yet never the
    // reserve kept for the server's own warnings and errors: an error of
    // the administrator is still written.
    void peersNotSignedInNeverSpendTheLogReserve()
    {
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        run.writeSettings({{"log/maxFileBytes", 100000},
                           {"log/beforeSignInBytesPerMinutePerAddress", 1LL << 30},
                           {"log/beforeSignInBytesPerMinute", 1LL << 30}});
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        QByteArray frames;
        for (int i = 0; i < 16; ++i)
            frames += VexoCore::WireFrame::encode(R"({"pad":")" + QByteArray(4000, 'A') + R"("})");
        constexpr int AtOnce = 8;
        for (int p = 0; p < 24; p += AtOnce)
        {
            std::vector<std::unique_ptr<WireTestClient>> batch;
            for (int i = 0; i < AtOnce; ++i)
            {
                batch.push_back(std::make_unique<WireTestClient>());
                QVERIFY(batch.back()->connectTo(port));
                batch.back()->sendRaw(frames);
            }
            for (auto& peer : batch)
                QVERIFY(peer->waitForDisconnected(30000));
        }
        causeLateError(port, "admin");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(run.stop(), 0);

        const QByteArray log = logBytes(run);
        QVERIFY(log.contains("Warnings and errors may still use the last"));
        QVERIFY(!log.contains("reserve for warnings and errors is full as well"));
        QVERIFY(lateErrorLogged(run));
    }

    // Peers from many addresses that never sign in keep the connection
    // table as full as they may, refilling it: connections not signed in
    // take at most half of it, one network only its part (its oldest give
    // way to its newer ones), an IPv6 /64 counts as one address, and the
    // administrator on this machine signs in every time.
    void thisMachineSignsInWhilePeersRefillTheTable_data()
    {
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<int>("addresses");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("32 IPv4 addresses")
            << false << 32 << QByteArray("the connection gave way, not signed in, to a newer one");
        QTest::newRow("64 addresses of one IPv6 /64")
            << true << 64 << QByteArray("::/64' closed at once: the address holds its most connections");
    }
    void thisMachineSignsInWhilePeersRefillTheTable()
    {
        QFETCH(bool, ipv6);
        QFETCH(int, addresses);
        QFETCH(QByteArray, line);
        NetNamespace ns;
        if (!ns.valid())
            QSKIP(qPrintable(ns.error()));
        QVERIFY2(ipv6 ? ns.addInnerAddresses6(addresses) : ns.addInnerAddresses(addresses),
                 qPrintable(ns.error()));
        QList<QHostAddress> from;
        for (int i = 0; i < addresses; ++i)
            from << (ipv6 ? ns.innerAddress6(i) : ns.innerAddress(i));
        const QHostAddress to = ipv6 ? ns.hostAddress6() : ns.hostAddress();

        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        // Each round: every address opens as many connections as it may
        // hold, each sending one byte; the administrator signs in meanwhile.
        for (int round = 0; round < 3; ++round)
        {
            const std::vector<int> fds =
                holdFromInside(ns, from, to, port, ServerLimits::DefaultMaxConnectionsPerAddress, "[");
            QElapsedTimer took;
            took.start();
            WireTestClient admin;
            const bool signedIn = admin.signIn(port, "admin");
            const bool served = signedIn && admin.ask("device_trGetList").value("RES").toBool();
            qInfo("round %d: %zu connections from %d addresses; the administrator %s after %lld ms", round,
                  fds.size(), addresses, served ? "was served" : "was refused", took.elapsed());
            for (int fd : fds)
                ::close(fd);
            QVERIFY(served);
        }
        QCOMPARE(run.stop(), 0);
        QVERIFY2(countIn(run, line) >= 1, line.constData());
        QVERIFY(!run.settingKeys().contains("server/maxConnectionsNotSignedIn"));
    }

    // Signed-in connections that send long messages without their end hold
    // those bytes: past the bound of the user's connections together, or of
    // all connections, the connection that goes past it is dropped, and the
    // memory stays within the bound.
    void unfinishedMessagesAreBoundedPerUserAndServer_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("signs");
        QTest::addColumn<int>("connectionsEach");
        QTest::newRow("one user's 8 connections") << "server/heldBytesPerUser" << QStringList{"user1"} << 8;
        // A user's bound is set as large as the server's here (a quarter of
        // it by default); the administrator's reserve is half of it.
        QTest::newRow("3 users' 3 connections each")
            << "server/heldBytesPerServer" << QStringList{"admin", "user1", "user2"} << 3;
    }
    void unfinishedMessagesAreBoundedPerUserAndServer()
    {
        QFETCH(QString, setting);
        QFETCH(QStringList, signs);
        QFETCH(int, connectionsEach);
        constexpr qint64 Bound = 32 * MiB;
        constexpr int EachSends = 16 * MiB;
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        run.writeSettings({{setting, Bound}});
        if (setting == "server/heldBytesPerServer")
            run.writeSettings({{"server/heldBytesPerUser", Bound}});
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        const qint64 pid = run.process().processId();
        {
            WireTestClient warmUp;
            QVERIFY(warmUp.signIn(port, "user1"));
        }
        const qint64 before = procStatus(pid, "VmRSS");

        const QByteArray unfinished(EachSends, 'x');
        std::vector<std::unique_ptr<WireTestClient>> clients;
        for (const QString& sign : signs)
            for (int i = 0; i < connectionsEach; ++i)
            {
                clients.push_back(std::make_unique<WireTestClient>());
                QVERIFY(clients.back()->signIn(port, sign));
                clients.back()->sendRaw(unfinished);
            }
        // What the bound leaves room for stays; every other connection is dropped.
        const int mayStay = int(Bound / EachSends);
        const auto dropped = [&clients]
        {
            int count = 0;
            for (auto& client : clients)
                count += client->isConnected() ? 0 : 1;
            return count;
        };
        QTRY_VERIFY_WITH_TIMEOUT(dropped() >= int(clients.size()) - mayStay, 120000);
        const qint64 grownKb = procStatus(pid, "VmHWM") - before;
        qInfo("%zu connections of %d bytes unfinished each: %d dropped, the peak memory grew by %lld kB",
              clients.size(), EachSends, dropped(), grownKb);
        QVERIFY2(grownKb * 1024 <= Bound + 32 * MiB, qPrintable(QString::number(grownKb)));
        // Another connection is served meanwhile.
        WireTestClient other;
        QVERIFY(other.signIn(port, "user2"));
        QCOMPARE(other.ask("userSession_trPing").value("RES"), QJsonValue(true));
        clients.clear();
        QCOMPARE(run.stop(), 0);
        QVERIFY(countIn(run, QString("(setting '%1'); dropping it").arg(setting).toUtf8()) >= 1);
        // Read, never written.
        for (const QString& key :
             {"server/heldBytesPerUser", "server/heldBytesPerServer", "server/idleTimeoutMinutes"})
            QVERIFY2(key == setting || key == "server/heldBytesPerUser" || !run.settingKeys().contains(key),
                     qPrintable(key));
        QVERIFY(!run.settingKeys().contains("server/idleTimeoutMinutes"));
    }

    // One user's connections (as many as a user may hold), each sending one
    // small compressed frame that inflates to a ping with one long text:
    // what a frame holds while it is inflated, parsed and handled counts for
    // the user with its unfinished bytes, so one or two are handled at once
    // and the others are dropped with the reason (a text past what a
    // request may hold is refused before it is inflated). The peak memory
    // stays within the user's share of the server's bound (a quarter of
    // 256 MiB) and a little more, and the administrator is answered
    // meanwhile within 2 s each time.
    void longTextsOfOneUserStayWithinItsShare_data()
    {
        QTest::addColumn<int>("textBytes");
        QTest::addColumn<bool>("pastTheTextBound");
        QTest::newRow("32 connections, texts of 23 MiB") << int(23 * MiB) << false;
        QTest::newRow("32 connections, texts of 64 MiB") << int(64 * MiB - 1024) << true;
    }
    void longTextsOfOneUserStayWithinItsShare()
    {
        QFETCH(int, textBytes);
        QFETCH(bool, pastTheTextBound);
        constexpr int Connections = ServerLimits::DefaultMaxConnectionsPerUser;
        constexpr qint64 UserShare = ServerLimits::DefaultHeldBytesPerServer / 4;
        constexpr qint64 MayGrow = UserShare + 64 * MiB;
        QByteArray value(textBytes + 2, 'x');
        value[0] = value[value.size() - 1] = '"';
        const QByteArray frame = pingFrameHolding(value);
        value = QByteArray();

        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        const qint64 pid = run.process().processId();
        WireTestClient admin;
        QVERIFY(admin.signIn(port, "admin"));
        QCOMPARE(admin.ask("userSession_trPing").value("RES"), QJsonValue(true));
        std::vector<std::unique_ptr<WireTestClient>> clients;
        for (int i = 0; i < Connections; ++i)
        {
            clients.push_back(std::make_unique<WireTestClient>());
            QVERIFY(clients.back()->signIn(port, "user1"));
        }
        const qint64 before = procStatus(pid, "VmRSS");

        // A server without the bound is ended before it takes the machine's memory.
        const MemoryWatch watch(pid, before, 2 * MayGrow);
        for (auto& client : clients)
            client->sendRaw(frame);
        const auto holding = [](const DTO& m) { return m.value("_receiver").toString() == "holding"; };
        const auto settled = [&]
        {
            int count = 0;
            for (auto& client : clients)
            {
                const QList<DTO> got = client->messages();
                count += !client->isConnected() || std::any_of(got.begin(), got.end(), holding) ? 1 : 0;
            }
            return count;
        };
        // The administrator asks meanwhile; a peak past the bound ends the wait.
        qint64 slowestAdminMs = 0;
        qint64 grownKb = 0;
        QDeadlineTimer deadline(180000);
        while (!deadline.hasExpired())
        {
            grownKb = procStatus(pid, "VmHWM") - before;
            if (grownKb * 1024 > MayGrow)
                break;
            QElapsedTimer asked;
            asked.start();
            QCOMPARE(admin.ask("userSession_trPing").value("RES"), QJsonValue(true));
            slowestAdminMs = std::max(slowestAdminMs, asked.elapsed());
            if (settled() == Connections)
                break;
            QTest::qWait(100);
        }
        grownKb = procStatus(pid, "VmHWM") - before;
        int answered = 0;
        for (auto& client : clients)
        {
            const QList<DTO> got = client->messages();
            answered += int(std::count_if(got.begin(), got.end(), holding));
        }
        qInfo("%d frames of %d bytes, texts of %d bytes: %d answered, the peak memory grew by %lld kB, the "
              "administrator waited at most %lld ms",
              Connections, frame.size(), textBytes, answered, grownKb, slowestAdminMs);
        QVERIFY(!watch.fired());
        QVERIFY2(grownKb * 1024 <= MayGrow, qPrintable(QString::number(grownKb)));
        QCOMPARE(settled(), Connections);
        QVERIFY2(slowestAdminMs < 2000, qPrintable(QString::number(slowestAdminMs)));
        if (pastTheTextBound)
            QCOMPARE(answered, 0);
        else
            QVERIFY(answered >= 1);
        clients.clear();
        QCOMPARE(run.stop(), 0);
        if (pastTheTextBound)
            QCOMPARE(countIn(run, "above the limit of 25165824 bytes; dropping the peer"), Connections);
        else
            QCOMPARE(countIn(run, "(setting 'server/heldBytesPerUser'); dropping it"),
                     Connections - answered);
    }

    // Two users whose connections hold as much of unfinished messages as a
    // user may (a quarter of the server's bound: at most three of six
    // connections with 21 MiB each stay), and peers not signed in (16 from each of 6
    // addresses) that send megabytes without an end (each is dropped past a
    // few KiB): the administrator's request of the largest text a request
    // may hold is answered.
    void administratorsLargestRequestHasRoom()
    {
        constexpr int EachUserTries = 6;
        constexpr int EachUserHolds = 3;
        const QByteArray unfinished(21 * int(MiB), 'u');
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        WireTestClient admin;
        QVERIFY(admin.signIn(port, "admin"));
        // Text no compressor shrinks much, up to the bound on a request's text.
        const QString pad = noise(VexoCore::WireFrame::ReceiveLimitAfterAuth - 1024);
        const QByteArray largest =
            frameOf(DTO{{"FN", "userSession_trPing"}, {"_receiver", "largest"}, {"pad", pad}});

        std::map<QString, std::vector<std::unique_ptr<WireTestClient>>> users;
        for (const QString sign : {"user1", "user2"})
            for (int i = 0; i < EachUserTries; ++i)
            {
                users[sign].push_back(std::make_unique<WireTestClient>());
                QVERIFY(users[sign].back()->signIn(port, sign));
                users[sign].back()->sendRaw(unfinished);
            }
        const auto holdingOf = [&users](const QString& sign)
        {
            int count = 0;
            for (auto& connection : users[sign])
            {
                connection->messages(); // notices a close
                count += connection->isConnected() ? 1 : 0;
            }
            return count;
        };
        // The users' connections past their bound are dropped (the server
        // may still be reading what the kernel holds for them).
        QDeadlineTimer dropped(30000);
        while ((holdingOf("user1") > EachUserHolds || holdingOf("user2") > EachUserHolds) &&
               !dropped.hasExpired())
            QTest::qWait(50);
        std::vector<std::unique_ptr<Flood>> floods;
        std::vector<int> peers;
        for (int a = 0; a < 6; ++a)
        {
            floods.push_back(std::make_unique<Flood>());
            const QByteArray from = "127.0.0." + QByteArray::number(40 + a);
            floods.back()->open(from.constData(), port, ServerLimits::DefaultMaxConnectionsPerAddress, "[");
            peers.insert(peers.end(), floods.back()->fds().begin(), floods.back()->fds().end());
        }
        const int whole = pushToAll(peers, QByteArray(3900 * 1024, 'p'), 60000);

        admin.sendRaw(largest);
        DTO answer;
        QVERIFY(admin.waitForMessage(
            [](const DTO& m) { return m.value("_receiver").toString() == "largest"; }, &answer, 60000));
        QCOMPARE(answer.value("RES"), QJsonValue(true));
        QCOMPARE(answer.value("requestParamsCut"), QJsonValue(true));
        qInfo("%zu peers not signed in, %d took their 3.9 MiB whole; the administrator's frame of %d bytes "
              "was answered",
              peers.size(), whole, largest.size());
        QVERIFY(holdingOf("user1") <= EachUserHolds);
        QVERIFY(holdingOf("user2") <= EachUserHolds);
        floods.clear();
        users.clear();
        QCOMPARE(run.stop(), 0);
        QVERIFY(countIn(run, "above the limit of 8192 bytes; dropping the peer") >= 1);
        QVERIFY(countIn(run, "(setting 'server/heldBytesPerUser'); dropping it") >=
                2 * (EachUserTries - EachUserHolds));
    }

    // Peers not signed in (16 from each of 8 addresses) each send one frame
    // of 4 KiB that inflates to 4 MiB: none is inflated (before sign-in a
    // message may hold a few KiB), so the memory stays put.
    void peersNotSignedInInflateOnlyAFewKiB()
    {
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        const qint64 pid = run.process().processId();
        {
            WireTestClient warmUp;
            QVERIFY(warmUp.signIn(port, "user1"));
        }
        const qint64 before = procStatus(pid, "VmRSS");
        // Just within what a frame before sign-in could hold before.
        const QByteArray frame =
            frameOf(DTO{{"FN", "auth_trAuth"}, {"sign", QString(4 * int(MiB) - 64, 's')}, {"SID", "0"}});
        QVERIFY(frame.size() < 8 * 1024);
        constexpr int Peers = 8 * ServerLimits::DefaultMaxConnectionsPerAddress;
        const MemoryWatch watch(pid, before, 1024 * MiB);
        std::vector<std::unique_ptr<Flood>> floods;
        std::vector<int> peers;
        int sent = 0;
        for (int a = 0; a < 8; ++a)
        {
            floods.push_back(std::make_unique<Flood>());
            const QByteArray from = "127.0.0." + QByteArray::number(60 + a);
            sent += floods.back()->open(from.constData(), port, ServerLimits::DefaultMaxConnectionsPerAddress,
                                        frame);
            peers.insert(peers.end(), floods.back()->fds().begin(), floods.back()->fds().end());
        }
        QCOMPARE(sent, Peers);
        // Each is refused and closed; a fresh peer is served after them.
        QTRY_COMPARE_WITH_TIMEOUT(closedByPeer(peers), Peers, 60000);
        QVERIFY(!watch.fired());
        WireTestClient after;
        QVERIFY(after.signIn(port, "user1"));
        const qint64 grownKb = procStatus(pid, "VmHWM") - before;
        qInfo("%d peers with a frame of %d bytes: the peak memory grew by %lld kB", sent, frame.size(),
              grownKb);
        QVERIFY2(grownKb * 1024 <= 64 * MiB, qPrintable(QString::number(grownKb)));
        floods.clear();
        QCOMPARE(run.stop(), 0);
        QVERIFY(countIn(run, "above the limit of 8192 bytes; dropping the peer") >= 1);
    }

    // A signed-in connection that sends nothing is ended after the idle
    // time (set to 3 s here); one that pings every second stays.
    void silentSignedInConnectionIsEnded()
    {
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        run.writeSettings({{"server/idleTimeoutMinutes", 0.05}});
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        // Timed from before the silent connection's last message (its
        // sign-in): the other sign-in may take a while on a busy machine.
        QElapsedTimer took;
        took.start();
        WireTestClient silent;
        QVERIFY(silent.signIn(port, "user1"));
        WireTestClient pinging;
        QVERIFY(pinging.signIn(port, "user2"));
        QElapsedTimer sincePing;
        sincePing.start();
        QDeadlineTimer deadline(60000);
        while (silent.isConnected() && !deadline.hasExpired())
        {
            if (sincePing.elapsed() >= 1000)
            {
                QCOMPARE(pinging.ask("userSession_trPing").value("RES"), QJsonValue(true));
                sincePing.restart();
            }
            QTest::qWait(50);
        }
        QVERIFY(!silent.isConnected());
        qInfo("the silent connection was ended after %lld ms", took.elapsed());
        QVERIFY(took.elapsed() >= 3000);
        QCOMPARE(pinging.ask("userSession_trPing").value("RES"), QJsonValue(true));
        QCOMPARE(run.stop(), 0);
        QCOMPARE(countIn(run, "The connection of 'user1' sent nothing for 3000 ms (setting "
                              "'server/idleTimeoutMinutes'); ending it"),
                 1);
        QCOMPARE(countIn(run, "The connection of 'user2' sent nothing"), 0);
    }

    // Peers from 16 addresses of one network (an IPv4 /24, or /64s of one
    // IPv6 /60) hold as many connections not signed in as they may, again
    // and again: the network takes only its part of the share, and a
    // client from another address of it is let in over the oldest of them,
    // so the administrator and a user from another machine sign in within
    // 2 s every time.
    void remoteClientsSignInWhilePeersHoldTheShare_data()
    {
        QTest::addColumn<bool>("ipv6");
        QTest::newRow("16 IPv4 addresses of one /24") << false;
        QTest::newRow("16 IPv6 /64s of one /60") << true;
    }
    void remoteClientsSignInWhilePeersHoldTheShare()
    {
        QFETCH(bool, ipv6);
        NetNamespace ns;
        if (!ns.valid())
            QSKIP(qPrintable(ns.error()));
        QVERIFY2(ipv6 ? ns.addInnerAddresses60(16) : ns.addInnerAddresses(16), qPrintable(ns.error()));
        // The flood's addresses; the clients come from another one.
        QList<QHostAddress> from;
        for (int i = 0; i < (ipv6 ? 15 : 16); ++i)
            from << (ipv6 ? ns.innerAddress60(i) : ns.innerAddress(i));
        const QHostAddress clients = ipv6 ? ns.innerAddress60(15) : ns.innerAddress();
        const QHostAddress to = ipv6 ? ns.hostAddress6() : ns.hostAddress();

        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        const QString dbFile = run.path("var/lib/vexoDMS/main.db");
        VERIFY_TOLD(run.startQuietOnFreePort(port) && run.stop() == 0 &&
                        setPassword(dbFile, "admin", "admin secret") &&
                        setPassword(dbFile, "user1", "user secret") && run.startQuietOnFreePort(port),
                    run.standardError());
        for (int round = 0; round < 3; ++round)
        {
            const std::vector<int> fds =
                holdFromInside(ns, from, to, port, ServerLimits::DefaultMaxConnectionsPerAddress, "[");
            for (const auto& [sign, password] :
                 {std::pair<QString, QString>{"admin", "admin secret"}, {"user1", "user secret"}})
            {
                WireTestClient client;
                qint64 took = 0;
                const QString answer =
                    client.signInOnSocket(ns.connectFrom(clients, to, port), sign, password, &took);
                qInfo("round %d: %zu connections held; %s: %s after %lld ms", round, fds.size(),
                      qPrintable(sign), qPrintable(answer), took);
                QCOMPARE(answer, QString("auth_saAuth taken"));
                QVERIFY2(took <= 2000, qPrintable(QString::number(took)));
            }
            for (int fd : fds)
                ::close(fd);
        }
        QCOMPARE(run.stop(), 0);
        QVERIFY(countIn(run, "the connection gave way, not signed in, to a newer one") >= 1);
    }

    // A guesser at "admin" from three addresses of another machine and a
    // relayed peer that floods requests under junk signs: the
    // administrator from this machine and from an address it signed in
    // from before signs in within 2 s every time (never answered as a wrong
    // password), a running relayed session of user2 is answered, and the
    // guessers' addresses together are checked no more often than the
    // doubling delays allow.
    void guessersNeverKeepTheOwnerOut()
    {
        constexpr int Guessers = 3;
        // Connections per guesser address and round: together with the
        // clean address they stay within their network's part of the share.
        constexpr int AtOnce = 4;
        constexpr int Rounds = 6;
        const QString adminPassword = "admin secret";
        NetNamespace ns;
        if (!ns.valid())
            QSKIP(qPrintable(ns.error()));
        QVERIFY2(ns.addInnerAddresses(Guessers), qPrintable(ns.error()));
        ServerRun run;
        QVERIFY(run.valid());
        FakeRelayServer relay;
        RelayRemoteClient flooder;
        RelayRemoteClient session;
        quint16 port = 0;
        VERIFY_TOLD(startWithRelay(run, relay, port, adminPassword), run.standardError());
        QVERIFY(flooder.signIn(relay, "remote-1"));
        QVERIFY(session.signIn(relay, "remote-2"));
        const QString user2 = VexoCore::Utils::getPwdHash("long enough");
        QCOMPARE(askRelayed(session, DTO{{"FN", "device_trGetList"}}, "user2", user2, {"device_saGetList"})
                     .value("RES"),
                 QJsonValue(true));
        const QString wrong = VexoCore::Utils::getPwdHash("a guess");
        const auto isAnswer = [](const DTO& m) { return m.value("FN").toString().startsWith("auth_sa"); };
        // The clean address is one the administrator signed in from before:
        // from places never signed in from, guesses of "admin" wait together.
        {
            WireTestClient before;
            qint64 took = 0;
            QCOMPARE(before.signInOnSocket(ns.connectFrom(ns.innerAddress(), ns.hostAddress(), port), "admin",
                                           adminPassword, &took),
                     QString("auth_saAuth taken"));
        }

        QElapsedTimer guessing;
        guessing.start();
        int checked[Guessers] = {};
        for (int round = 0; round < Rounds; ++round)
        {
            // The relayed flood: 500 requests under junk signs.
            for (int i = 0; i < 500; ++i)
                flooder.send(ServerSign, VexoCore::Utils::getPwdHash(RelayKey),
                             DTO{{"FN", "device_trGetList"},
                                 {"sign", QString("junk-%1-%2").arg(round).arg(i)},
                                 {"pwd", wrong}});
            // The guesses, left to run while the owner signs in.
            std::vector<std::unique_ptr<WireTestClient>> guesses;
            for (int g = 0; g < Guessers; ++g)
                for (int i = 0; i < AtOnce; ++i)
                {
                    auto client = std::make_unique<WireTestClient>();
                    const int fd = ns.connectFrom(ns.innerAddress(g), ns.hostAddress(), port);
                    if (fd >= 0 && client->socket().setSocketDescriptor(fd))
                        client->send(DTO{{"FN", "auth_trAuth"}, {"sign", "admin"}, {"SID", wrong}});
                    guesses.push_back(std::move(client));
                }
            qint64 took = 0;
            WireTestClient local;
            QElapsedTimer clock;
            clock.start();
            QVERIFY(local.connectTo(port));
            local.send(DTO{{"FN", "auth_trAuth"},
                           {"sign", "admin"},
                           {"SID", VexoCore::Utils::getPwdHash(adminPassword)}});
            DTO answer;
            QVERIFY(local.waitForMessage(isAnswer, &answer, 30000));
            took = clock.elapsed();
            qInfo("round %d: the administrator from this machine: %s after %lld ms", round,
                  qPrintable(answer.value("FN").toString()), took);
            QCOMPARE(answer.value("RES"), QJsonValue(true));
            QVERIFY2(took <= 2000, qPrintable(QString::number(took)));

            WireTestClient remote;
            const QString remoteAnswer = remote.signInOnSocket(
                ns.connectFrom(ns.innerAddress(), ns.hostAddress(), port), "admin", adminPassword, &took);
            qInfo("round %d: the administrator from a clean address: %s after %lld ms", round,
                  qPrintable(remoteAnswer), took);
            QCOMPARE(remoteAnswer, QString("auth_saAuth taken"));
            QVERIFY2(took <= 2000, qPrintable(QString::number(took)));

            QCOMPARE(askRelayed(session,
                                DTO{{"FN", "device_trGetList"}, {"_receiver", QString::number(round)}},
                                "user2", user2, {"device_saGetList", "auth_saAuth", "auth_srKeyIsNotMatch"})
                         .value("FN")
                         .toString(),
                     QString("device_saGetList"));

            for (int g = 0; g < Guessers; ++g)
                for (int i = 0; i < AtOnce; ++i)
                {
                    DTO guessAnswer;
                    if (guesses[size_t(g * AtOnce + i)]->waitForMessage(isAnswer, &guessAnswer, 15000) &&
                        guessAnswer.value("FN").toString() == "auth_saFailed")
                        ++checked[g];
                }
        }
        const qint64 elapsed = guessing.elapsed();
        // Five free failures, then one check a delay after the one before,
        // the delays doubling from 1 s, and a check may wait up to 2 s more.
        int allowed = int(VexoCore::SignInDelays::DefaultFreeAttempts);
        for (qint64 delays = 0, delay = 1000; delays <= elapsed + 2000; delays += delay, delay *= 2)
            ++allowed;
        // The guessers' addresses count together for "admin".
        int allChecked = 0;
        for (int g = 0; g < Guessers; ++g)
        {
            qInfo("guesser %d: %d of %d guesses checked in %lld ms", g, checked[g], Rounds * AtOnce, elapsed);
            allChecked += checked[g];
        }
        qInfo("all guessers: %d guesses checked (at most %d)", allChecked, allowed);
        QVERIFY2(allChecked <= allowed, qPrintable(QString::number(allChecked)));
        QVERIFY(allChecked >= int(VexoCore::SignInDelays::DefaultFreeAttempts));
        QCOMPARE(run.stop(), 0);
    }

    // A signed-in user sends bare frame ends ("Empty frame dropped" each)
    // into a small log file: the user's lines stay within the user's
    // budget, so a later failed sign-in and the administrator's error line
    // are written.
    void signedInUserCannotBlindTheLog()
    {
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        run.writeSettings({{"log/maxFileBytes", 600000}});
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        WireTestClient user;
        QVERIFY(user.signIn(port, "user1"));
        const QByteArray ends = QByteArray("#ENDMSG").repeated(20000);
        for (int i = 0; i < 10; ++i)
        {
            user.sendRaw(ends);
            QCOMPARE(user.ask("userSession_trPing").value("RES"), QJsonValue(true));
        }
        WireTestClient wrong;
        QVERIFY(wrong.socket().bind(QHostAddress("127.0.0.2")));
        QVERIFY(wrong.connectTo(port));
        wrong.send(DTO{{"FN", "auth_trAuth"}, {"sign", "admin"}, {"SID", "not the hash"}});
        QVERIFY(wrong.waitForFn("auth_saFailed"));
        causeLateError(port, "admin");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(run.stop(), 0);

        const QByteArray log = logBytes(run);
        const int dropped = log.count("Empty frame dropped");
        qInfo("log after 200,000 empty frames: %d bytes, %d of their lines", log.size(), dropped);
        QVERIFY2(dropped < 2000, qPrintable(QString::number(dropped)));
        QVERIFY(!log.contains("reserve for warnings and errors is full as well"));
        QVERIFY(log.contains("Failed to checkSignAndPass(). sign: 'admin'"));
        QVERIFY(lateErrorLogged(run));
    }

    // Peers of 16 IPv6 /48s open connections that never sign in, 500 a
    // second, far past the share of those not signed in: a client of
    // another network that signs in 500 ms after connecting gets in every
    // time (the share's place goes to the flood's fullest network), and a
    // client of a flooding network whose sign-in has arrived and waits for
    // its check (after failures from its address) is answered: a connection
    // whose sign-in has arrived never gives way.
    void clientsSigningInWithinASecondGetInUnderAFlood()
    {
        NetNamespace ns;
        if (!ns.valid())
            QSKIP(qPrintable(ns.error()));
        QVERIFY2(ns.addInnerAddresses48(17), qPrintable(ns.error()));
        QList<QHostAddress> flooding;
        for (int i = 0; i < 16; ++i)
            flooding << ns.innerAddress48(i);
        const QHostAddress clean = ns.innerAddress48(16);
        const QHostAddress to = ns.hostAddress32();
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        const QString dbFile = run.path("var/lib/vexoDMS/main.db");
        VERIFY_TOLD(run.startQuietOnFreePort(port) && run.stop() == 0 &&
                        setPassword(dbFile, "user1", "user secret") &&
                        setPassword(dbFile, "user2", "other secret") && run.startQuietOnFreePort(port),
                    run.standardError());
        const NetworkFlood flood(ns, flooding, to, port, 500, 3000);
        // The flood fills the share before the first client comes.
        QTRY_VERIFY_WITH_TIMEOUT(flood.made() >= 4 * ServerLimits::DefaultMaxConnections, 30000);
        for (int round = 0; round < 9; ++round)
        {
            WireTestClient client;
            const int fd = ns.connectFrom(clean, to, port);
            // A client that takes a moment to send its sign-in: the flood
            // turns the share over several times meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            qint64 took = 0;
            const QString answer = client.signInOnSocket(fd, "user1", "user secret", &took);
            qInfo("round %d, %lld flood connections made: %s after %lld ms", round, flood.made(),
                  qPrintable(answer), took);
            QCOMPARE(answer, QString("auth_saAuth taken"));
        }
        // Failures from a flooding address make its next check wait.
        int failed = 0;
        for (int attempt = 0; attempt < 20 && failed < int(VexoCore::SignInDelays::DefaultFreeAttempts);
             ++attempt)
        {
            WireTestClient guess;
            qint64 took = 0;
            if (guess.signInOnSocket(ns.connectFrom(flooding[0], to, port), "user2", "a guess", &took) ==
                "auth_saFailed")
                ++failed;
        }
        QCOMPARE(failed, int(VexoCore::SignInDelays::DefaultFreeAttempts));
        WireTestClient owner;
        qint64 took = 0;
        const QString answer =
            owner.signInOnSocket(ns.connectFrom(flooding[0], to, port), "user2", "other secret", &took);
        qInfo("the right password from the flooding address: %s after %lld ms", qPrintable(answer), took);
        // Checked and taken, or told to try again later; never closed unanswered.
        QVERIFY2(answer.startsWith("auth_saAuth"), qPrintable(answer));
        QCOMPARE(run.stop(), 0);
        QVERIFY(countIn(run, "the connection gave way, not signed in, to a newer one") >= 1);
        QCOMPARE(countIn(run, "closed at once: the connection gave way"), 0);
    }

    // Junk sign-ins (a sign the server does not know, a new one each) from
    // 16 IPv6 /48s, about 20 connections of each network at once, well over
    // a thousand a second where the machine allows, while a client of
    // another network comes each second and sends its sign-in 200 ms after
    // connecting, as a remote client on a slow link does. The flood's
    // connections give way to newer ones all the time, many of them while
    // their threads end: the server keeps running, and every client gets in,
    // since a sign-in that names no known sign, or that was refused, holds
    // no place against one that may be taken.
    void junkSignInsNeitherEndTheServerNorKeepClientsOut()
    {
        NetNamespace ns;
        if (!ns.valid())
            QSKIP(qPrintable(ns.error()));
        QVERIFY2(ns.addInnerAddresses48(17), qPrintable(ns.error()));
        QList<QHostAddress> flooding;
        for (int i = 0; i < 16; ++i)
            flooding << ns.innerAddress48(i);
        const QHostAddress clean = ns.innerAddress48(16);
        const QHostAddress to = ns.hostAddress32();
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        const QString dbFile = run.path("var/lib/vexoDMS/main.db");
        VERIFY_TOLD(run.startQuietOnFreePort(port) && run.stop() == 0 &&
                        setPassword(dbFile, "user1", "user secret"),
                    run.standardError());
        // Small bounds, so that the flood a busy machine makes fills them
        // (a network's part of the share is 8 places, the share 64); every
        // junk sign-in is checked, as those of fresh addresses are.
        run.writeSettings({{"server/maxConnectionsNotSignedIn", 64},
                           {"server/maxConnectionsPerAddress", 8},
                           {"server/signInFreeAttempts", 1000000}});
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        QElapsedTimer clock;
        clock.start();
        const NetworkFlood flood(ns, flooding, to, port, 1500, 100, true);
        QTRY_VERIFY_WITH_TIMEOUT(flood.made() >= 256, 30000);
        constexpr int Rounds = 30;
        QStringList refused;
        for (int round = 0; round < Rounds; ++round)
        {
            QElapsedTimer second;
            second.start();
            WireTestClient client;
            const int fd = ns.connectFrom(clean, to, port);
            // The client's own pace, not a wait for the server: a remote
            // client on a slow link sends its sign-in 200 ms after it has
            // connected, a time in which the flood may push it out.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            qint64 took = 0;
            const QString answer = client.signInOnSocket(fd, "user1", "user secret", &took);
            if (answer != "auth_saAuth taken" || round % 10 == 9)
                qInfo("round %d, %lld flood connections in %lld ms: %s after %lld ms", round, flood.made(),
                      clock.elapsed(), qPrintable(answer), took);
            if (answer != "auth_saAuth taken")
                refused << QString("round %1: %2").arg(round).arg(answer);
            if (run.process().state() != QProcess::Running)
            {
                const QStringList lines = run.mainLogLines();
                VERIFY_TOLD(false, QString("the server is gone in round %1 (exit status %2)\n")
                                           .arg(round)
                                           .arg(run.process().exitCode()) +
                                       run.standardError() + "\n" +
                                       lines.mid(std::max(0, lines.size() - 20)).join('\n'));
            }
            // The next client comes a second after this one came (its pace;
            // every verdict above waited for its answer).
            if (second.elapsed() < 1000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1000 - second.elapsed()));
        }
        if (!refused.isEmpty())
        {
            int shown = 0;
            for (const QString& line : run.mainLogLines())
                if (line.contains(clean.toString()) && !line.startsWith("I ") && shown++ < 10)
                    qInfo("%s", qPrintable(line.left(400)));
        }
        QCOMPARE(refused, QStringList());
        qInfo("%lld junk sign-ins in %lld ms", flood.made(), clock.elapsed());
        QCOMPARE(run.stop(), 0);
    }

    // Peers not signed in (16 from each of 8 addresses) each write 1 MiB
    // without a frame end, all at once: each is dropped once it has sent
    // more than a frame may hold (8 KiB) and no more than that and a frame
    // end reaches its connection's own buffer (as its log line says), so the
    // memory grows by less than the share of bytes that connections not
    // signed in may hold together (a sixteenth of 256 MiB). What the socket
    // itself may buffer before sign-in is not seen from here (the peer is
    // dropped long before a larger socket buffer fills): the transport
    // suite's peerNotSignedInBuffersNoMoreThanTheFrameBound reads it.
    void peersNotSignedInBufferNoMoreThanAFrame()
    {
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        const qint64 pid = run.process().processId();
        {
            WireTestClient warmUp;
            QVERIFY(warmUp.signIn(port, "user1"));
        }
        const qint64 before = procStatus(pid, "VmRSS");
        constexpr int Peers = 8 * ServerLimits::DefaultMaxConnectionsPerAddress;
        const MemoryWatch watch(pid, before, 1024 * MiB);
        std::vector<std::unique_ptr<Flood>> floods;
        std::vector<int> peers;
        int opened = 0;
        for (int a = 0; a < 8; ++a)
        {
            floods.push_back(std::make_unique<Flood>());
            const QByteArray from = "127.0.0." + QByteArray::number(80 + a);
            opened += floods.back()->open(from.constData(), port,
                                          ServerLimits::DefaultMaxConnectionsPerAddress, "z");
            peers.insert(peers.end(), floods.back()->fds().begin(), floods.back()->fds().end());
        }
        QCOMPARE(opened, Peers);
        pushToAll(peers, QByteArray(int(MiB), 'z'), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(closedByPeer(peers), Peers, 60000);
        QVERIFY(!watch.fired());
        WireTestClient after;
        QVERIFY(after.signIn(port, "user1"));
        const qint64 grownKb = procStatus(pid, "VmHWM") - before;
        qInfo("%d peers writing 1 MiB each without a frame end: the peak memory grew by %lld kB", Peers,
              grownKb);
        QVERIFY2(grownKb * 1024 <= ServerLimits::DefaultHeldBytesPerServer / 16,
                 qPrintable(QString::number(grownKb)));
        floods.clear();
        QCOMPARE(run.stop(), 0);
        // What was buffered for each dropped peer: the bound and one frame end at most.
        static const QRegularExpression dropped(
            "Receive buffer of (\\d+) bytes without a complete message is above the limit of 8192 bytes");
        int lines = 0;
        for (const QString& line : run.mainLogLines())
        {
            const QRegularExpressionMatch match = dropped.match(line);
            if (!match.hasMatch())
                continue;
            ++lines;
            QVERIFY2(match.captured(1).toInt() <= VexoCore::WireFrame::ReceiveLimitBeforeAuth +
                                                      VexoCore::WireFrame::terminator().size() + 1,
                     qPrintable(line));
        }
        QVERIFY(lines >= 1);
    }

    // A user's large request is let go once it has been answered: while
    // that connection idles, another user's request of the same size, which
    // together with it would pass the server's bound, is handled (each
    // holds 16 MiB while it is handled; the users' connections together may
    // hold 28 MiB beside the administrator's reserve and the share of those
    // not signed in).
    void answeredRequestsHoldNothing()
    {
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        run.writeSettings({{"server/heldBytesPerServer", 64 * MiB}, {"server/heldBytesPerUser", 20 * MiB}});
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        const QByteArray frame = pingFrameHolding('"' + QByteArray(int(8 * MiB), 'a') + '"');
        std::vector<std::unique_ptr<WireTestClient>> clients;
        for (const char* sign : {"user1", "user2", "user1"})
        {
            clients.push_back(std::make_unique<WireTestClient>());
            WireTestClient& client = *clients.back();
            QVERIFY(client.signIn(port, sign));
            client.sendRaw(frame);
            DTO answer;
            QVERIFY2(client.waitForMessage([](const DTO& m)
                                           { return m.value("FN").toString() == "userSession_saPing"; },
                                           &answer, 60000),
                     sign);
            QCOMPARE(answer.value("RES"), QJsonValue(true));
        }
        for (auto& client : clients)
            QCOMPARE(client->ask("userSession_trPing").value("RES"), QJsonValue(true));
        QCOMPARE(run.stop(), 0);
        QCOMPARE(countIn(run, "hold their most bytes of messages"), 0);
    }

    // A signed-in user's requests that are refused, a thousand to a frame:
    // what they cause in the log stays within the
    // user's budget (64 KiB a minute), so a later failed sign-in and the
    // administrator's error line are written.
    void refusedRequestsOfAUserStayWithinItsLogBudget_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QByteArray>("line"); // what each refusal logs
        const QString refusedSource = "rtsp://camera/ " + QString(4000, 's');
        QTest::newRow("camera with a refused source")
            << QJsonObject{{"FN", "device_trCreate"},
                           {"values", QJsonObject{{"deviceName", "refused"},
                                                  {"rstIdDeviceType", 2},
                                                  {"source", refusedSource},
                                                  {"enabled", false}}}}
            << QByteArray("Source refused for device type code 2");
        QTest::newRow("camera with an overlong name")
            << QJsonObject{{"FN", "device_trCreate"},
                           {"values", QJsonObject{{"deviceName", QString(5000, 'n')},
                                                  {"rstIdDeviceType", 2},
                                                  {"source", "rtsp://camera/"},
                                                  {"enabled", false}}}}
            << QByteArray("A text of the request's values is longer than allowed");
    }
    void refusedRequestsOfAUserStayWithinItsLogBudget()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QByteArray, line);
        ServerRun run;
        QVERIFY(run.valid());
        quint16 port = 0;
        // Room for the SEND lines of 5,000 answers, not for 5,000 refusals of 4 KiB.
        run.writeSettings({{"log/maxFileBytes", 16 * MiB}});
        VERIFY_TOLD(run.startQuietOnFreePort(port), run.standardError());
        QElapsedTimer took;
        took.start();
        WireTestClient user;
        QVERIFY(user.signIn(port, "user1"));
        const QByteArray one = QJsonDocument(request).toJson(QJsonDocument::Compact);
        const QByteArray frame =
            VexoCore::WireFrame::encode(arrayOf(one, ServerLimits::DefaultMaxMessagesPerFrame));
        for (int i = 0; i < 5; ++i)
        {
            user.sendRaw(frame);
            // Answered after the frame's thousand refusals, each answer
            // carrying its request back: a minute at most on a busy machine.
            QCOMPARE(user.ask("userSession_trPing", {}, 60000).value("RES"), QJsonValue(true));
        }
        WireTestClient wrong;
        QVERIFY(wrong.socket().bind(QHostAddress("127.0.0.2")));
        QVERIFY(wrong.connectTo(port));
        wrong.send(DTO{{"FN", "auth_trAuth"}, {"sign", "admin"}, {"SID", "not the hash"}});
        QVERIFY(wrong.waitForFn("auth_saFailed"));
        causeLateError(port, "admin");
        if (QTest::currentTestFailed())
            return;
        const qint64 minutes = took.elapsed() / 60000 + 1;
        QCOMPARE(run.stop(), 0);

        const QByteArray log = logBytes(run);
        qint64 written = 0;
        int lines = 0;
        for (const QByteArray& l : log.split('\n'))
            if (l.contains(line))
            {
                written += l.size() + 1;
                ++lines;
            }
        qInfo("5,000 refused requests: %d lines of %lld bytes in %lld minute(s)", lines, written, minutes);
        QVERIFY(lines >= 1);
        QVERIFY2(written <= minutes * VexoCore::PeerLogBudget::DefaultBytesPerUser,
                 qPrintable(QString::number(written)));
        QVERIFY(!log.contains("reserve for warnings and errors is full as well"));
        QVERIFY(log.contains("Failed to checkSignAndPass(). sign: 'admin'"));
        QVERIFY(lateErrorLogged(run));
    }
};

QTEST_GUILESS_MAIN(TestHostilePeers)
#include "tst_hostilePeers.moc"
