#pragma once
// One accepted client connection of the media server, run as a thread of its
// own: the socket, the first-data timer and every slot live in that thread.
// Gives the connection its key ("address:port"), closes a connection that
// sends nothing within 1000 ms, ends the thread when the peer goes, closes
// the socket when the thread ends, and writes raw bytes to the socket.
// Other threads reach it only through postToOwnThread, which queues nothing
// once the thread has begun to end (its event dispatcher is freed then).
// Created by the concrete server in the listener thread and owned by the
// server's registries (SharedPointerEx); framing is added by subclasses.
#include "vexoCore/ThreadPostGate.h"
#include "vexoCore/VexoThreadBase.h"
#include "vexoCore/serverNetwork/FrameReader.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QAbstractSocket>
#include <QAtomicInteger>
#include <QByteArray>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>
#include <functional>
#include <spdlog/common.h>

namespace VexoCore
{
class TcpServerBase;

class TcpPeerConnectionBase : public VexoThreadBase
{
    Q_OBJECT
public:
    static constexpr int FirstDataTimeoutMs = 1000;

    TcpPeerConnectionBase();
    ~TcpPeerConnectionBase() override;

    // Keeps the socket, moves it into this thread and fixes the connection key.
    void setSocket(SharedPointerEx<QTcpSocket> socket);
    SharedPointerEx<QTcpSocket> socket() const;
    void setTcpServerBase(SharedPointerEx<TcpServerBase> server);
    const QString connectionKey() const;
    static QString connectionKeyBySocket(SharedPointerEx<QTcpSocket> socket);

    // Writes now in the calling thread when that is this connection's thread;
    // from any other thread the bytes are handed to this thread (the socket
    // is only ever used by its own thread) and the size is returned (-1 when
    // the thread has begun to end).
    qint64 write2socket(const QByteArray& data, bool block4write) const;

    // Queues the call to run in this connection's thread; false, with
    // nothing queued, once that thread has begun to end (from its finished
    // handlers on): a post never meets the thread's event dispatcher while
    // it is freed. Any thread.
    bool postToOwnThread(std::function<void()> call) const;

    // Bytes this connection may buffer without a complete frame, and the
    // largest message text it accepts.
    int receiveLimit() const { return m_receiveLimit.load(); }
    void setReceiveLimit(int bytes) { m_receiveLimit.store(bytes); }

    // Writes a line about this connection; a subclass may hold the lines of
    // a peer not signed in to a budget. Any thread.
    virtual void logPeerLine(const std::string& logName, spdlog::level::level_enum level,
                             const QString& text) const;

    // Log name of the server's manager thread; throws when either is missing.
    std::string managerLogName() const;
    // The same, or "main" when the server or manager is missing.
    std::string safeLogName() const;

signals:
    // Same as write2socket, from any thread.
    void write2socketTS(QByteArray data, bool block4write = false);
    // Emitted once when the thread has ended and onFinished() has run (also
    // when it threw); the server then drops this connection.
    void onFinishedCompleted();

protected:
    void run() override;
    bool isOwnThread() const;
    // True when the caller must hand socket work to this connection's thread:
    // it is another thread and this one has a socket or has started.
    bool mustHandOver() const;

    static QAtomicInteger<quint64> _amountReceivedMessages;
    static QAtomicInteger<quint64> _amountTransmittedMessages;

    FrameReader _readBuffer;

protected slots:
    virtual void onSocketDisconnected();
    virtual void onFinished();
    virtual void onReadReady();
    qlonglong write2socketSlotTS(QByteArray data, bool block4write = false);

private slots:
    virtual void onError(QAbstractSocket::SocketError socketError) const;
    void onWaitIncomingDataTimeout();
    void onThreadFinished();

private:
    qint64 write2socketBase(const QByteArray& data, bool block4write) const;
    // In this thread as it ends, before its event dispatcher goes.
    void closePosts();

    mutable ThreadPostGate m_posts;

    SharedPointerEx<QTimer> m_firstDataTimer;
    QString m_connectionKey;
    SharedPointerEx<QTcpSocket> m_socket;
    SharedPointerEx<TcpServerBase> m_server;
    std::atomic<int> m_receiveLimit;
};
} // namespace VexoCore
