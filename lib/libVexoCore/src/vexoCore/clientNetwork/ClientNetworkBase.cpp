#include "vexoCore/clientNetwork/ClientNetworkBase.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QHostAddress>

ClientNetworkBase::ClientNetworkBase() = default;

ClientNetworkBase::~ClientNetworkBase()
{
    quitAndWait();
    m_pongTimer.reset();
    m_pingTimer.reset();
    m_reconnectTimer.reset();
    m_socket.reset();
}

bool ClientNetworkBase::usePing() const
{
    return paramsValue("use_ping").toBool();
}

void ClientNetworkBase::run()
{
    try
    {
        VexoThreadBase::run();
        connect(this, &QThread::finished, this, &ClientNetworkBase::onFinished, Qt::DirectConnection);
        if (usePing())
        {
            m_pingTimer = VexoCore::SharedPointerEx<QTimer>(new QTimer);
            m_pongTimer = VexoCore::SharedPointerEx<QTimer>(new QTimer);
        }
        m_reconnectTimer = VexoCore::SharedPointerEx<QTimer>(new QTimer);

        m_socket = VexoCore::SharedPointerEx<QTcpSocket>(new QTcpSocket);
        m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

        connect(m_socket.data(), &QTcpSocket::connected, this, &ClientNetworkBase::onSocketConnected);
        connectSocketDisconnected();
        connect(m_socket.data(), &QTcpSocket::readyRead, this, &ClientNetworkBase::onSocketReadyRead);

        connect(this, &ClientNetworkBase::makeConnectionSignal, this, &ClientNetworkBase::makeConnectionSlot);
        connect(this, &ClientNetworkBase::closeConnectionSignal, this,
                &ClientNetworkBase::closeConnectionSlot);
        connect(m_reconnectTimer.data(), &QTimer::timeout, this, &ClientNetworkBase::makeConnectionSlot);

        if (usePing())
        {
            connect(m_pingTimer.data(), &QTimer::timeout, this, &ClientNetworkBase::sendPing);
            connect(m_pongTimer.data(), &QTimer::timeout, this, &ClientNetworkBase::disconnectByPongTimer);
            connect(this, &ClientNetworkBase::stopgPongTimerSignal, this,
                    &ClientNetworkBase::stopgPongTimerSlot);
        }

        connect(this, qOverload<QByteArray, bool>(&ClientNetworkBase::sendMessageSignal), this,
                [this](QByteArray msg, bool block4write) { writeToSocket(msg, block4write); });
        connect(this, qOverload<QByteArray>(&ClientNetworkBase::sendMessageSignal), this,
                [this](QByteArray msg) { writeToSocket(msg, false); });
    }
    VEXO_CATCH_ALL(logName())
}

void ClientNetworkBase::connectSocketDisconnected()
{
    connect(m_socket.data(), &QTcpSocket::disconnected, this, &ClientNetworkBase::onSocketDisconnected,
            Qt::UniqueConnection);
}

void ClientNetworkBase::makeConnectionSlot()
{
    try
    {
        closeConnectionBase();
        const QString host = paramsValue("host").toString();
        const quint16 port = static_cast<quint16>(paramsValue("port").toUInt());
        logAttempt();
        m_socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
        m_connectionMode = true;
        m_reconnectTimer->start(static_cast<int>(m_reconnectIntervalMs));
    }
    VEXO_CATCH_ALL(logName())
}

QString ClientNetworkBase::target() const
{
    return QString("%1:%2").arg(paramsValue("host").toString()).arg(paramsValue("port").toUInt());
}

void ClientNetworkBase::logAttempt()
{
    if (m_attemptLogged && m_attemptLogClock.isValid() && m_attemptLogClock.elapsed() < m_downLogIntervalMs)
        return;
    VexoCore::Log::info(logName(), QString("%1. Try to connect to '%2' ...").arg(VEXO_LOCATION, target()));
    m_attemptLogged = true;
    m_attemptLogClock.start();
}

void ClientNetworkBase::logStateChange(bool connected)
{
    VexoCore::Log::info(logName(), connected ? QString("Connected to '%1'").arg(target())
                                             : QString("Connection to '%1' lost").arg(target()));
    // The first attempt after a change is logged again.
    m_attemptLogged = false;
}

void ClientNetworkBase::closeConnectionBase()
{
    stopPingPongTimers();
    if (!m_reconnectTimer.isNull())
        m_reconnectTimer->stop();
    if (m_socket.isNull())
        return;
    disconnect(m_socket.data(), &QTcpSocket::disconnected, this, &ClientNetworkBase::onSocketDisconnected);
    const auto state = m_socket->state();
    if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState)
    {
        // A pending attempt is abandoned at once; waiting for it would only
        // delay the next attempt.
        m_socket->abort();
    }
    else
    {
        m_socket->disconnectFromHost();
        if (m_socket->state() == QAbstractSocket::ConnectedState ||
            m_socket->state() == QAbstractSocket::ClosingState)
            m_socket->waitForDisconnected(SocketWaitMs);
    }
    connectSocketDisconnected();
}

void ClientNetworkBase::closeConnectionSlot()
{
    closeConnectionBase();
    m_connectionMode = false;
    emit connectionState(false);
}

void ClientNetworkBase::onFinished()
{
    closeConnectionSlot();
    // The socket belongs to this thread; leave it without an engine so that
    // its release from the owner's thread touches no notifier.
    if (!m_socket.isNull())
        m_socket->abort();
}

void ClientNetworkBase::onSocketConnected()
{
    try
    {
        if (!m_reconnectTimer.isNull())
            m_reconnectTimer->stop();
        logStateChange(true);
        m_readBuffer.clear();
        const qint64 count = ++m_amountConnected;
        emit amountConnectedChanged(count);
    }
    VEXO_CATCH_ALL(logName())
}

void ClientNetworkBase::onSocketDisconnected()
{
    try
    {
        logStateChange(false);
        emit connectionState(false);
        QThread::msleep(LossPauseMs);
        makeConnectionSlot();
    }
    VEXO_CATCH_ALL(logName())
}

void ClientNetworkBase::onError(QAbstractSocket::SocketError)
{
    if (!m_socket.isNull())
        VexoCore::Log::warn(logName(), QString("%1 %2").arg(VEXO_LOCATION, m_socket->errorString()));
}

void ClientNetworkBase::sendPing()
{
    if (usePing() && !m_pongTimer.isNull())
        m_pongTimer->start(static_cast<int>(m_pongTimeoutMs));
}

void ClientNetworkBase::slotStartPingTimer()
{
    if (usePing() && !m_pingTimer.isNull())
        m_pingTimer->start(static_cast<int>(m_pingIntervalMs));
}

void ClientNetworkBase::stopPingPongTimers()
{
    if (!usePing())
        return;
    if (!m_pingTimer.isNull())
        m_pingTimer->stop();
    if (!m_pongTimer.isNull())
        m_pongTimer->stop();
}

void ClientNetworkBase::stopgPongTimerSlot()
{
    if (!m_pongTimer.isNull())
        m_pongTimer->stop();
}

void ClientNetworkBase::disconnectByPongTimer()
{
    if (heardSinceLastPing() && !m_pongTimer.isNull())
    {
        m_pongTimer->start(static_cast<int>(m_pongTimeoutMs));
        return;
    }
    closeConnectionBase();
    onSocketDisconnected();
}

qint64 ClientNetworkBase::writeToSocket(const QByteArray& data, bool block4write) const
{
    try
    {
        const qint64 written = m_socket->write(data);
        if (block4write)
            m_socket->waitForBytesWritten(SocketWaitMs);
        return written;
    }
    VEXO_CATCH_ALL(logName())
    return 0;
}

bool ClientNetworkBase::isConnected()
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool ClientNetworkBase::isConnectionMode() const
{
    return m_connectionMode;
}

qint64 ClientNetworkBase::amountConnected() const
{
    return m_amountConnected;
}

void ClientNetworkBase::setAmountConnected(qint64 amountConnected)
{
    if (m_amountConnected.exchange(amountConnected) != amountConnected)
        emit amountConnectedChanged(amountConnected);
}
