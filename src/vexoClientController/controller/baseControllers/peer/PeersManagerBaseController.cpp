/*
 * Links QML calls and server messages to the peers held in the shared registry. When the registry
 * reports a peer's global address, the slot here sends that peer's addresses out as
 * "trOpenPortOnRemote"; the answering "srSocketIsDescovered" message fills in the remote addresses
 * and raises the peer's hole punching signal. Peers are looked up by socket id on each call and
 * not kept here. Exceptions inside the guarded methods end in an empty result, so callers must
 * test for that.
 */
#include "vexoClientController/controller/baseControllers/peer/PeersManagerBaseController.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <stdexcept>

namespace ClientController
{
std::mutex PeersManagerBaseController::s_mutexPortAllocator;

namespace
{
// A port from a JSON number or a numeric text; 0 when it is none in 1-65535.
quint16 portOf(const QJsonValue& value)
{
    // A text is parsed and a number converted, while other JSON types leave ok false and give 0.
    // The range is tested on 64 bits, before narrowing: 70000 is refused here, whereas
    // quint16(70000) would wrap to 4464.
    bool ok = false;
    const qint64 port = value.isString() ? value.toString().trimmed().toLongLong(&ok)
                                         : (value.isDouble() ? qint64(value.toDouble()) : 0);
    // Refuses numbers with a fraction: 5004.5 is cut to 5004, the two differ, and the result is 0.
    if (value.isDouble())
        ok = value.toDouble() == double(port);
    return (ok && port >= 1 && port <= 65535) ? quint16(port) : 0;
}
} // namespace

PeersManagerBaseController::PeersManagerBaseController(QQuickItem* parent) : ControllerDesktopBase(parent)
{
    m_controllerName = QStringLiteral("peersManager");
    SpSingleton<PeersManager>::instance();
    m_peersManager = SpSingleton<PeersManager>::handle();
    // The handle must be filled before this point, since the raw pointer serves as sender of the
    // connections below. Qt drops those connections when either end is destroyed, so the
    // destructor has none to undo.
    PeersManager* registry = m_peersManager.data();
    connect(registry, &PeersManager::peerInited, this, &PeersManagerBaseController::peerInited);
    connect(registry, &PeersManager::globalAdressIsDescaveredSignal, this,
            &PeersManagerBaseController::globalAdressIsDescaveredSlot);
    connect(registry, &PeersManager::connectionEstablishedSignal, this,
            &PeersManagerBaseController::connectionEstablishedSignal);
    connect(registry, &PeersManager::releasedFromHost, this, &PeersManagerBaseController::releasedFromHost);
}

// The peers stay in the registry; only this handle goes.
PeersManagerBaseController::~PeersManagerBaseController()
{
    m_peersManager.reset();
}

bool PeersManagerBaseController::processMessage(const QString& action, SpDto message)
{
    // The base class sees the message first; the action of this class runs only when the base has
    // left it unhandled.
    const bool handled = ControllerDesktopBase::processMessage(action, message);
    if (!handled && action == QLatin1String("srSocketIsDescovered"))
        handleSrSocketIsDescovered(message);
    return handled;
}

// Throws instead of returning a null handle, so callers can dereference the result at once. For
// that reason they call it inside a try block.
VexoCore::SharedPointerEx<PeerBase> PeersManagerBaseController::existingPeer(const QString& socketId)
{
    VexoCore::SharedPointerEx<PeerBase> found = m_peersManager->peer(socketId.toStdString());
    if (found.isNull())
        throw std::runtime_error(
            QString("Socket with socketId='%1' is absent in peer storage!").arg(socketId).toStdString());
    return found;
}

QString PeersManagerBaseController::allocatePeer(QJsonObject params)
{
    try
    {
        return QString::fromStdString(m_peersManager->allocatePeer(params));
    }
    VEXO_CATCH_ALL(m_logName)
    return QString();
}

void PeersManagerBaseController::deallocatePeer(QString peerID)
{
    try
    {
        m_peersManager->deallocatePeer(peerID);
    }
    VEXO_CATCH_ALL(m_logName)
}

void PeersManagerBaseController::resolveGlobalAddress(QString socketId)
{
    m_peersManager->resolveGlobalAddress(socketId);
}

void PeersManagerBaseController::startHolePunching(QString socketId)
{
    m_peersManager->startHolePunching(socketId);
}

// The caller has to supply just "yourSocketId". The address, port, "portType" and "streamKey"
// entries are overwritten with what the peer holds at this moment, so the call is useful once the
// peer knows its global address; other entries of mapParams travel on unchanged.
void PeersManagerBaseController::trOpenPortOnRemote(QJsonObject mapParams)
{
    try
    {
        const VexoCore::SharedPointerEx<PeerBase> found =
            existingPeer(mapParams.value("yourSocketId").toString());
        const QJsonObject initParams = found->initParams();
        mapParams.insert("yourSocketId", QString::fromStdString(found->socketId()));
        mapParams.insert("yourGlobalIp", found->yourGlobalIp().toString());
        mapParams.insert("yourGlobalPort", int(found->yourGlobalPort()));
        mapParams.insert("yourLocalIp", found->yourLocalIp().toString());
        mapParams.insert("yourLocalPort", int(found->yourLocalPort()));
        mapParams.insert("portType", initParams.value("portType"));
        mapParams.insert("streamKey", initParams.value("streamKey"));
        sendAction(QStringLiteral("trOpenPortOnRemote"), mapParams);
    }
    VEXO_CATCH_ALL(m_logName)
}

QJsonObject PeersManagerBaseController::peer(QString peerSocketID)
{
    try
    {
        // Asks the registry directly and not through existingPeer, because an unknown id is an
        // ordinary answer here: it gives an empty object, not an exception.
        const VexoCore::SharedPointerEx<PeerBase> found = m_peersManager->peer(peerSocketID.toStdString());
        if (found.isNull())
            return QJsonObject();
        // A snapshot: addresses that the peer learns later do not appear in an object already
        // returned.
        return QJsonObject{{"yourSocketId", QString::fromStdString(found->socketId())},
                           {"remoteSocketId", QString::fromStdString(found->remoteSocketId())},
                           {"initParams", found->initParams()},
                           {"remoteGlobalIp", found->remoteGlobalIp().toString()},
                           {"remoteGlobalPort", int(found->remoteGlobalPort())},
                           {"remoteLocalIp", found->remoteLocalIp().toString()},
                           {"remoteLocalPort", int(found->remoteLocalPort())},
                           {"yourGlobalIp", found->yourGlobalIp().toString()},
                           {"yourGlobalPort", int(found->yourGlobalPort())},
                           {"yourLocalIp", found->yourLocalIp().toString()},
                           {"yourLocalPort", int(found->yourLocalPort())},
                           {"socketConnectionMode", int(found->socketConnectionMode())}};
    }
    VEXO_CATCH_ALL(m_logName)
    return QJsonObject();
}

QString PeersManagerBaseController::peerByStreamKeyAndPortType(QString streamKey, QString portType)
{
    try
    {
        const VexoCore::SharedPointerEx<PeerBase> found =
            m_peersManager->peerByStreamKeyAndPortType(streamKey, portType);
        // An empty text means that no peer matched or that the lookup threw.
        return found.isNull() ? QString() : QString::fromStdString(found->socketId());
    }
    VEXO_CATCH_ALL(m_logName)
    return QString();
}

void PeersManagerBaseController::disconnectFromHost(QString socketId, QJsonObject mapParams)
{
    try
    {
        // Raised as the peer's own signal and not as a direct call, so Qt's connection rules
        // decide in which thread the connected code runs.
        emit existingPeer(socketId)->makeReleasedFromHostSignal(mapParams);
    }
    VEXO_CATCH_ALL(m_logName)
}

QString PeersManagerBaseController::createFfmpegReceiverSDPFile(QJsonObject mapParams)
{
    try
    {
        // Only checked values reach the file name and text.
        static const QRegularExpression uuidText(
            "^\\{?[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\}?$");
        const QString streamKey = mapParams.value("streamKey").toString();
        // The pattern accepts each brace on its own, so the second test is needed to refuse a key
        // with just one of them. The key becomes a file name below, and the pattern leaves no room
        // for a slash or a dot in it.
        if (!uuidText.match(streamKey).hasMatch() || streamKey.startsWith('{') != streamKey.endsWith('}'))
            throw std::runtime_error(QString("stream key '%1' is not a UUID").arg(streamKey).toStdString());

        QString ipText = mapParams.value("ip").toString();
        ipText.remove(QStringLiteral("::ffff:"), Qt::CaseInsensitive);
        const QHostAddress address(ipText);
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            throw std::runtime_error(QString("address '%1' is not IPv4").arg(ipText).toStdString());

        const quint16 rtpPort = portOf(mapParams.value("rtpPort"));
        if (rtpPort == 0)
            throw std::runtime_error("RTP port is not in 1-65535");

        const QString folder = sdpReceiverDirAbsPath();
        // mkpath also succeeds when the folder already exists, so repeated calls pass.
        if (!QDir().mkpath(folder))
            throw std::runtime_error(QString("cannot create the folder '%1'").arg(folder).toStdString());
        // The two-argument form of arg() replaces both markers in one pass, so a "%2" inside the
        // folder name is not taken for a marker.
        const QString path = QString("%1/%2.sdp").arg(folder, streamKey);
        const QString text = QString("c=IN IP4 %1\nm=video %2 RTP/AVP 96\na=rtpmap:96 H264/90000\n"
                                     "a=fmtp:96 packetization-mode=1\n")
                                 .arg(address.toString())
                                 .arg(rtpPort);
        QFile file(path);
        // Truncate empties an earlier file of the same stream; otherwise the tail of a longer old
        // text would remain.
        if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
            throw std::runtime_error(
                QString("cannot open '%1': %2").arg(path, file.errorString()).toStdString());
        const QByteArray bytes = text.toUtf8();
        // write() may only fill a buffer, so flush() is part of the test: a full disk may show up
        // only there.
        const bool written = file.write(bytes) == bytes.size() && file.flush();
        file.close();
        if (!written)
            throw std::runtime_error(QString("cannot write '%1'").arg(path).toStdString());
        return path;
    }
    VEXO_CATCH_ALL(m_logName)
    return QString();
}

// Blocks the calling thread until the lock is free. std::mutex is not recursive and belongs to the
// thread that locked it, so each call needs one unLockMutexPortAllocator on the same thread before
// that thread locks again.
void PeersManagerBaseController::lockMutexPortAllocator()
{
    s_mutexPortAllocator.lock();
}

void PeersManagerBaseController::unLockMutexPortAllocator()
{
    s_mutexPortAllocator.unlock();
}

QString PeersManagerBaseController::sdpReceiverDirAbsPath()
{
    // Follows the working directory of the process, so the result changes if that does. The folder
    // is not created here but in createFfmpegReceiverSDPFile.
    return QDir::currentPath() + QStringLiteral("/sdpReceiver");
}

void PeersManagerBaseController::globalAdressIsDescaveredSlot(QJsonObject mapParams)
{
    try
    {
        // Passes on the socket id alone; trOpenPortOnRemote reads the rest from the peer.
        trOpenPortOnRemote(QJsonObject{{"yourSocketId", mapParams.value("yourSocketId")}});
    }
    VEXO_CATCH_ALL(m_logName)
}

void PeersManagerBaseController::handleSrSocketIsDescovered(SpDto message)
{
    try
    {
        const VexoCore::SharedPointerEx<PeerBase> found =
            existingPeer(message->value("yourSocketId").toString());
        found->setRemoteGlobalIp(QHostAddress(message->value("remoteGlobalIp").toString()));
        // Going through toVariant() accepts a port sent as a number or as text;
        // QJsonValue::toInt() would give 0 for "5004".
        found->setRemoteGlobalPort(quint16(message->value("remoteGlobalPort").toVariant().toInt()));
        found->setRemoteLocalIp(QHostAddress(message->value("remoteLocalIp").toString()));
        found->setRemoteLocalPort(quint16(message->value("remoteLocalPort").toVariant().toInt()));
        // Must come after the four setters, so that whoever reacts to the signal finds the remote
        // addresses in place.
        emit found->startHolePunchingSignal();
    }
    VEXO_CATCH_ALL(m_logName)
}
} // namespace ClientController
