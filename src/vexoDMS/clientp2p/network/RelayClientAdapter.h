#pragma once
// The relay link as the request controllers see it
// (ServerController::RelayClientInterface): sets the link's P2P flag and
// hands each message to the link's thread with the relay sign it is for.
// Thread: any; the send is a queued signal into the link's thread (a direct
// call when the caller is that thread). Owned by the controllers' static
// handle (ControllerBase::setSpClientNetwork); holds the link.
#include "vexoServerController/controller/RelayClientInterface.h"

#include "vexoCore/singleton/SharedPointerEx.h"

namespace ClientBase
{
class ClientNetworkSimple;
}

namespace VexoServerMediaClientP2P
{
class RelayClientAdapter : public ServerController::RelayClientInterface
{
public:
    explicit RelayClientAdapter(VexoCore::SharedPointerEx<ClientBase::ClientNetworkSimple> network);

    void setIsP2P(const bool& value) override;
    void sendMessageSignal(SpDto dto, bool blockThread, bool isWrapMessageForP2P,
                           QVariant remoteSign) override;

private:
    VexoCore::SharedPointerEx<ClientBase::ClientNetworkSimple> m_network;
};
} // namespace VexoServerMediaClientP2P
