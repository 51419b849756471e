#pragma once
// The release of a media-server UDP peer whose hole punching has succeeded:
// what it punched (its local port, the client endpoint and the sign that
// asked for it) is kept in ServerController::PunchedPeerRecords, then the
// peer is freed, so that its port is free for the live view that follows.
// Runs where PeersManager re-emits connectionEstablishedSignal (the main
// thread); start-up connects it. No state of its own.
#include <QJsonObject>

class PeersManager;

namespace Corvane
{
class PeerRelease
{
public:
    // mapParams: the peer's "yourSocketId" (as the signal carries it). An
    // unknown socket id releases and records nothing.
    static void onConnectionEstablished(PeersManager& peers, const QJsonObject& mapParams);
};
} // namespace Corvane
