#pragma once
// The desktop client's network thread: one TCP connection to the media
// server (directly or through the relay), opened on request of the login
// page. It sends no keep-alive pings unless the thread parameter "use_ping"
// is set, which nothing in the client does. It sends the media server a
// "userSession_trPing" every 20 s (no pong timer; wrapped as a relay request
// only while the connection is relayed, plain on a direct one):
// the media server ends a direct connection that stays silent for minutes
// ("server/idleTimeoutMinutes") and a relayed client's live views when its
// sign falls silent.
// Thread: a thread object of its own (started by the client's start-up); the
// router and the socket live in that thread. Owner: the program-wide
// SpSingleton<VexoClientNetworkSimple>.
#include "vexoClientController/network/ClientNetworkSimple.h"

#include <QTimer>

namespace VexoDesktopMediaClient
{
class VexoClientNetworkSimple : public ClientBase::ClientNetworkSimple
{
    Q_OBJECT
public:
    VexoClientNetworkSimple();
    ~VexoClientNetworkSimple() override;

    static constexpr int RelayKeepAliveMs = 20000;
    // Another interval for the relay keep-alive (tests shorten it); any thread.
    void setRelayKeepAliveMs(int ms);

protected:
    void run() override;

protected slots:
    void sendPing() override;

private slots:
    void keepRelayAlive();

private:
    // Made and used in this thread only.
    QScopedPointer<QTimer> m_relayKeepAlive;
};
} // namespace VexoDesktopMediaClient
