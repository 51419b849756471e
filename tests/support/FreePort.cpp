#include "FreePort.h"

#include "SocketTable.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace
{
// Ports come from below the kernel's ephemeral range, from which every
// outgoing connection and unbound send takes its local port: a port picked
// there could be taken by any connection of a suite running beside the test
// before the test binds it (a server then fails to listen). Suites that run
// at once share the range through lock files: a port is handed out by one
// process at a time and stays its own until it ends; a process never hands
// out one port twice.
class PortRange
{
public:
    static PortRange& instance()
    {
        static PortRange range;
        return range;
    }

    // The first port, from a start that differs per process, that is
    // neither handed out nor taken and that passes the probe for each of
    // the count ports from it; 0 when none does.
    quint16 take(int count, int alignment, const std::function<bool(quint16)>& free)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int size = m_last - m_first + 1;
        const int start = int((quint32(::getpid()) * 2654435761u) % quint32(size));
        for (int step = 0; step < size; ++step)
        {
            const int port = m_first + (start + step) % size;
            if (port % alignment != 0 || port + count - 1 > m_last)
                continue;
            bool usable = true;
            for (int k = 0; k < count && usable; ++k)
                usable = !m_handedOut.contains(quint16(port + k)) && free(quint16(port + k));
            if (!usable || !reserve(quint16(port), count))
                continue;
            return quint16(port);
        }
        return 0;
    }

private:
    PortRange()
    {
        // "32768\t60999" by default; below it, down to 1024.
        QFile file("/proc/sys/net/ipv4/ip_local_port_range");
        int ephemeralFirst = 32768;
        if (file.open(QIODevice::ReadOnly))
            ephemeralFirst = file.readAll().simplified().split(' ').value(0).toInt();
        m_last = std::max(ephemeralFirst - 1, 2047);
        m_first = std::max(m_last - 12000, 1024);
        m_folder = QDir::tempPath() + "/corvane-test-ports";
        QDir().mkpath(m_folder);
    }

    // Locks the count ports' files for the life of the process (the locks
    // go with it, also when it is killed).
    bool reserve(quint16 port, int count)
    {
        std::vector<int> held;
        for (int k = 0; k < count; ++k)
        {
            const QByteArray path = QFile::encodeName(m_folder + "/" + QString::number(port + k));
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            {
                if (fd >= 0)
                    ::close(fd);
                for (int other : held)
                    ::close(other);
                return false;
            }
            held.push_back(fd);
        }
        for (int k = 0; k < count; ++k)
            m_handedOut.insert(quint16(port + k));
        return true;
    }

    std::mutex m_mutex;
    int m_first = 0;
    int m_last = 0;
    QString m_folder;
    QSet<quint16> m_handedOut;
};

bool tcpFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, port);
}

bool udpFree(quint16 port)
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::Any, port, QAbstractSocket::DontShareAddress);
}
} // namespace

quint16 freeTcpPort()
{
    return PortRange::instance().take(1, 1, tcpFree);
}

quint16 freeUdpPort()
{
    return PortRange::instance().take(1, 1, udpFree);
}

quint16 freeUdpPortPair()
{
    return PortRange::instance().take(2, 2, udpFree);
}

namespace
{
// Whether one of the kernel's socket tables lists a socket whose local
// address has the port, in the given state (0 for any).
bool listed(std::initializer_list<const char*> tables, quint16 port, int state)
{
    for (const SocketTable::Entry& entry : SocketTable::read(tables))
        if (entry.localPort == port && (state == 0 || entry.state == state))
            return true;
    return false;
}

// Whether /proc/net/tcp or tcp6 lists a listening socket (state 0A) on the port.
bool listedAsListening(quint16 port)
{
    return listed({"tcp", "tcp6"}, port, SocketTable::Listening);
}
} // namespace

bool waitTcpListening(quint16 port, int timeoutMs)
{
    return QTest::qWaitFor([port] { return listedAsListening(port); }, timeoutMs);
}

bool waitUdpBound(quint16 port, int timeoutMs)
{
    return QTest::qWaitFor([port] { return listed({"udp", "udp6"}, port, 0); }, timeoutMs);
}
