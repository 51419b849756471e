/*
 * Drains the socket on each readyRead, and for every matching request records it, signals it, then
 * writes the queued extras and the answer. It all runs from the owning thread's event loop, so a
 * test that blocks without processing events gets no answer.
 */
#include "FakeUdpResolver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>

FakeUdpResolver::FakeUdpResolver(QObject* parent) : QObject(parent)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &FakeUdpResolver::onReadyRead);
}

bool FakeUdpResolver::listen()
{
    return m_socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
}

void FakeUdpResolver::onReadyRead()
{
    // One readyRead can stand for several datagrams, so the loop reads until none is pending.
    while (m_socket.hasPendingDatagrams())
    {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        const QJsonObject request = QJsonDocument::fromJson(datagram.data()).object();
        // Data that is not a JSON object parses to an empty one, fails this test and is neither
        // recorded nor answered.
        if (request.value("fn").toString() != "trPeerInfo")
            continue;
        const quint16 senderPort = static_cast<quint16>(datagram.senderPort());
        m_requests.append(datagram.data());
        m_requestPorts.append(senderPort);
        emit requestReceived(senderPort);
        // Checked after the signal, so a directly connected slot can still call setSilent for this
        // very request.
        if (m_silent)
            continue;
        for (const QByteArray& extra : m_before)
            m_socket.writeDatagram(extra, datagram.senderAddress(), senderPort);
        bool isV4 = false;
        const quint32 v4 = datagram.senderAddress().toIPv4Address(&isV4);
        const QString ip = isV4 ? QHostAddress(v4).toString() : datagram.senderAddress().toString();
        const QJsonObject answer{{"fn", "saPeerInfo"}, {"globalIp", ip}, {"globalPort", senderPort}};
        m_socket.writeDatagram(QJsonDocument(answer).toJson(QJsonDocument::Compact), datagram.senderAddress(),
                               senderPort);
    }
}
