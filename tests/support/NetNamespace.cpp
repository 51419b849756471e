/*
 * Builds a network namespace tied to this machine by a veth pair, and makes sockets that belong to
 * it. The constructor first claims a subnet number through a lock file, then runs the ip program
 * step by step; the number goes into the addresses both sides use. Sockets are made on a
 * short-lived thread that joins the namespace, so the caller's thread stays in its own network.
 * The destructor removes the link and the namespace before it lets go of the lock, so that no
 * other run claims the number while its addresses are still there.
 */
#include "NetNamespace.h"

#include <QCoreApplication>
#include <QProcess>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
// Whether an interface of this machine already has an address of subnet n
// (a namespace of a run that did not clean up, or of another's).
bool subnetInUse(int n)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool used = false;
    for (ifaddrs* a = list; a && !used; a = a->ifa_next)
    {
        // getifaddrs() also lists interfaces that have no address.
        if (!a->ifa_addr)
            continue;
        const QHostAddress address(a->ifa_addr);
        used = address.isInSubnet(QHostAddress(QString("10.231.%1.0").arg(n)), 24) ||
               address.isInSubnet(QHostAddress(QString("fd00:231:%1::").arg(n)), 48) ||
               address.isInSubnet(QHostAddress(QString("fd01:%1::").arg(n, 0, 16)), 32);
    }
    ::freeifaddrs(list);
    return used;
}
} // namespace

int NetNamespace::takeSubnet(qint64 pid)
{
    // Suites run side by side: each takes a subnet of its own under a lock
    // held while the namespace lives (the kernel lets go of it should the
    // process die), starting from one its process id suggests.
    for (int i = 0; i < 250; ++i)
    {
        // Process id 12345 starts at 12345 % 250 + 1 = 96, goes up to 250 and on from 1, so the
        // 250 steps try each number once.
        const int n = int((pid + i) % 250) + 1;
        const QByteArray path = QString("/tmp/corvtest-subnet-%1.lock").arg(n).toLocal8Bit();
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        // The lock keeps out runs that are alive; the look at the interfaces finds links left by
        // runs that are not. The descriptor stays open because closing it drops the lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && !subnetInUse(n))
        {
            m_lockFd = fd;
            return n;
        }
        ::close(fd);
    }
    return 0;
}

NetNamespace::NetNamespace()
{
    const qint64 pid = QCoreApplication::applicationPid();
    m_subnet = takeSubnet(pid);
    if (m_subnet == 0)
    {
        m_error = "every test subnet 10.231.1-250.0/24 is taken";
        return;
    }
    m_name = QString("corvtest%1").arg(pid);
    // Interface names hold at most 15 characters, which three letters and a process id fit. The
    // names differ per process only, so one process can have one such object alive at a time.
    m_hostLink = QString("cvh%1").arg(pid);
    m_innerLink = QString("cvn%1").arg(pid);
    const QString host = hostAddress().toString() + "/24";
    const QString inner = innerAddress().toString() + "/24";
    // The order matters: the inner link gets its address after the move, since changing namespace
    // drops an interface's addresses, and a new namespace starts with its loopback down. The chain
    // stops at the first failure, whose message stays in m_error.
    m_valid = ip({"netns", "add", m_name}) &&
              ip({"link", "add", m_hostLink, "type", "veth", "peer", "name", m_innerLink}) &&
              ip({"link", "set", m_innerLink, "netns", m_name}) &&
              ip({"addr", "add", host, "dev", m_hostLink}) && ip({"link", "set", m_hostLink, "up"}) &&
              ip({"netns", "exec", m_name, "ip", "addr", "add", inner, "dev", m_innerLink}) &&
              ip({"netns", "exec", m_name, "ip", "link", "set", m_innerLink, "up"}) &&
              ip({"netns", "exec", m_name, "ip", "link", "set", "lo", "up"});
}

NetNamespace::~NetNamespace()
{
    if (m_subnet != 0)
    {
        // Deleting one end of a veth pair deletes the other too.
        QProcess::execute("ip", {"link", "del", m_hostLink});
        QProcess::execute("ip", {"netns", "del", m_name});
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool NetNamespace::ip(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("ip", args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    {
        m_error = QString("ip %1: %2").arg(args.join(' '), QString::fromLocal8Bit(p.readAll()).trimmed());
        // Nothing was printed, as when the program could not be started, so the process's own
        // error is added.
        if (m_error.endsWith(": "))
            m_error += p.errorString();
        return false;
    }
    return true;
}

QHostAddress NetNamespace::hostAddress() const
{
    return QHostAddress(QString("10.231.%1.1").arg(m_subnet));
}

QHostAddress NetNamespace::innerAddress() const
{
    return QHostAddress(QString("10.231.%1.2").arg(m_subnet));
}

bool NetNamespace::addInnerAddresses(int count)
{
    // Stops at the first failure; addresses added before it stay.
    for (int i = 0; i < count; ++i)
        if (!ip({"-n", m_name, "addr", "add", innerAddress(i).toString() + "/24", "dev", m_innerLink}))
            return false;
    return true;
}

bool NetNamespace::addInnerAddresses6(int count)
{
    // No duplicate address detection: the addresses are usable at once.
    if (!ip({"-6", "addr", "add", hostAddress6().toString() + "/64", "dev", m_hostLink, "nodad"}))
        return false;
    for (int i = 0; i < count; ++i)
        if (!ip({"-n", m_name, "-6", "addr", "add", innerAddress6(i).toString() + "/64", "dev", m_innerLink,
                 "nodad"}))
            return false;
    return true;
}

bool NetNamespace::addInnerAddresses60(int count)
{
    if (!ip({"-6", "addr", "add", hostAddress6().toString() + "/60", "dev", m_hostLink, "nodad"}))
        return false;
    // A /60 holds 16 networks of /64, told apart by the last hex digit of the fourth group (0 to
    // f). A larger count adds the first 16 and returns false.
    for (int i = 0; i < count && i < 16; ++i)
        if (!ip({"-n", m_name, "-6", "addr", "add", innerAddress60(i).toString() + "/60", "dev", m_innerLink,
                 "nodad"}))
            return false;
    return count <= 16;
}

bool NetNamespace::addInnerAddresses48(int count)
{
    // The /32 prefix on both ends puts every index on the link directly, so no routes are needed.
    if (!ip({"-6", "addr", "add", hostAddress32().toString() + "/32", "dev", m_hostLink, "nodad"}))
        return false;
    for (int i = 0; i < count; ++i)
        if (!ip({"-n", m_name, "-6", "addr", "add", innerAddress48(i).toString() + "/32", "dev", m_innerLink,
                 "nodad"}))
            return false;
    return true;
}

QHostAddress NetNamespace::innerAddress48(int index) const
{
    // Subnet 10 and index 17 give fd01:a:11::100.
    return QHostAddress(QString("fd01:%1:%2::100").arg(m_subnet, 0, 16).arg(index, 0, 16));
}

QHostAddress NetNamespace::hostAddress32() const
{
    return QHostAddress(QString("fd01:%1::1").arg(m_subnet, 0, 16));
}

QHostAddress NetNamespace::innerAddress60(int index) const
{
    return QHostAddress(QString("fd00:231:%1:%2::100").arg(m_subnet).arg(index, 0, 16));
}

QHostAddress NetNamespace::innerAddress(int index) const
{
    // Index 0 gives 10.231.N.10; index 244 gives .254, the last host address of the /24.
    return QHostAddress(QString("10.231.%1.%2").arg(m_subnet).arg(10 + index));
}

QHostAddress NetNamespace::hostAddress6() const
{
    return QHostAddress(QString("fd00:231:%1::1").arg(m_subnet));
}

QHostAddress NetNamespace::innerAddress6(int index) const
{
    // The sum is written in hex: index 0 gives 100, so ::64, and index 5 gives ::69.
    return QHostAddress(QString("fd00:231:%1::%2").arg(m_subnet).arg(100 + index, 0, 16));
}

int NetNamespace::socketInside(int family) const
{
    return makeSocketInside(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC);
}

int NetNamespace::connectFromInside(const QHostAddress& host, quint16 port) const
{
    const int fd = makeSocketInside(AF_INET, SOCK_STREAM | SOCK_CLOEXEC);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // toIPv4Address() gives host byte order, so it is swapped here.
    addr.sin_addr.s_addr = htonl(host.toIPv4Address());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

sockaddr_storage NetNamespace::socketAddress(const QHostAddress& address, quint16 port, socklen_t* size)
{
    sockaddr_storage storage{};
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
    {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        // The 16 bytes are already in network order and are copied as they are.
        std::memcpy(&in6->sin6_addr, &bytes, 16);
        *size = sizeof(sockaddr_in6);
    }
    else
    {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        *size = sizeof(sockaddr_in);
    }
    return storage;
}

int NetNamespace::connectFrom(const QHostAddress& local, const QHostAddress& host, quint16 port) const
{
    const int fd = socketInside(local.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET);
    if (fd < 0)
        return -1;
    socklen_t fromSize = 0;
    // Port 0 lets the kernel choose the local port; only the address is fixed.
    const sockaddr_storage from = socketAddress(local, 0, &fromSize);
    socklen_t size = 0;
    const sockaddr_storage to = socketAddress(host, port, &size);
    int error = 0;
    socklen_t length = sizeof error;
    pollfd p{fd, POLLOUT, 0};
    // A non-blocking connect() reports EINPROGRESS while it is under way. The socket turns
    // writable when the attempt ends, well or badly, and SO_ERROR then tells which.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), fromSize) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&to), size) != 0 && errno != EINPROGRESS) ||
        ::poll(&p, 1, 10000) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
        error != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

int NetNamespace::makeSocketInside(int family, int type) const
{
    if (!m_valid)
        return -1;
    int fd = -1;
    const QByteArray path = QString("/var/run/netns/%1").arg(m_name).toLocal8Bit();
    // A thread of its own joins the namespace; a socket keeps the namespace
    // it was made in, whichever thread uses it later.
    std::thread joiner(
        [&]
        {
            const int ns = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (ns < 0)
                return;
            // setns() moves the calling thread alone, and this one ends right after, so nothing
            // has to switch back. fd stays -1 when a step fails.
            if (::setns(ns, CLONE_NEWNET) == 0)
                fd = ::socket(family, type, 0);
            ::close(ns);
        });
    // fd is written by the other thread and may be read only after the join.
    joiner.join();
    return fd;
}
