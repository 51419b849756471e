#pragma once
// The network object as QML sees it ("NET"): everything comes from the base,
// which forwards the network thread's signals and flags.
// Thread: GUI. Owner: the program-wide SpSingleton<ClientNetworkQMLProxy>.
#include "vexoClientController/network/ClientNetworkQMLProxyBase.h"

namespace VexoDesktopMediaClient
{
class ClientNetworkQMLProxy : public ClientBase::ClientNetworkQMLProxyBase
{
    Q_OBJECT
public:
    ClientNetworkQMLProxy() = default;
    explicit ClientNetworkQMLProxy(const QSharedPointer<ClientBase::ClientNetworkSimple>& network)
        : ClientNetworkQMLProxyBase(network)
    {
    }
    ~ClientNetworkQMLProxy() override { network.reset(); }
};
} // namespace VexoDesktopMediaClient
