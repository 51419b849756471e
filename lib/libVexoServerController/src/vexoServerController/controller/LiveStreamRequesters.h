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

    // Most streams one requester holds at a time.
    static constexpr int MaxStreamsPerRequester = 32;

    // Notes that the requester asked for the stream of consumerKey; empty
    // texts are not noted. Returns the keys the requester no longer holds
    // because it went past MaxStreamsPerRequester (its oldest first): the
    // caller ends those streams.
    static QStringList record(const QString& requester, const QString& consumerKey);
    // The keys noted for the requester, in the order noted; forgets them.
    static QStringList take(const QString& requester);
    // Forgets the key for whichever requester noted it (its stream ended
    // for another reason, such as a newer view of the same camera).
    static void forgetKey(const QString& consumerKey);
    // The relay signs whose peers hold streams.
    static QStringList relayPeersWithStreams();
};
} // namespace ServerController
