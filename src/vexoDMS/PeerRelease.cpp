/*
 * Looks the punched peer up by its socket id, copies out its local port, the endpoint it punched
 * towards and the requester's sign, and only then deallocates it, because the record is built from
 * the peer's own fields.
 */
#include "vexoDMS/PeerRelease.h"

#include "vexoCore/p2p/PeersManager.h"
#include "vexoServerController/controller/PunchedPeerRecords.h"

namespace Corvane
{
namespace
{
bool sameAddress(const QHostAddress& a, const QHostAddress& b)
{
    // Tolerant, so that an IPv4 address and its IPv4-mapped IPv6 form count as equal; a strict
    // comparison would take one public address for two and record the wrong endpoint.
    return a.isEqual(b, QHostAddress::TolerantConversion);
}
} // namespace

void PeerRelease::onConnectionEstablished(PeersManager& peers, const QJsonObject& mapParams)
{
    const QString socketId = mapParams.value("yourSocketId").toString();
    const VexoCore::SharedPointerEx<PeerBase> peer = peers.peer(socketId.toStdString());
    if (!peer.isNull())
    {
        // The peer punched towards the client's local endpoint when both
        // sides share one public address, else towards its public one.
        const bool samePublicAddress = sameAddress(peer->yourGlobalIp(), peer->remoteGlobalIp());
        const QHostAddress target = samePublicAddress ? peer->remoteLocalIp() : peer->remoteGlobalIp();
        // Chosen by the same flag as the address: a local address with a public port would name no
        // real endpoint.
        const quint16 targetPort = samePublicAddress ? peer->remoteLocalPort() : peer->remoteGlobalPort();
        ServerController::PunchedPeerRecords::record(peer->yourLocalPort(), target, targetPort,
                                                     peer->initParams().value("requesterSign").toString());
    }
    // Reached for an unknown id too: the null check guards only the record.
    peers.deallocatePeer(socketId);
}
} // namespace Corvane
