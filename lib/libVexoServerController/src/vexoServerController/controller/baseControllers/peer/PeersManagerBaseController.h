#pragma once
// The media server's side of opening a UDP path for one port of a live stream
// to a remote client ("peersManager_trOpenPortOnRemote"): makes the stream's
// RTP and RTCP peers, hands the client's addresses to the requested one, lets
// it ask the resolver, answers at once and pushes
// "peersManager_srSocketIsDescovered" when the peer knows its public address.
// Thread: one object per request, in the thread that serves the request; the
// push reaction runs later in the peer's thread on a temporary controller.
// Owned by the dispatch (one request).
#include "vexoCore/p2p/PeersManager.h"
#include "vexoCore/singleton/SharedPointerEx.h"
#include "vexoServerController/controller/ControllerBase.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>
#include <atomic>
#include <mutex>

namespace ServerController
{
class PeersManagerBaseController : public ControllerBase
{
public:
    explicit PeersManagerBaseController(VexoCore::DBSimple* db);
    ~PeersManagerBaseController() override;

    bool execAction(const QString& action) override;

    void handleTrOpenPortOnRemote();
    void srSocketIsDescovered(const VexoCore::DTO& entry);
    // A server peer: bounded punching and lifetime (see below).
    QString allocatePeer(const QJsonObject& initParams);
    VexoCore::SharedPointerEx<PeerBase> peer(const QString& socketId);
    VexoCore::SharedPointerEx<PeerBase> peerByStreamKeyAndPortType(const QString& streamKey,
                                                                   const QString& portType);

    // A server peer stops punching towards the client's addresses after this
    // long without a connection, and is then released.
    static constexpr qint64 HolePunchingLimitMs = 30000;
    // Every server peer is released this long after it was made, whatever
    // became of it (never configured, no answer from the resolver, no
    // punched path); a punched one is released at once by start-up's handler.
    static constexpr qint64 PeerLifetimeMs = 60000;
    // Peer pairs (the requests that made peers) one sign may hold at a time;
    // a request beyond it is refused with code 1.
    static constexpr int MaxPeerPairsPerSign = 16;
    // Longest wait of a request for the process-wide allocation lock; a
    // request that waits longer is refused with code 1.
    static constexpr int AllocationLockWaitMs = 5000;

    // Tests only: a shorter lifetime for the peers made from now on.
    static void setPeerLifetimeMs(qint64 ms) { s_peerLifetimeMs = ms; }
    static qint64 peerLifetimeMs() { return s_peerLifetimeMs; }

private:
    void configurePeer(const VexoCore::SharedPointerEx<PeerBase>& peer);
    // True for no peer, or one that a request of this controller's sign made.
    bool isOwnPeer(const VexoCore::SharedPointerEx<PeerBase>& found) const;
    // Throws when the requester already holds MaxPeerPairsPerSign pairs of
    // peers that are still registered. Under the allocation lock.
    void checkPeerPairsOfSign();

    VexoCore::SharedPointerEx<PeersManager> m_peersManager;
    static std::timed_mutex s_portAllocationMutex;
    // Per sign: the socket ids made by each of its requests (under the lock).
    static QHash<QString, QList<QStringList>> s_peerPairsBySign;
    static std::atomic<qint64> s_peerLifetimeMs;
};
} // namespace ServerController
