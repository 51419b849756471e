#pragma once
// What the controllers need of the media server's relay link (the client
// network thread that talks to the P2P relay): the P2P flag and a send that
// hands a message to the relay thread together with the remote sign it is
// addressed to, so a queued send can never pick up another thread's target.
// Implemented by the relay link's adapter (and by test doubles); any thread.
#include "vexoCore/DTO.h"

#include <QVariant>

namespace ServerController
{
class RelayClientInterface
{
public:
    virtual ~RelayClientInterface() = default;

    virtual void setIsP2P(const bool& value) = 0;
    // Queues the message into the relay thread; with isWrapMessageForP2P the
    // relay thread wraps it as "tcpRelay_trRequest" for remoteSign.
    virtual void sendMessageSignal(SpDto dto, bool blockThread, bool isWrapMessageForP2P,
                                   QVariant remoteSign) = 0;
};
} // namespace ServerController
