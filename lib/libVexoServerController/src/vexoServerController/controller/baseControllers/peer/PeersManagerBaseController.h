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

#include <QJsonObject>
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
    QString allocatePeer(const QJsonObject& initParams);
    VexoCore::SharedPointerEx<PeerBase> peer(const QString& socketId);
    VexoCore::SharedPointerEx<PeerBase> peerByStreamKeyAndPortType(const QString& streamKey,
                                                                   const QString& portType);

    // A server peer stops punching towards the client's addresses after this
    // long without a connection, and is then released.
    static constexpr qint64 HolePunchingLimitMs = 30000;

private:
    void configurePeer(const VexoCore::SharedPointerEx<PeerBase>& peer);

    VexoCore::SharedPointerEx<PeersManager> m_peersManager;
    static std::mutex s_portAllocationMutex;
};
} // namespace ServerController
