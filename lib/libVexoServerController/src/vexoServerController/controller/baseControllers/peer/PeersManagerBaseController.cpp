/*
 * Answers "trOpenPortOnRemote": finds or makes the rtp and rtcp peers of a stream key, points the
 * requested one at the requester's addresses and has it resolve its own global address. Looking
 * up, allocating and configuring run under one process-wide timed mutex, which also guards the
 * record of pairs held by each sign. The answer carries no addresses. When the peer reports its
 * global address, a second controller made on the spot pushes them as "srSocketIsDescovered", and
 * hole punching starts after that.
 */
#include "vexoServerController/controller/baseControllers/peer/PeersManagerBaseController.h"

#include "vexoCore/ErrorText.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/model/ModelBase.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>

namespace ServerController
{
// Held from the lookup of a stream key's peers until one is configured, so that two requests for
// the same key cannot both find none and make two pairs.
std::timed_mutex PeersManagerBaseController::s_portAllocationMutex;
// For each sign, the socket ids of the peers its requests made; used with s_portAllocationMutex
// held. Ids and not pointers, so the record keeps no peer alive; dead pairs are swept when the
// sign next needs a new one.
QHash<QString, QList<QStringList>> PeersManagerBaseController::s_peerPairsBySign;
// Read at each allocation, so a changed value holds for peers allocated afterwards.
std::atomic<qint64> PeersManagerBaseController::s_peerLifetimeMs{PeersManagerBaseController::PeerLifetimeMs};

// The peers come from the process-wide PeersManager and not from the database, so the push in
// configurePeer() can pass a null connection.
PeersManagerBaseController::PeersManagerBaseController(VexoCore::DBSimple* db)
    : ControllerBase(VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModel::ModelBase), db),
      m_peersManager(SpSingleton<PeersManager>::handle())
{
    setControllerName("peersManager");
}

PeersManagerBaseController::~PeersManagerBaseController() = default;

// Returns whether the action was recognised; a failed "trOpenPortOnRemote" still gives true, since
// its error travels in the response.
bool PeersManagerBaseController::execAction(const QString& action)
{
    if (baseActionsExecutor(action))
        return true;
    if (action == QLatin1String("trOpenPortOnRemote"))
    {
        handleTrOpenPortOnRemote();
        return true;
    }
    return false;
}

QString PeersManagerBaseController::allocatePeer(const QJsonObject& initParams)
{
    // Copied into the callback, so the limits depend neither on this controller nor on a later
    // change of the setting.
    const qint64 lifetime = s_peerLifetimeMs;
    const auto limits = [lifetime](PeerBase& peer)
    {
        peer.setHolePunchingLimitMs(HolePunchingLimitMs);
        peer.setLifetimeLimitMs(lifetime);
    };
    return QString::fromStdString(m_peersManager->allocatePeer(initParams, limits));
}

// Call with s_portAllocationMutex held and before adding a pair: it first sweeps the sign's dead
// pairs, then throws if the living ones already fill its share.
void PeersManagerBaseController::checkPeerPairsOfSign()
{
    QList<QStringList>& pairs = s_peerPairsBySign[sign().toString()];
    for (auto it = pairs.begin(); it != pairs.end();)
    {
        // A pair counts while at least one of its peers exists. An empty pair, left when an
        // allocation threw before its first id was noted, has none and is swept as well.
        const bool alive =
            std::any_of(it->cbegin(), it->cend(), [this](const QString& id) { return !peer(id).isNull(); });
        it = alive ? it + 1 : pairs.erase(it);
    }
    // Checked before the new pair is added, so with one less than MaxPeerPairsPerSign alive one
    // more passes, and the next request for a new pair is refused.
    if (pairs.size() >= MaxPeerPairsPerSign)
        throw std::runtime_error(QString("Sign '%1' already holds %2 pairs of peers, the most allowed")
                                     .arg(sign().toString())
                                     .arg(pairs.size())
                                     .toStdString());
}

// A missing peer counts as own, since the caller may then make it. The sign compared is the
// "requesterSign" that the handler put into the parameters at allocation.
bool PeersManagerBaseController::isOwnPeer(const VexoCore::SharedPointerEx<PeerBase>& found) const
{
    return found.isNull() || found->initParams().value("requesterSign").toString() == sign().toString();
}

VexoCore::SharedPointerEx<PeerBase> PeersManagerBaseController::peer(const QString& socketId)
{
    return m_peersManager->peer(socketId.toStdString());
}

VexoCore::SharedPointerEx<PeerBase>
PeersManagerBaseController::peerByStreamKeyAndPortType(const QString& streamKey, const QString& portType)
{
    return m_peersManager->peerByStreamKeyAndPortType(streamKey, portType);
}

// Each outcome sets a response, and the single sendResponse() at the end sends it: thrown int
// codes go out as they are, other exceptions as code 1.
void PeersManagerBaseController::handleTrOpenPortOnRemote()
{
    try
    {
        const QJsonValue streamKey = requestParamValue("streamKey");
        const QString portType = requestParamValue("portType").toString();
        const auto& settings = SpSingleton<VexoCore::SettingsSimple>::handle();
        QJsonObject initParams{
            {"udpResolverAddress", QJsonValue::fromVariant(settings->value("p2pServer/ip", QVariant()))},
            {"udpResolverPort",
             QJsonValue::fromVariant(settings->value("p2pServer/udpResolverPort", QVariant()))},
            {"streamKey", streamKey},
            // Kept with what the peer punches, for the live view it serves.
            {"requesterSign", sign().toString()}};
        {
            // A request that cannot have the lock soon is refused rather
            // than left waiting behind a stuck allocation.
            std::unique_lock<std::timed_mutex> lock(s_portAllocationMutex, std::defer_lock);
            if (!lock.try_lock_for(std::chrono::milliseconds(AllocationLockWaitMs)))
                throw std::runtime_error(QString("Port allocation is busy: no lock within %1 ms")
                                             .arg(AllocationLockWaitMs)
                                             .toStdString());
            const QString key = streamKey.toString();
            // Both are looked up whichever port is asked for, because the pair is made together: a
            // first request for rtp makes both, and the later one for rtcp finds its peer and only
            // configures it.
            VexoCore::SharedPointerEx<PeerBase> rtp = peerByStreamKeyAndPortType(key, "rtp");
            VexoCore::SharedPointerEx<PeerBase> rtcp = peerByStreamKeyAndPortType(key, "rtcp");
            // A stream key's peers are their maker's: another sign's request
            // never points them elsewhere.
            if (!isOwnPeer(rtp) || !isOwnPeer(rtcp))
                throw int(NotAllowedCode);
            // The peers this request makes count as one pair of its sign.
            QStringList* made = nullptr;
            // When just one peer is missing, the new one gets an entry of its own, and the older
            // entry goes on counting while the surviving peer lives.
            if (rtp.isNull() || rtcp.isNull())
            {
                checkPeerPairsOfSign();
                QList<QStringList>& pairs = s_peerPairsBySign[sign().toString()];
                pairs.append(QStringList());
                // Points into the list, so nothing may add or erase pairs until the ids are noted;
                // the sweep is done by now and the lock keeps other requests out. Each id is noted
                // right after its allocation, so the first peer is counted even if the second
                // allocation throws.
                made = &pairs.last();
            }
            QString rtpId, rtcpId;
            if (rtp.isNull())
            {
                initParams.insert("portType", "rtp");
                rtpId = allocatePeer(initParams);
                *made << rtpId;
                rtp = peer(rtpId);
            }
            else
                rtpId = QString::fromStdString(rtp->socketId());
            if (rtcp.isNull())
            {
                initParams.insert("portType", "rtcp");
                // The rtcp peer is asked to take the port right above the rtp peer's, the usual
                // RTP pairing: rtp on 40000 gives 40001. So the rtp peer has to exist first, and
                // its own parameters name no local port.
                initParams.insert("yourLocalPort", int(rtp->yourLocalPort()) + 1);
                rtcpId = allocatePeer(initParams);
                *made << rtcpId;
                rtcp = peer(rtcpId);
            }
            else
                rtcpId = QString::fromStdString(rtcp->socketId());

            // Only the peer asked for is pointed at the requester; the other waits for a request
            // of its own, which brings that port's addresses.
            if (portType == QLatin1String("rtp"))
            {
                const VexoCore::SharedPointerEx<PeerBase> found = peer(rtpId);
                // Looked up once more by its id, as the peer may have ended meanwhile; code 9000
                // stands for a missing rtp peer, 9001 for rtcp.
                if (found.isNull())
                    throw 9000;
                configurePeer(found);
            }
            else if (portType == QLatin1String("rtcp"))
            {
                const VexoCore::SharedPointerEx<PeerBase> found = peer(rtcpId);
                if (found.isNull())
                    throw 9001;
                configurePeer(found);
            }
        }
        // Says only that the request was carried out; the peer's addresses follow in the push once
        // they are resolved.
        setResponseOk(VexoCore::DTO());
    }
    catch (int code)
    {
        setResponseFailed(code, VexoCore::DTO(), true);
    }
    catch (const std::exception& e)
    {
        const QString text =
            QString("%1 exception, %2, description: '%3'.")
                .arg("ServerController::PeersManagerBaseController::handleTrOpenPortOnRemote", "",
                     QString::fromStdString(e.what()));
        // The log gets the whole text with the place it came from, the client only what
        // messageOf() makes of the exception's message.
        VexoCore::Log::error(logName(), text);
        setResponseFailed(1,
                          VexoCore::DTO{{"exception_description",
                                         VexoCore::ErrorText::messageOf(QString::fromStdString(e.what()))}},
                          true);
    }
    catch (...)
    {
        const QString text =
            QString("%1 UNDEFINED exception, %2.")
                .arg("ServerController::PeersManagerBaseController::handleTrOpenPortOnRemote", "");
        std::cerr << text.toStdString() << std::endl;
        setResponseFailed(1, VexoCore::DTO{{"exception_description", QStringLiteral("UNDEFINED exception")}},
                          true);
    }
    // The lock was released at the end of its block, so sending holds up no other allocation.
    sendResponse("saOpenPortOnRemote", BROADCAST_SR_NONE, MULTICAST_SR_NONE, QList<QVariant>(), 0);
}

// Points the peer at the requester and starts its address resolving. The request's "your..."
// values are the requester's own addresses, which makes them the remote side for this peer.
void PeersManagerBaseController::configurePeer(const VexoCore::SharedPointerEx<PeerBase>& target)
{
    target->setRemoteSocketId(requestParamValue("yourSocketId").toString().toStdString());
    target->setRemoteGlobalIp(QHostAddress(requestParamValue("yourGlobalIp").toString()));
    target->setRemoteGlobalPort(static_cast<quint16>(requestParamValue("yourGlobalPort").toInt()));
    target->setRemoteLocalIp(QHostAddress(requestParamValue("yourLocalIp").toString()));
    target->setRemoteLocalPort(static_cast<quint16>(requestParamValue("yourLocalPort").toInt()));

    // One-shot reaction in the peer's thread. It holds the peer by plain
    // pointer: the connection's context is the peer itself, so the reaction
    // only runs while the peer exists, and it keeps no reference that would
    // stop a released peer from being destroyed.
    PeerBase* p = target.data();
    // The push follows the request's road: through the relay for a relayed
    // request, else to the requester's sign.
    const QVariant requesterSign = sign();
    // Copied like the sign, because the reaction runs later, when this controller may be gone.
    const QVariant requesterRelaySign = relaySender();
    // The reaction must know its own connection to end it, but connect() returns that only after
    // the lambda is made; both therefore share this holder, filled by the assignment.
    auto handle = std::make_shared<QMetaObject::Connection>();
    *handle = QObject::connect(
        p, &PeerBase::globalAdressIsDescaveredSignal, p,
        [p, requesterSign, requesterRelaySign, handle](QJsonObject)
        {
            // A push that fails must not keep the peer from punching or leave the reaction
            // connected, so its exceptions end here and the two steps below still run.
            try
            {
                PeersManagerBaseController push(nullptr);
                push.setUseThreadSendMode(false);
                push.setSign(requesterSign);
                push.setRelaySender(requesterRelaySign);
                // The sides swap for the receiver: its own socket id goes back as "yourSocketId",
                // and what this peer calls "your" addresses become the remote ones.
                const VexoCore::DTO entry{{"yourSocketId", QString::fromStdString(p->remoteSocketId())},
                                          {"remoteGlobalIp", p->yourGlobalIp().toString()},
                                          {"remoteGlobalPort", int(p->yourGlobalPort())},
                                          {"remoteLocalIp", p->yourLocalIp().toString()},
                                          {"remoteLocalPort", int(p->yourLocalPort())}};
                push.srSocketIsDescovered(entry);
            }
            VEXO_CATCH_ALL("main")
            emit p->startHolePunchingSignal();
            QObject::disconnect(*handle);
        },
        Qt::DirectConnection);
    // Comes last: the remote side must be set and the reaction connected before the address can be
    // reported, or the report would find nobody listening.
    emit p->resolveGlobalAddressSignal();
}

// Sends the peer's addresses as a push. The caller sets the sign and the relay sender beforehand,
// since nothing here chooses the receiver.
void PeersManagerBaseController::srSocketIsDescovered(const VexoCore::DTO& entry)
{
    const QString where = "ServerController::PeersManagerBaseController::srSocketIsDescovered";
    try
    {
        setResponseOk(entry);
    }
    catch (int code)
    {
        setResponseFailed(code, VexoCore::DTO(), false);
    }
    catch (const std::exception& e)
    {
        const QString text =
            QString("%1 exception, %2, description: '%3'.").arg(where, "", QString::fromStdString(e.what()));
        VexoCore::Log::error(logName(), text);
        setResponseFailed(1,
                          VexoCore::DTO{{"exception_description",
                                         VexoCore::ErrorText::messageOf(QString::fromStdString(e.what()))}},
                          false);
    }
    catch (...)
    {
        const QString text = QString("%1 UNDEFINED exception, %2.").arg(where, "");
        std::cerr << text.toStdString() << std::endl;
        setResponseFailed(1, VexoCore::DTO{{"exception_description", QStringLiteral("UNDEFINED exception")}},
                          false);
    }
    // Reached after a failure too; the receiver then gets the failed response in place of the
    // addresses.
    sendResponse("srSocketIsDescovered", BROADCAST_SR_NONE, MULTICAST_SR_NONE, QList<QVariant>(), 0);
}
} // namespace ServerController
