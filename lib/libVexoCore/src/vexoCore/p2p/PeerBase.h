#pragma once
// One UDP socket for one port (RTP or RTCP) of one media stream: learns its
// public address from the UDP resolver ("trPeerInfo"/"saPeerInfo") and
// punches a path to a remote peer with "HELLO"/"RECEIVED" datagrams.
// Thread: lives in its own thread, started by start() once the owner has
// connected to its signals (PeersManager::allocatePeer); its slots and socket
// run there. Other threads use the guarded accessors and the signals.
// Owned through SharedPointerEx by PeersManager (and by whoever holds a copy);
// the destructor ends and waits for the thread.
#include "vexoCore/VexoThreadBase.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QTimer>
#include <QUdpSocket>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

enum class SocketConnectionMode : quint8
{
    None = 0,
    Resolving = 1,
    GlobalAddressKnown = 2,
    HolePunching = 3,
    Connected = 4,
    Released = 5
};

class PeerBase : public VexoCore::VexoThreadBase
{
    Q_OBJECT
public:
    explicit PeerBase(const QJsonObject& initParams);
    ~PeerBase() override;

    static constexpr int PunchIntervalMs = 1500;
    // Binds to a system-chosen port that keep failing (or giving odd ports)
    // end the set-up after this many attempts.
    static constexpr int MaxBindAttempts = 64;

    // Waits (without an event loop) until run() has bound the socket and
    // emitted inited; false when the set-up failed or the time ran out.
    bool waitInited(int timeoutMs);

    // Punching that has not connected after this many milliseconds stops and
    // emits holePunchingTimedOut; 0 (the default) punches without limit. Set
    // before punching starts.
    void setHolePunchingLimitMs(qint64 limitMs) { m_punchLimitMs = limitMs; }
    qint64 holePunchingLimitMs() const { return m_punchLimitMs; }

    // A peer that is still there this many milliseconds after it was made
    // emits lifetimeExpired once, whatever its state, so that its owner
    // releases it; 0 (the default) means no limit. Set before start().
    void setLifetimeLimitMs(qint64 limitMs) { m_lifetimeLimitMs = limitMs; }
    qint64 lifetimeLimitMs() const { return m_lifetimeLimitMs; }

    QJsonObject initParams() const;
    QHostAddress yourGlobalIp() const;
    quint16 yourGlobalPort() const;
    QHostAddress yourLocalIp() const;
    quint16 yourLocalPort() const;
    QHostAddress remoteGlobalIp() const;
    quint16 remoteGlobalPort() const;
    QHostAddress remoteLocalIp() const;
    quint16 remoteLocalPort() const;
    void setRemoteGlobalIp(const QHostAddress& value);
    void setRemoteGlobalPort(quint16 value);
    void setRemoteLocalIp(const QHostAddress& value);
    void setRemoteLocalPort(quint16 value);

    std::string socketId() const { return m_socketId; }
    std::string remoteSocketId() const;
    void setRemoteSocketId(const std::string& value);
    SocketConnectionMode socketConnectionMode() const { return m_mode.load(); }

signals:
    void inited(QJsonObject mapParams);
    void startHolePunchingSignal();
    void makeReleasedFromHostSignal(QJsonObject mapParams);
    void releasedFromHost(QJsonObject mapParams);
    void resolveGlobalAddressSignal();
    void globalAdressIsDescaveredSignal(QJsonObject mapParams);
    void connectionEstablishedSignal(QJsonObject mapParams);
    void holePunchingTimedOut(QJsonObject mapParams);
    void lifetimeExpired(QJsonObject mapParams);

private slots:
    void onReadyRead();
    void holePunching();
    void resolveGlobalAddressSlot();
    void startHolePunchingSlot();
    void makeReleasedFromHostSlot(QJsonObject mapParams);

protected:
    void run() override;

private:
    void trPeerInfo();
    void bindSocket();
    void readResolverAnswers();
    void readPunchingDatagrams();
    void dropPendingDatagrams();
    void setInitState(int state);
    void onLifetimeExpired();
    QJsonObject ownMapParams() const;
    bool isFromPunchTarget(const QHostAddress& sender, quint16 senderPort) const;

    mutable std::mutex m_yourGlobalIpMutex;
    mutable std::mutex m_yourGlobalPortMutex;
    mutable std::mutex m_yourLocalIpMutex;
    mutable std::mutex m_yourLocalPortMutex;
    mutable std::mutex m_remoteGlobalIpMutex;
    mutable std::mutex m_remoteGlobalPortMutex;
    mutable std::mutex m_remoteLocalIpMutex;
    mutable std::mutex m_remoteLocalPortMutex;
    mutable std::mutex m_initParamsMutex;
    mutable std::mutex m_remoteSocketIdMutex;

    const std::string m_socketId;
    std::string m_remoteSocketId;
    std::string m_logName = "main";

    QHostAddress m_resolverIp;
    quint16 m_resolverPort = 0;
    QHostAddress m_yourGlobalIp;
    quint16 m_yourGlobalPort = 0;
    QHostAddress m_yourLocalIp;
    quint16 m_yourLocalPort = 0;
    QHostAddress m_remoteGlobalIp;
    quint16 m_remoteGlobalPort = 0;
    QHostAddress m_remoteLocalIp;
    quint16 m_remoteLocalPort = 0;
    QJsonObject m_initParams;

    // Where the punching datagrams go (thread-only).
    QHostAddress m_punchTarget;
    quint16 m_punchTargetPort = 0;
    QElapsedTimer m_punchClock;
    std::atomic<qint64> m_punchLimitMs{0};
    std::atomic<qint64> m_lifetimeLimitMs{0};
    QElapsedTimer m_madeClock; // started by the constructor
    VexoCore::SharedPointerEx<QTimer> m_lifetimeTimer;

    VexoCore::SharedPointerEx<QUdpSocket> m_socket;
    VexoCore::SharedPointerEx<QTimer> m_timer;
    std::atomic<SocketConnectionMode> m_mode{SocketConnectionMode::None};

    // 0 pending, 1 inited, -1 set-up failed.
    std::mutex m_initStateMutex;
    std::condition_variable m_initStateChanged;
    int m_initState = 0;
};
