#pragma once
// Which client connection or relay peer asked for each live stream (the key
// of the RTP sender consumer that serves it), so that the end of one
// connection ends only the streams it asked for and a user's other clients
// keep theirs. The live-stream request records its consumer key under its
// requester, with the user it asked as; the connection's clean-up takes the
// keys back. A relay peer runs each request as the user the request names,
// so what it holds is told to it only while it still acts for that user.
// Process-wide; any thread (one mutex).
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

    // Notes that the requester asked for the stream of consumerKey as the
    // user of userSign; an empty requester or key is not noted. A
    // requester's streams are bounded by the live view caps of its user and
    // of the server (the request refuses past them), never ended here: a
    // running view ends only with its client told.
    static void record(const QString& requester, const QString& consumerKey,
                       const QString& userSign = QString());
    // The keys noted for the requester, in the order noted; forgets them.
    static QStringList take(const QString& requester);
    // Forgets the key for whichever requester noted it (its stream ended
    // for another reason, such as a newer view of the same camera).
    static void forgetKey(const QString& consumerKey);
    // The requester that noted the key; empty when none did.
    static QString requesterOfKey(const QString& consumerKey);
    // The connection key of a direct requester; empty for a relay peer.
    static QString connectionKeyOf(const QString& requester);
    // The relay sign of a relay peer requester; empty for a connection.
    static QString relaySignOf(const QString& requester);
    // The relay peer of relaySign now runs a request as the user of
    // userSign. Kept only while the peer holds streams (so as many as the
    // caps allow): a peer holding none is not noted.
    static void noteRelayUser(const QVariant& relaySign, const QString& userSign);
    // Whether the requester holds streams and acts for the user of userSign:
    // it asked for the latest as that user and, for a relay peer, has run
    // no request as another user since.
    static bool actsFor(const QString& requester, const QString& userSign);
    // The relay signs whose peers hold streams.
    static QStringList relayPeersWithStreams();
};
} // namespace ServerController
