#pragma once
// The desktop client's network thread: one TCP connection to the media
// server (directly or through the relay), opened on request of the login
// page. It sends no keep-alive pings unless the thread parameter "use_ping"
// is set, which nothing in the client does.
// Thread: a thread object of its own (started by the client's start-up); the
// router and the socket live in that thread. Owner: the program-wide
// SpSingleton<VexoClientNetworkSimple>.
#include "vexoClientController/network/ClientNetworkSimple.h"

namespace VexoDesktopMediaClient
{
class VexoClientNetworkSimple : public ClientBase::ClientNetworkSimple
{
    Q_OBJECT
public:
    VexoClientNetworkSimple();
    ~VexoClientNetworkSimple() override;

protected:
    void run() override;

protected slots:
    void sendPing() override;
};
} // namespace VexoDesktopMediaClient
