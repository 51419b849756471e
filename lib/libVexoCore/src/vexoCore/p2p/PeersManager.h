#pragma once
// Process-wide registry of the UDP peers: creates a peer from its init
// parameters, keeps it under its socket id, finds it by socket id or by stream
// key and port type, removes it, and re-emits the peers' signals from one
// object. Thread: lives in the main thread (its signals arrive there); every
// operation may be called from any thread. Owned by SpSingleton<PeersManager>.
#include "vexoCore/p2p/PeerBase.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QJsonObject>
#include <QObject>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

class PeersManager : public QObject
{
    Q_OBJECT
public:
    explicit PeersManager(QObject* parent = nullptr);
    ~PeersManager() override;

    // Longest wait for a new peer's set-up (bind) in allocatePeer.
    static constexpr int InitWaitMs = 3000;

    // Creates a peer, lets prepare (when given) set it up before its thread
    // runs (limits), registers it, connects to its signals, starts it and
    // waits until it has bound its port. Throws std::runtime_error (and
    // registers nothing) when the peer's set-up fails or does not finish
    // within InitWaitMs. A peer whose hole punching or lifetime runs out is
    // released in this object's thread.
    std::string
    allocatePeer(const QJsonObject& initParams,
                 const std::function<void(PeerBase&)>& prepare = std::function<void(PeerBase&)>());
    void deallocatePeer(const QString& socketId);
    VexoCore::SharedPointerEx<PeerBase> peer(const std::string& socketId);
    VexoCore::SharedPointerEx<PeerBase> peerByStreamKeyAndPortType(const QString& streamKey,
                                                                   const QString& portType);
    int peersCount() const;

    // Client side: ask a registered peer, in its own thread, to learn its
    // public address, or to start punching towards the remote addresses set
    // on it. An unknown socket id is logged as an error; nothing throws.
    void resolveGlobalAddress(const QString& socketId);
    void startHolePunching(const QString& socketId);

signals:
    void peerInited(QJsonObject mapParams);
    void globalAdressIsDescaveredSignal(QJsonObject mapParams);
    void connectionEstablishedSignal(QJsonObject mapParams);
    void releasedFromHost(QJsonObject mapParams);

private:
    // Emits a signal of a registered peer (queued into the peer's thread);
    // throws for an unknown socket id.
    void emitToPeer(const QString& socketId, void (PeerBase::*signal)());

    std::string m_logName = "main";
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, VexoCore::SharedPointerEx<PeerBase>> m_peers;
};
