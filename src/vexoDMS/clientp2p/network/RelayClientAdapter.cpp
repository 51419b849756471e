/*
 * Forwards both calls straight to the held link and keeps no state besides that shared handle.
 */
#include "vexoDMS/clientp2p/network/RelayClientAdapter.h"

#include "vexoClientController/network/ClientNetworkSimple.h"

namespace VexoServerMediaClientP2P
{
RelayClientAdapter::RelayClientAdapter(VexoCore::SharedPointerEx<ClientBase::ClientNetworkSimple> network)
    : m_network(std::move(network))
{
}

void RelayClientAdapter::setIsP2P(const bool& value)
{
    m_network->setIsP2P(value);
}

void RelayClientAdapter::sendMessageSignal(SpDto dto, bool blockThread, bool isWrapMessageForP2P,
                                           QVariant remoteSign)
{
    // Emits the link's own signal instead of calling into it, so Qt's connection type decides
    // which thread handles the message.
    emit m_network->sendMessageSignal(dto, blockThread, isWrapMessageForP2P, remoteSign);
}
} // namespace VexoServerMediaClientP2P
