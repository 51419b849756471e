#pragma once
// Which client connection or relay peer asked for each live stream (the key
// of the RTP sender consumer that serves it), so that the end of one
// connection ends only the streams it asked for and a user's other clients
// keep theirs. The live-stream request records its consumer key under its
// requester; the connection's clean-up takes the keys back. Process-wide;
// any thread (one mutex).
#include <QString>
#include <QStringList>
#include <QVariant>

namespace ServerController
{
class ControllerBase;

class LiveStreamRequesters
{
public:
    // The requester of a direct request: its connection's key.
    static QString connection(const QString& connectionKey);
    // The requester of a relayed request: the relay peer's sign.
    static QString relayPeer(const QVariant& relaySign);
    // The requester of the request the controller serves; empty for a
    // controller that serves no request.
    static QString requesterOf(const ControllerBase& controller);

    // Notes that the requester asked for the stream of consumerKey; empty
    // texts are not noted. A requester's streams are bounded by the live
    // view caps of its user and of the server (the request refuses past
    // them), never ended here: a running view ends only with its client
    // told.
    static void record(const QString& requester, const QString& consumerKey);
    // The keys noted for the requester, in the order noted; forgets them.
    static QStringList take(const QString& requester);
    // Forgets the key for whichever requester noted it (its stream ended
    // for another reason, such as a newer view of the same camera).
    static void forgetKey(const QString& consumerKey);
    // The requester that noted the key; empty when none did.
    static QString requesterOfKey(const QString& consumerKey);
    // The connection key of a direct requester; empty for a relay peer.
    static QString connectionKeyOf(const QString& requester);
    // The relay signs whose peers hold streams.
    static QStringList relayPeersWithStreams();
};
} // namespace ServerController
