#include "FreePort.h"

#include <QTcpServer>
#include <QUdpSocket>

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
