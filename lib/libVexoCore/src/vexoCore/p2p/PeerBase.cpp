/*
 * Drives one UDP socket from binding, through learning its public address, to a punched path;
 * m_mode decides how an incoming datagram is read. run() builds the socket and timers inside the
 * peer's thread, reports the outcome through the init state and then serves the event loop. Later
 * steps start with a signal: resolving asks the resolver and stores its answer, punching repeats
 * HELLO until the remote side is heard. The remote addresses must be set before punching starts,
 * because the target is picked once. Addresses and ports read by other threads have a mutex each.
 */
#include "vexoCore/p2p/PeerBase.h"

#include "vexoCore/JsonText.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QUuid>
#include <stdexcept>

namespace
{
const QByteArray HelloDatagram("HELLO");
const QByteArray ReceivedDatagram("RECEIVED");

// Tolerant conversion makes an IPv4 address equal to its IPv6-mapped form, which a socket may
// report as the sender; a strict comparison would reject datagrams from the right host.
bool sameAddress(const QHostAddress& a, const QHostAddress& b)
{
    return a.isEqual(b, QHostAddress::TolerantConversion);
}
} // namespace

// The id is made once and never changes, so it can serve as the registry key and as "yourSocketId"
// in the signals.
PeerBase::PeerBase(const QJsonObject& initParams)
    : m_socketId(QUuid::createUuid().toString().toStdString()), m_initParams(initParams)
{
    // The lifetime counts from here, not from the start of the thread; run() subtracts what has
    // already passed.
    m_madeClock.start();
}

// The thread must have ended before the members go, since run() and the slots use them. The resets
// matter after a failed set-up, where run() returns without releasing the socket and timer itself.
PeerBase::~PeerBase()
{
    quitAndWait();
    m_timer.reset();
    m_socket.reset();
}

// The state is changed under the lock so that a waiter cannot miss it between its test and its
// sleep; notifying after the unlock lets the woken thread take the mutex at once.
void PeerBase::setInitState(int state)
{
    {
        std::lock_guard<std::mutex> lock(m_initStateMutex);
        m_initState = state;
    }
    m_initStateChanged.notify_all();
}

// Sleeps until the state leaves 0. A state already set returns at once, and the predicate absorbs
// spurious wake-ups. Both a failed set-up (-1) and a timeout (still 0) give false, so the caller
// cannot tell them apart.
bool PeerBase::waitInited(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_initStateMutex);
    m_initStateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return m_initState != 0; });
    return m_initState == 1;
}

void PeerBase::run()
{
    // Stays false when anything below throws, which sends run() to the failure branch instead of
    // the event loop.
    bool ready = false;
    try
    {
        VexoThreadBase::run();
        // Made here rather than in the constructor, because a QObject belongs to the thread that
        // creates it, and the socket and timer need this thread's event loop.
        m_socket = VexoCore::SharedPointerEx<QUdpSocket>(new QUdpSocket);
        m_timer = VexoCore::SharedPointerEx<QTimer>(new QTimer);
        m_timer->setInterval(PunchIntervalMs);

        const QJsonObject params = initParams();
        if (!params.contains("udpResolverAddress"))
            throw std::runtime_error("'_initParams' doesn't contain 'meetingServerResolverHost'.");
        m_resolverIp = QHostAddress(params.value("udpResolverAddress").toString());
        if (!params.contains("udpResolverPort"))
            throw std::runtime_error("'_initParams' doesn't contain 'udpResolverPort'.");
        // The port may come as a JSON number or as text: 5000 and "5000" both give 5000, while
        // text that is not a number gives 0.
        const QJsonValue port = params.value("udpResolverPort");
        m_resolverPort = port.isString() ? static_cast<quint16>(port.toString().toUInt())
                                         : static_cast<quint16>(port.toInt());

        bindSocket();
        {
            // Stored before the init state is set, so a caller released by waitInited can read
            // yourLocalPort() straight away.
            std::lock_guard<std::mutex> lock(m_yourLocalPortMutex);
            m_yourLocalPort = m_socket->localPort();
        }

        connect(m_socket.data(), &QUdpSocket::readyRead, this, &PeerBase::onReadyRead);
        connect(m_timer.data(), &QTimer::timeout, this, &PeerBase::holePunching);
        // Queued, so the emitter, which may hold the registry lock of PeersManager, does not wait
        // for a slot that can block for a second.
        connect(this, &PeerBase::resolveGlobalAddressSignal, this, &PeerBase::resolveGlobalAddressSlot,
                Qt::QueuedConnection);
        connect(this, &PeerBase::startHolePunchingSignal, this, &PeerBase::startHolePunchingSlot);
        connect(this, &PeerBase::makeReleasedFromHostSignal, this, &PeerBase::makeReleasedFromHostSlot);
        // Read once, so a limit set after this point has no effect on the timer.
        const qint64 lifetime = m_lifetimeLimitMs;
        if (lifetime > 0)
        {
            m_lifetimeTimer = VexoCore::SharedPointerEx<QTimer>(new QTimer);
            m_lifetimeTimer->setSingleShot(true);
            connect(m_lifetimeTimer.data(), &QTimer::timeout, this, &PeerBase::onLifetimeExpired);
            // Only the remainder is waited for: with a limit of 60000 ms and 200 ms gone since
            // construction the timer runs 59800 ms. A limit already passed is clamped to 0 and
            // fires as soon as the event loop runs.
            m_lifetimeTimer->start(int(std::max<qint64>(0, lifetime - m_madeClock.elapsed())));
        }

        setInitState(1);
        emit inited(QJsonObject{{"yourSocketId", QString::fromStdString(m_socketId)}});
        emit initFinished();
        ready = true;
    }
    VEXO_CATCH_ALL(m_logName)
    if (!ready)
    {
        // Wakes the thread in waitInited at once instead of letting it wait out its time.
        setInitState(-1);
        return;
    }
    exec();
    // The socket and timers belong to this thread: release them here.
    m_lifetimeTimer.reset();
    m_timer->stop();
    m_timer.reset();
    m_socket->abort();
    m_socket.reset();
}

// Binds to the port asked for in the parameters, or else searches for an even one. Either way a
// failure throws, which run() turns into a failed set-up.
void PeerBase::bindSocket()
{
    const QJsonObject params = initParams();
    if (params.contains("yourLocalPort"))
    {
        // A value that is not a number becomes port 0, which lets the system choose. Evenness is
        // not checked on this path, so a requested odd port is kept.
        const QJsonValue value = params.value("yourLocalPort");
        const quint16 port = value.isDouble() ? static_cast<quint16>(value.toInt()) : 0;
        if (!m_socket->bind(QHostAddress(QHostAddress::Any), port, QAbstractSocket::DontShareAddress))
            throw std::runtime_error("Failed to bind socket.");
        return;
    }
    // An even port, chosen by the system; a bind that keeps failing (no
    // descriptors or ports left) gives up instead of spinning.
    for (int attempt = 0; attempt < MaxBindAttempts; ++attempt)
    {
        if (!m_socket->bind(QHostAddress(QHostAddress::Any), 0, QAbstractSocket::DontShareAddress))
            continue;
        // For example, 50001 is given back by abort() and another port is asked for, while 50002
        // is kept. A socket must be unbound before it can bind again.
        if (m_socket->localPort() % 2 == 0)
            return;
        m_socket->abort();
    }
    throw std::runtime_error(
        QString("Failed to bind socket: no even port after %1 attempts, last error '%2'.")
            .arg(MaxBindAttempts)
            .arg(m_socket->errorString())
            .toStdString());
}

// The identity sent with the timeout signals; the owner finds the peer by "yourSocketId". A
// parameter that was never given is undefined, and QJsonObject leaves such a key out.
QJsonObject PeerBase::ownMapParams() const
{
    const QJsonObject params = initParams();
    return QJsonObject{{"streamKey", params.value("streamKey")},
                       {"portType", params.value("portType")},
                       {"yourSocketId", QString::fromStdString(m_socketId)}};
}

// Only stops the punching and reports; the socket stays open and the thread keeps running until
// the owner releases the peer. The timer is single-shot, so this happens once.
void PeerBase::onLifetimeExpired()
{
    try
    {
        m_timer->stop();
        VexoCore::Log::warn(m_logName, QString("PeerBase id: '%1' is released: %2 ms after it was made")
                                           .arg(QString::fromStdString(m_socketId))
                                           .arg(m_lifetimeLimitMs.load()));
        emit lifetimeExpired(ownMapParams());
    }
    VEXO_CATCH_ALL(m_logName)
}

void PeerBase::resolveGlobalAddressSlot()
{
    try
    {
        // Set before the request goes out, because onReadyRead would discard the answer in another
        // mode.
        m_mode = SocketConnectionMode::Resolving;
        // The address of the interface that reaches the resolver: a connected
        // probe socket asks the routing table without sending anything.
        QUdpSocket probe;
        probe.connectToHost(m_resolverIp, m_resolverPort, QIODevice::ReadWrite);
        probe.waitForConnected(1000);
        QHostAddress local = probe.localAddress();
        bool isV4 = false;
        // Turns an IPv4-mapped IPv6 address into plain IPv4, so that its text form is the usual
        // one; a real IPv6 address is kept as it is.
        const quint32 v4 = local.toIPv4Address(&isV4);
        if (isV4)
            local = QHostAddress(v4);
        probe.abort();
        {
            // Stored before the request is sent, so the local address is already there when the
            // public one is announced.
            std::lock_guard<std::mutex> lock(m_yourLocalIpMutex);
            m_yourLocalIp = local;
        }
        trPeerInfo();
    }
    VEXO_CATCH_ALL(m_logName)
}

// Sends a single request; m_timer repeats only the punching. Another attempt needs another
// resolveGlobalAddressSignal.
void PeerBase::trPeerInfo()
{
    try
    {
        const QByteArray request =
            QJsonDocument(QJsonObject{{"fn", "trPeerInfo"}}).toJson(QJsonDocument::Indented);
        m_socket->writeDatagram(request, m_resolverIp, m_resolverPort);
    }
    VEXO_CATCH_ALL(m_logName)
}

// Hands the waiting datagrams to the reader for the current mode. A HELLO that arrives before this
// side has started punching is discarded; the remote side's next one, 1500 ms later, gets its
// chance.
void PeerBase::onReadyRead()
{
    try
    {
        switch (m_mode.load())
        {
        case SocketConnectionMode::Connected:
            dropPendingDatagrams();
            break;
        case SocketConnectionMode::Resolving:
            readResolverAnswers();
            break;
        case SocketConnectionMode::HolePunching:
            readPunchingDatagrams();
            break;
        default:
            qDebug() << "UNDEFINED CONNECTION MODE DETECTED:" << static_cast<int>(m_mode.load());
            while (m_socket->hasPendingDatagrams())
                qDebug() << "datagram.data():" << m_socket->receiveDatagram().data();
            break;
        }
    }
    VEXO_CATCH_ALL(m_logName)
}

// Unwanted datagrams must still be read: QUdpSocket does not emit readyRead again while an
// announced one is left waiting.
void PeerBase::dropPendingDatagrams()
{
    while (m_socket->hasPendingDatagrams())
        m_socket->receiveDatagram();
}

// Skips foreign senders, broken JSON and other functions, and stops at the first "saPeerInfo",
// whose address and port become the public ones.
void PeerBase::readResolverAnswers()
{
    while (m_socket->hasPendingDatagrams())
    {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        // Only the resolver is listened to while resolving.
        if (!sameAddress(datagram.senderAddress(), m_resolverIp) ||
            datagram.senderPort() != static_cast<int>(m_resolverPort))
            continue;
        const QByteArray data = datagram.data();
        QString error;
        const QJsonDocument doc = VexoCore::JsonText::parse(data, &error);
        if (doc.isNull())
        {
            VexoCore::Log::get(m_logName)->warn(
                "PeerBase failed to parse data to json. Error description: '{0}',\n data: '{1}'!",
                error.toStdString(), data.toStdString());
            continue;
        }
        if (!doc.isObject())
        {
            VexoCore::Log::get(m_logName)->warn("Incoming json is not object. Incoming json: '{0}'!",
                                                data.toStdString());
            continue;
        }
        VexoCore::Log::get(m_logName)->info("PeerBase id: '{0}' received '{1}'", m_socketId,
                                            doc.toJson(QJsonDocument::Indented).toStdString());
        const QJsonObject answer = doc.object();
        if (answer.value("fn").toString() != QLatin1String("saPeerInfo"))
            continue;
        {
            // Address and port have separate locks, so another thread could see a new address with
            // an old port; the pair belongs together once the signal below is out.
            std::lock_guard<std::mutex> lock(m_yourGlobalIpMutex);
            m_yourGlobalIp = QHostAddress(answer.value("globalIp").toString());
        }
        {
            std::lock_guard<std::mutex> lock(m_yourGlobalPortMutex);
            m_yourGlobalPort = static_cast<quint16>(answer.value("globalPort").toInt());
        }
        // The mode changes before the signal, so a listener that starts punching at once is not
        // overtaken by this assignment.
        m_mode = SocketConnectionMode::GlobalAddressKnown;
        emit globalAdressIsDescaveredSignal(
            QJsonObject{{"yourSocketId", QString::fromStdString(m_socketId)}});
        return;
    }
}

// Accepts the chosen target or either known address of the remote side; address and port must
// match as a pair. The remote values are read afresh here, while m_punchTarget stays as picked at
// the start.
bool PeerBase::isFromPunchTarget(const QHostAddress& sender, quint16 senderPort) const
{
    if (sameAddress(sender, m_punchTarget) && senderPort == m_punchTargetPort)
        return true;
    // The other side may punch from its public or its local address.
    return (sameAddress(sender, remoteGlobalIp()) && senderPort == remoteGlobalPort()) ||
           (sameAddress(sender, remoteLocalIp()) && senderPort == remoteLocalPort());
}

void PeerBase::readPunchingDatagrams()
{
    qDebug() << "HOLE_PUNCHING...";
    while (m_socket->hasPendingDatagrams())
    {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        const QByteArray data = datagram.data();
        qDebug() << "datagram.data():" << data;
        // Once connected, the loop only empties the queue, so the connection is announced once
        // even when several HELLOs were waiting.
        if (m_mode.load() == SocketConnectionMode::Connected)
            continue;
        if (!isFromPunchTarget(datagram.senderAddress(), static_cast<quint16>(datagram.senderPort())))
            continue;
        // Either word proves that the remote side reaches this socket. It is searched for within
        // the data, so extra bytes around it do no harm.
        if (!data.contains(HelloDatagram) && !data.contains(ReceivedDatagram))
            continue;
        // This side stops sending HELLO now, so the remote side may depend on this reply. If all
        // of A's HELLOs were lost and B's arrives, A answers RECEIVED and connects; B connects on
        // that RECEIVED and answers with its own, which A drops.
        const qint64 sent = m_socket->writeDatagram(ReceivedDatagram, m_punchTarget, m_punchTargetPort);
        qDebug() << "send RECEIVED" << sent;
        m_timer->stop();
        m_mode = SocketConnectionMode::Connected;
        m_socket->waitForBytesWritten(30000);
        const QJsonObject params = initParams();
        // Unlike ownMapParams, a missing parameter is sent as JSON null, so listeners find both
        // keys present.
        emit connectionEstablishedSignal(QJsonObject{
            {"streamKey", params.value("streamKey").isUndefined() ? QJsonValue() : params.value("streamKey")},
            {"portType", params.value("portType").isUndefined() ? QJsonValue() : params.value("portType")},
            {"yourSocketId", QString::fromStdString(m_socketId)}});
    }
}

// Picks the target, sends the first HELLO and starts the repeats. A second start while punching or
// connected is ignored, so the clock and the target are not reset midway.
void PeerBase::startHolePunchingSlot()
{
    try
    {
        const SocketConnectionMode mode = m_mode.load();
        if (mode == SocketConnectionMode::HolePunching || mode == SocketConnectionMode::Connected)
            return;
        m_mode = SocketConnectionMode::HolePunching;
        const QHostAddress ownGlobal = yourGlobalIp();
        const QHostAddress remoteGlobal = remoteGlobalIp();
        // Two peers with the same public address are taken to sit behind the same router, so they
        // punch towards each other's local address instead.
        const bool sameNetwork = sameAddress(ownGlobal, remoteGlobal);
        qDebug() << "_yourGlobalIp:" << ownGlobal << "_remoteGlobalIp" << remoteGlobal;
        if (sameNetwork)
        {
            m_punchTarget = remoteLocalIp();
            m_punchTargetPort = remoteLocalPort();
        }
        else
        {
            m_punchTarget = remoteGlobal;
            m_punchTargetPort = remoteGlobalPort();
        }
        m_punchClock.start();
        // The first HELLO goes out now; the timer would send it only after a full interval.
        holePunching();
        m_timer->start();
    }
    VEXO_CATCH_ALL(m_logName)
}

void PeerBase::holePunching()
{
    try
    {
        qDebug() << "PeerBase::holePunching"
                 << "SocketConnectionMode" << static_cast<int>(m_mode.load());
        // A tick can still come after the mode has changed, for instance after a release, and must
        // not send.
        if (m_mode.load() != SocketConnectionMode::HolePunching)
            return;
        // The limit is checked only on a tick. With 4000 ms, HELLO goes out at about 0, 1500 and
        // 3000 ms, and the tick at 4500 ms stops. A limit of 0 skips the check.
        const qint64 limit = m_punchLimitMs;
        if (limit > 0 && m_punchClock.isValid() && m_punchClock.elapsed() >= limit)
        {
            // Bounded punching: stop sending and let the owner release us.
            m_timer->stop();
            VexoCore::Log::warn(m_logName,
                                QString("PeerBase id: '%1' stops hole punching after %2 ms without answer")
                                    .arg(QString::fromStdString(m_socketId))
                                    .arg(limit));
            // The mode remains HolePunching, so a late datagram from the remote side can still
            // connect until the owner has released the peer.
            emit holePunchingTimedOut(ownMapParams());
            return;
        }
        m_socket->writeDatagram(HelloDatagram, m_punchTarget, m_punchTargetPort);
    }
    VEXO_CATCH_ALL(m_logName)
}

// Closes the socket, which frees its port for another user, while the thread runs on. The caller's
// map is passed along with "socketId" added, replacing an entry of that name.
void PeerBase::makeReleasedFromHostSlot(QJsonObject mapParams)
{
    try
    {
        m_socket->abort();
        m_mode = SocketConnectionMode::Released;
        mapParams.insert("socketId", QString::fromStdString(m_socketId));
        emit releasedFromHost(mapParams);
    }
    VEXO_CATCH_ALL(m_logName)
}

// Returns a copy, so the lock is held only for the copying and the caller can read it at leisure.
QJsonObject PeerBase::initParams() const
{
    std::lock_guard<std::mutex> lock(m_initParamsMutex);
    return m_initParams;
}

// Null until the resolver has answered.
QHostAddress PeerBase::yourGlobalIp() const
{
    std::lock_guard<std::mutex> lock(m_yourGlobalIpMutex);
    return m_yourGlobalIp;
}

quint16 PeerBase::yourGlobalPort() const
{
    std::lock_guard<std::mutex> lock(m_yourGlobalPortMutex);
    return m_yourGlobalPort;
}

QHostAddress PeerBase::yourLocalIp() const
{
    std::lock_guard<std::mutex> lock(m_yourLocalIpMutex);
    return m_yourLocalIp;
}

// 0 until run() has bound the socket; the value stays after the socket is closed.
quint16 PeerBase::yourLocalPort() const
{
    std::lock_guard<std::mutex> lock(m_yourLocalPortMutex);
    return m_yourLocalPort;
}

QHostAddress PeerBase::remoteGlobalIp() const
{
    std::lock_guard<std::mutex> lock(m_remoteGlobalIpMutex);
    return m_remoteGlobalIp;
}

quint16 PeerBase::remoteGlobalPort() const
{
    std::lock_guard<std::mutex> lock(m_remoteGlobalPortMutex);
    return m_remoteGlobalPort;
}

QHostAddress PeerBase::remoteLocalIp() const
{
    std::lock_guard<std::mutex> lock(m_remoteLocalIpMutex);
    return m_remoteLocalIp;
}

quint16 PeerBase::remoteLocalPort() const
{
    std::lock_guard<std::mutex> lock(m_remoteLocalPortMutex);
    return m_remoteLocalPort;
}

// Like the other remote setters, it only stores the value. A change after punching has started
// widens the accepted senders but does not move the target.
void PeerBase::setRemoteGlobalIp(const QHostAddress& value)
{
    std::lock_guard<std::mutex> lock(m_remoteGlobalIpMutex);
    m_remoteGlobalIp = value;
}

void PeerBase::setRemoteGlobalPort(quint16 value)
{
    std::lock_guard<std::mutex> lock(m_remoteGlobalPortMutex);
    m_remoteGlobalPort = value;
}

void PeerBase::setRemoteLocalIp(const QHostAddress& value)
{
    std::lock_guard<std::mutex> lock(m_remoteLocalIpMutex);
    m_remoteLocalIp = value;
}

void PeerBase::setRemoteLocalPort(quint16 value)
{
    std::lock_guard<std::mutex> lock(m_remoteLocalPortMutex);
    m_remoteLocalPort = value;
}

// Kept for the owner's use; the punching identifies the remote side by address and port, not by
// this id.
std::string PeerBase::remoteSocketId() const
{
    std::lock_guard<std::mutex> lock(m_remoteSocketIdMutex);
    return m_remoteSocketId;
}

void PeerBase::setRemoteSocketId(const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_remoteSocketIdMutex);
    m_remoteSocketId = value;
}
