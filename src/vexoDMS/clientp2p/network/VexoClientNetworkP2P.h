#pragma once
// The relay link: the media server's client connection to the P2P relay
// server, with its keep-alive (a "userSession_trPing" every 20 s, the link
// dropped when neither "userSession_saPing" nor any other frame comes within
// 15 s, then the usual reconnect 500 ms later). Its thread body makes the session controller and
// opens the message handler's database connection in the link's own thread.
// A lost link, and every few seconds a look for remote clients silent past
// their bound, release the live streams of those clients (the handler's
// release functions).
// Thread: lives in itself; its socket, timers, message handler and session
// controller live there. Owned by SpSingleton<VexoClientNetworkSimple>,
// created and started by start-up (Corvane::Bootstrap::initP2PNetwork).
#include "vexoClientController/network/ClientNetworkSimple.h"

#include "vexoCore/singleton/SharedPointerEx.h"

namespace P2PClientController
{
class UserSessionController;
}

namespace VexoServerMediaClientP2P
{
class VexoClientNetworkSimple : public ClientBase::ClientNetworkSimple
{
    Q_OBJECT
public:
    static constexpr qint64 PingIntervalMs = 20000;
    static constexpr qint64 PongTimeoutMs = 15000;
    // How often the streams of silent remote clients are looked for.
    static constexpr int SilenceCheckIntervalMs = 5000;
    // Every relayed frame, small or large, unpacks into at most
    // MaxInflationRatio times its size on the wire, so that what one sender
    // costs the link stays in proportion to what it carries (a person's
    // photo as Base64 takes about 1.3 times, a request of ordinary text a
    // few times, a frame of a hundred like requests of one user about 55).
    static constexpr int MaxInflationRatio = 64;
    // Received frames are handled this long at a time, with the turns of
    // relayed requests and the timers in between.
    static constexpr int FrameSliceMs = 20;

    VexoClientNetworkSimple();
    ~VexoClientNetworkSimple() override;

protected:
    void run() override;
    void sendPing() override;
    // The RECEIVE lines of relayed requests stay within each remote
    // client's log budget (the message handler's).
    bool receiveLineWanted(const QList<SpDto>& messages) override;
    // So do the SEND lines of the answers to them.
    bool sendLineWanted(const QVariant& remoteSign) override;
    bool takenBeforeParse(const QByteArray& text) override;
    // While it is behind, the link drops unread what may wait (the message
    // handler's dropWhileBehind).
    bool droppedUnread(const QByteArray& frame, qint64 waitedMs) override;
    // The time of the frames it lets through meanwhile counts in their
    // sign's share (the message handler's frameHandled).
    void frameHandled(qint64 usedUs) override;
    // A signed-in client's first waiting request has its turn before the
    // next frames (the message handler's turnSoon).
    bool sliceYields() override;
    // The relay is alive while its frames keep coming: a pong read behind a
    // flood of relayed requests never drops the link.
    bool heardSinceLastPing() override;

private:
    VexoCore::SharedPointerEx<P2PClientController::UserSessionController> m_sessionController;
    quint64 m_framesAtPing = 0;
};
} // namespace VexoServerMediaClientP2P
