/*
 * Runs one peer's TCP socket on a thread of its own. The server and the socket are set before the
 * thread starts; run() then ties the socket's signals and a first-data timer to handlers here.
 * Silence at the start or a disconnect calls quit(), and the thread's finished signal then closes
 * the queue of posted calls and shuts the socket down. Writes asked for in another thread are
 * posted to this one, while writes from this thread go straight to the socket.
 */
#include "vexoCore/serverNetwork/TcpPeerConnectionBase.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/serverNetwork/TcpServerBase.h"
#include "vexoCore/serverNetwork/TcpServerManagerBase.h"
#include "vexoCore/serverNetwork/WireFrame.h"

#include <QHostAddress>

namespace VexoCore
{
// Shared by the connections of the whole process, which run in different threads, hence atomic.
QAtomicInteger<quint64> TcpPeerConnectionBase::_amountReceivedMessages(0);
QAtomicInteger<quint64> TcpPeerConnectionBase::_amountTransmittedMessages(0);

TcpPeerConnectionBase::TcpPeerConnectionBase() : m_receiveLimit(WireFrame::ReceiveLimitBeforeAuth)
{
    // Qt can carry this type through a queued connection only once it is registered.
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    // Called in the emitting thread, which hands the bytes over through
    // postToOwnThread; made here rather than when the thread starts, so
    // bytes handed over before the thread runs wait in its queue.
    connect(this, &TcpPeerConnectionBase::write2socketTS, this, &TcpPeerConnectionBase::write2socketSlotTS,
            Qt::DirectConnection);
    // Emitted in this thread as it ends; first of its finished handlers.
    connect(this, &QThread::finished, this, &TcpPeerConnectionBase::closePosts, Qt::DirectConnection);
}

TcpPeerConnectionBase::~TcpPeerConnectionBase()
{
    // Must come first: handlers running in this thread use the members released below.
    quitAndWait();
    m_server.reset();
    _readBuffer.clear();
    m_socket.reset();
    m_firstDataTimer.reset();
}

void TcpPeerConnectionBase::setSocket(SharedPointerEx<QTcpSocket> socket)
{
    // Qt lets an object be pushed only from the thread it lives in, so call this there, with a
    // socket that has no parent.
    socket->moveToThread(this);
    m_socket = socket;
    // Kept as text because a disconnected socket no longer knows its peer, and later log lines
    // still name it.
    m_connectionKey = connectionKeyBySocket(socket);
}

SharedPointerEx<QTcpSocket> TcpPeerConnectionBase::socket() const
{
    return m_socket;
}

void TcpPeerConnectionBase::setTcpServerBase(SharedPointerEx<TcpServerBase> server)
{
    m_server = server;
}

const QString TcpPeerConnectionBase::connectionKey() const
{
    return m_connectionKey;
}

QString TcpPeerConnectionBase::connectionKeyBySocket(SharedPointerEx<QTcpSocket> socket)
{
    // An IPv6 address gets no brackets, so the port is what follows the last colon.
    return QString("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

std::string TcpPeerConnectionBase::managerLogName() const
{
    return m_server->managerLogName();
}

bool TcpPeerConnectionBase::isOwnThread() const
{
    // Compares with the thread this object runs, not with thread(), which tells where the object
    // itself lives.
    return QThread::currentThread() == static_cast<const QThread*>(this);
}

bool TcpPeerConnectionBase::mustHandOver() const
{
    // The socket lives in this connection's thread from setSocket on.
    return !isOwnThread() && (isRunning() || isFinished() || !m_socket.isNull());
}

void TcpPeerConnectionBase::run()
{
    managerLogName(); // the server and its manager must be set
    VexoThreadBase::run();

    // Made here rather than in the constructor, since a QTimer must be started and stopped in its
    // own thread.
    m_firstDataTimer = SharedPointerEx<QTimer>(new QTimer());
    m_firstDataTimer->moveToThread(this);

    // Connected after the constructor's handler of the same signal, so posts are closed before the
    // socket is.
    connect(this, &QThread::finished, this, &TcpPeerConnectionBase::onThreadFinished);
    connect(m_firstDataTimer.data(), &QTimer::timeout, this,
            &TcpPeerConnectionBase::onWaitIncomingDataTimeout);
    connect(m_socket.data(), &QTcpSocket::disconnected, this, &TcpPeerConnectionBase::onSocketDisconnected);
    connect(m_socket.data(), &QTcpSocket::readyRead, this, &TcpPeerConnectionBase::onReadReady);
    connect(m_socket.data(), &QAbstractSocket::errorOccurred, this, &TcpPeerConnectionBase::onError);

    m_firstDataTimer->start(FirstDataTimeoutMs);

    // Bytes that arrived before the connections were made would otherwise
    // wait for the next readyRead.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, "onReadReady", Qt::QueuedConnection);
}

void TcpPeerConnectionBase::onReadReady()
{
    // Reads nothing, so the bytes stay in the socket. It may run twice for the same bytes, by the
    // signal and by run()'s queued call; stopping a stopped timer does nothing.
    if (!m_firstDataTimer.isNull())
        m_firstDataTimer->stop();
}

void TcpPeerConnectionBase::onWaitIncomingDataTimeout()
{
    logPeerLine(managerLogName(), spdlog::level::warn,
                QString("%1. Time for 1st incoming data. Connection key = '%2' ")
                    .arg(VEXO_LOCATION, m_connectionKey));
    quit();
}

void TcpPeerConnectionBase::onSocketDisconnected()
{
    quit();
}

void TcpPeerConnectionBase::onError(QAbstractSocket::SocketError) const
{
    // Only logs; ending the thread is left to the disconnected signal.
    logPeerLine(managerLogName(), spdlog::level::warn,
                QString("%1 %2").arg(VEXO_LOCATION, m_socket->errorString()));
}

void TcpPeerConnectionBase::logPeerLine(const std::string& logName, spdlog::level::level_enum level,
                                        const QString& text) const
{
    // Critical is logged as error, and trace as debug.
    if (level >= spdlog::level::err)
        Log::error(logName, text);
    else if (level == spdlog::level::warn)
        Log::warn(logName, text);
    else if (level == spdlog::level::info)
        Log::info(logName, text);
    else
        Log::debug(logName, text);
}

std::string TcpPeerConnectionBase::safeLogName() const
{
    // Used while handling an exception, where a second throw from the name lookup would get in the
    // way.
    try
    {
        return managerLogName();
    }
    catch (...)
    {
        return "main";
    }
}

void TcpPeerConnectionBase::onThreadFinished()
{
    try
    {
        onFinished();
    }
    VEXO_CATCH_ALL(safeLogName())
    emit onFinishedCompleted();
}

void TcpPeerConnectionBase::onFinished()
{
    try
    {
        if (!m_firstDataTimer.isNull())
            m_firstDataTimer->stop();
        if (!m_socket.isNull())
        {
            // Asked anew each time, because disconnectFromHost changes the state: unconnected at
            // once when nothing is left to write, closing while bytes are pending.
            auto connectedOrConnecting = [this]
            {
                const auto state = m_socket->state();
                return state == QAbstractSocket::ConnectedState || state == QAbstractSocket::ConnectingState;
            };
            if (connectedOrConnecting())
                m_socket->disconnectFromHost();
            // Gives pending bytes up to three seconds to leave; close() then drops the rest.
            if (connectedOrConnecting() || m_socket->state() == QAbstractSocket::ClosingState)
                m_socket->waitForDisconnected(3000);
            m_socket->close();
        }
    }
    VEXO_CATCH_ALL(safeLogName())
}

qint64 TcpPeerConnectionBase::write2socket(const QByteArray& data, bool block4write) const
{
    // From another thread the result only says the call was queued: 100 bytes return 100 before
    // any is written, and -1 means the post was refused. The lambda holds its own copy of the
    // data, and a blocking write blocks this thread, not the caller.
    if (mustHandOver())
        return postToOwnThread([this, data, block4write] { write2socketBase(data, block4write); })
                   ? data.size()
                   : -1;
    return write2socketBase(data, block4write);
}

qlonglong TcpPeerConnectionBase::write2socketSlotTS(QByteArray data, bool block4write)
{
    return write2socket(data, block4write);
}

bool TcpPeerConnectionBase::postToOwnThread(std::function<void()> call) const
{
    return m_posts.post(const_cast<TcpPeerConnectionBase*>(this), std::move(call));
}

void TcpPeerConnectionBase::closePosts()
{
    m_posts.close();
}

qint64 TcpPeerConnectionBase::write2socketBase(const QByteArray& data, bool block4write) const
{
    const std::string logName = managerLogName();
    try
    {
        // Counts the bytes taken into the socket's buffer, not those delivered; the wait below
        // leaves this number unchanged.
        const qint64 written = m_socket->write(data);
        if (block4write)
            m_socket->waitForBytesWritten(30000);
        return written;
    }
    catch (const std::exception& e)
    {
        Log::exception(logName, VEXO_LOCATION, e);
    }
    catch (...)
    {
        Log::undefinedException(VEXO_LOCATION);
    }
    return -1;
}
} // namespace VexoCore
