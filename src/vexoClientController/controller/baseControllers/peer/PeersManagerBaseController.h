#pragma once
// QML controller "peersManager" for live video through the relay: allocates
// and releases the UDP peer pairs (RTP, RTCP) of a stream in the program's
// peer registry, tells the media server their addresses
// ("trOpenPortOnRemote"), starts hole punching when the server's addresses
// arrive ("srSocketIsDescovered") and writes the player's receiver SDP file.
// Thread: GUI (the peers run in their own threads and report through the
// registry). Owner: the QML engine; the registry is the program-wide
// SpSingleton<PeersManager>, shared by every instance.
#include "vexoClientController/controller/ControllerDesktopBase.h"
#include "vexoCore/p2p/PeersManager.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QJsonObject>
#include <mutex>

namespace ClientController
{
class PeersManagerBaseController : public ControllerDesktopBase
{
    Q_OBJECT
public:
    explicit PeersManagerBaseController(QQuickItem* parent = nullptr);
    ~PeersManagerBaseController() override;

    bool processMessage(const QString& action, SpDto message) override;

    Q_INVOKABLE QString allocatePeer(QJsonObject params);
    Q_INVOKABLE void deallocatePeer(QString peerID);
    Q_INVOKABLE void resolveGlobalAddress(QString socketId);
    Q_INVOKABLE void startHolePunching(QString socketId);
    Q_INVOKABLE void trOpenPortOnRemote(QJsonObject mapParams);
    Q_INVOKABLE QJsonObject peer(QString peerSocketID);
    Q_INVOKABLE QString peerByStreamKeyAndPortType(QString streamKey, QString portType);
    Q_INVOKABLE void disconnectFromHost(QString socketId, QJsonObject mapParams);
    // Writes "<sdpReceiver>/<streamKey>.sdp" from "streamKey", "ip" and
    // "rtpPort"; returns its path, or "" when a value is not valid or the
    // file cannot be written.
    Q_INVOKABLE QString createFfmpegReceiverSDPFile(QJsonObject mapParams);
    // One program-wide lock around the allocation of a stream's port pair.
    Q_INVOKABLE void lockMutexPortAllocator();
    Q_INVOKABLE void unLockMutexPortAllocator();
    Q_INVOKABLE QString sdpReceiverDirAbsPath();

signals:
    void peerInited(QJsonObject mapParams);
    void connectionEstablishedSignal(QJsonObject mapParams);
    void releasedFromHost(QJsonObject mapParams);

protected:
    void globalAdressIsDescaveredSlot(QJsonObject mapParams);
    void handleSrSocketIsDescovered(SpDto message);

private:
    VexoCore::SharedPointerEx<PeerBase> existingPeer(const QString& socketId);

    VexoCore::SharedPointerEx<PeersManager> m_peersManager;
    static std::mutex s_mutexPortAllocator;
};
} // namespace ClientController
