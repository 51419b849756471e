#pragma once
// One outgoing TCP connection kept alive by its own thread: connects to the
// thread parameters "host":"port", retries every reconnect interval until the
// connection stands, reconnects 500 ms after every loss, can supervise the
// link with ping and pong ("use_ping"), and writes raw bytes. Reading and the
// message format belong to subclasses.
// Thread: lives in itself (VexoThreadBase); every slot runs there. Other
// threads use only the signals and the read-only getters. Owned by whoever
// creates it (a SharedPointerEx in both programs).
#include "vexoCore/VexoThreadBase.h"
#include "vexoCore/serverNetwork/FrameReader.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>

class ClientNetworkBase : public VexoCore::VexoThreadBase
{
    Q_OBJECT
    Q_PROPERTY(
        qint64 amountConnected READ amountConnected WRITE setAmountConnected NOTIFY amountConnectedChanged)
public:
    ClientNetworkBase();
    ~ClientNetworkBase() override;

    // Closes the connection at the owner's request; no reconnection follows.
    void closeConnectionSlot();

    bool isConnected();
    bool isConnectionMode() const;
    qint64 amountConnected() const;
    void setAmountConnected(qint64 amountConnected);

    // Intervals in milliseconds. The product keeps the defaults (ping 20 s,
    // pong 5 s, reconnect 5 s); tests shorten them. Set before start().
    void setPingIntervalMs(qint64 value) { m_pingIntervalMs = value; }
    void setPongTimeoutMs(qint64 value) { m_pongTimeoutMs = value; }
    void setReconnectIntervalMs(qint64 value) { m_reconnectIntervalMs = value; }
    // While the link stays down, at most one attempt line per interval
    // (ten minutes); the first attempt after a change of state is logged.
    void setDownLogIntervalMs(qint64 value) { m_downLogIntervalMs = value; }
    qint64 pingIntervalMs() const { return m_pingIntervalMs; }
    qint64 pongTimeoutMs() const { return m_pongTimeoutMs; }
    qint64 reconnectIntervalMs() const { return m_reconnectIntervalMs; }

    // Pause after a loss before the next attempt.
    static constexpr unsigned long LossPauseMs = 500;
    // Longest wait of a blocking write or of a requested disconnection.
    static constexpr int SocketWaitMs = 30000;

signals:
    void sendMessageSignal(QByteArray msg, bool block4write);
    void sendMessageSignal(QByteArray msg);
    void makeConnectionSignal();
    void closeConnectionSignal();
    void stopgPongTimerSignal();
    void amountConnectedChanged(qint64 amountConnected);
    void connectionState(bool isConnected);

private slots:
    void disconnectByPongTimer();
    void stopgPongTimerSlot();

protected slots:
    virtual void onSocketConnected();
    virtual void onSocketDisconnected();
    virtual void onError(QAbstractSocket::SocketError socketError);
    virtual void onSocketReadyRead() = 0;
    void makeConnectionSlot();
    void slotStartPingTimer();
    virtual void onFinished();
    virtual void sendPing();

protected:
    // Set-up inside the thread; subclasses call it from their own run(), then
    // emit initFinished() and enter the event loop.
    void run() override;
    void stopPingPongTimers();
    qint64 writeToSocket(const QByteArray& data, bool block4write) const;
    bool usePing() const;
    // Whether the peer was heard from since the last ping although its
    // answer has not come: then the wait for the answer starts again
    // instead of the connection being dropped (a link whose answer is read
    // behind much else). None by default.
    virtual bool heardSinceLastPing() { return false; }

    VexoCore::SharedPointerEx<QTimer> m_reconnectTimer;
    VexoCore::SharedPointerEx<QTimer> m_pingTimer;
    // Receive buffer for the subclasses' reading; emptied on every connection.
    VexoCore::FrameReader m_readBuffer;
    VexoCore::SharedPointerEx<QTcpSocket> m_socket;
    VexoCore::SharedPointerEx<QTimer> m_pongTimer;
    std::atomic<qint64> m_pingIntervalMs{20000};
    std::atomic<qint64> m_pongTimeoutMs{5000};
    std::atomic<qint64> m_reconnectIntervalMs{5000};
    std::atomic<qint64> m_downLogIntervalMs{600000};
    std::atomic<bool> m_connectionMode{false};
    std::atomic<qint64> m_amountConnected{0};

private:
    void closeConnectionBase();
    QString target() const;
    // The link logs each change of its state; while it stays down, one
    // attempt line per down-log interval. Used in the link's thread only.
    void logAttempt();
    void logStateChange(bool connected);
    bool m_attemptLogged = false;
    QElapsedTimer m_attemptLogClock;
    void connectSocketDisconnected();
};
