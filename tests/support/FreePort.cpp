#include "FreePort.h"

#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>
#include <initializer_list>

quint16 freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}

quint16 freeUdpPortPair()
{
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        QUdpSocket even;
        if (!even.bind(QHostAddress(QHostAddress::LocalHost), 0))
            continue;
        const quint16 port = even.localPort();
        if (port % 2 != 0 || port >= 65534)
            continue;
        QUdpSocket odd;
        if (odd.bind(QHostAddress(QHostAddress::LocalHost), port + 1))
            return port;
    }
    return 0;
}

namespace
{
// Whether one of the kernel's socket tables lists a socket whose local
// address has the port, in the given state ("" for any).
bool listed(std::initializer_list<const char*> tables, quint16 port, const QByteArray& state)
{
    const QByteArray suffix = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char* table : tables)
    {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n'))
        {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields.at(1).endsWith(suffix) &&
                (state.isEmpty() || fields.at(3) == state))
                return true;
        }
    }
    return false;
}

// Whether /proc/net/tcp or tcp6 lists a listening socket (state 0A) on the port.
bool listedAsListening(quint16 port)
{
    return listed({"/proc/net/tcp", "/proc/net/tcp6"}, port, "0A");
}
} // namespace

bool waitTcpListening(quint16 port, int timeoutMs)
{
    return QTest::qWaitFor([port] { return listedAsListening(port); }, timeoutMs);
}

bool waitUdpBound(quint16 port, int timeoutMs)
{
    return QTest::qWaitFor(
        [port] {
            return listed({"/proc/net/udp", "/proc/net/udp6"}, port, QByteArray());
        },
        timeoutMs);
}
