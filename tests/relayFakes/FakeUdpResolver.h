#pragma once
// Test fake of the UDP resolver: a UDP socket on 127.0.0.1 (any free port)
// that answers every "trPeerInfo" datagram with {"fn": "saPeerInfo",
// "globalIp": sender address, "globalPort": sender port}, sent back to the
// sender. Datagrams queued with sendBeforeAnswer go out first.
// Thread: lives in the thread that creates it (normally the test's thread).
// Owned by the test.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUdpSocket>

class FakeUdpResolver : public QObject
{
    Q_OBJECT
public:
    explicit FakeUdpResolver(QObject* parent = nullptr);

    bool listen();
    quint16 port() const { return m_socket.localPort(); }

    // No answers while silent (requests are still counted).
    void setSilent(bool on) { m_silent = on; }
    // Extra datagrams written to the requester before each real answer.
    void sendBeforeAnswer(const QList<QByteArray>& datagrams) { m_before = datagrams; }

    int requestCount() const { return m_requests.size(); }
    QList<QByteArray> requests() const { return m_requests; }
    QList<quint16> requestPorts() const { return m_requestPorts; }

signals:
    void requestReceived(quint16 senderPort);

private:
    void onReadyRead();

    QUdpSocket m_socket;
    bool m_silent = false;
    QList<QByteArray> m_before;
    QList<QByteArray> m_requests;
    QList<quint16> m_requestPorts;
};
