#pragma once
// The relay link's message handler: routes what the relay server sends
// ("auth", "userSession", "users" messages to their signals) and runs the
// requests that remote clients send through the relay ("tcpRelay_srRequest"):
// a request runs only with the hash of the media server's relay key and the
// sign and password hash of an existing, unblocked user; it runs like a
// direct request on the "P2P_HRM" connection, and its answers go back
// through the relay to the sender. An empty or wrong key, or a wrong user,
// is told to the sender through keyIsEmptySignal / keyIsNotMatchSignal.
// The key is checked on arrival: a request with a wrong or empty key is
// dropped and counted (one line a minute, RelayDropCounts). The others wait
// in one bounded queue per remote client that signed in (RelaySessions) and
// one that all others share, and run in turns, one request of each waiting
// queue per turn (RelayRequestQueue), so that a client that floods the
// road, or the sign-ins of thousands of new relay signs, delay a signed-in
// client by at most a turn, and while the whole is full each queue keeps
// its fair share of it. The link handles what it reads in slices, and a
// frame that has waited past BehindMs when its turn comes (the link has
// fallen behind a flood) is looked at only when its first request comes
// with the key from a relay sign that signed in, or when it is the relay's
// own message, and of such a sign only up to BehindShareBytes of text and
// BehindShareMs of the link's time a second (all signs together
// BehindServerShareMs): any other is dropped unread (dropWhileBehind), so a
// flood the machine cannot keep up with holds a signed-in client's request
// for about BehindMs and a share of the link's time at most, however slow
// the machine is.
// The live streams a remote client asked for through the relay end when the
// relay reports its session ended ("tcpRelay_srSessionEnded" with its
// "senderSign"), when it has sent nothing for RelayPeerActivity's bound, and
// when the link to the relay is lost (the link calls the release functions).
// Each request notes the user the client now acts for, so that a view it
// asked for is told to it (when a newer one replaces it) only while it acts
// for that view's user.
// Thread: moved into the relay link's thread by setHandleReceivedMessages;
// every call runs there, and so does the "P2P_HRM" connection. Owned by the
// relay link.
#include "vexoClientController/network/HandleReceivedMessagesBase.h"
#include "vexoDMS/clientp2p/network/RelayDropCounts.h"
#include "vexoDMS/clientp2p/network/RelayDropTally.h"
#include "vexoDMS/clientp2p/network/RelayEnvelopeScan.h"
#include "vexoDMS/clientp2p/network/RelayKeyCheck.h"
#include "vexoDMS/clientp2p/network/RelayPeerActivity.h"
#include "vexoDMS/clientp2p/network/RelayRequestQueue.h"
#include "vexoDMS/clientp2p/network/RelaySessions.h"

#include "vexoCore/JsonShape.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <atomic>
#include <functional>
#include <vector>

namespace VexoServerMediaClientP2P
{
class HandleRecievedMessages : public ClientBase::HandleReceivedMessagesBase
{
    Q_OBJECT
public:
    HandleRecievedMessages();
    ~HandleRecievedMessages() override;

    // Opens "P2P_HRM" on the media server's data folder without retry, in the
    // calling thread (the relay link's thread body). A failure is logged; the
    // later relayed requests then fail with the null-pointer error.
    void initDB();
    void releaseDB();

    // What is counted of dropped requests and unlogged failures is written
    // once a minute.
    static constexpr int DropSummaryIntervalMs = 60000;
    // A frame whose requests all lack the key is parsed for its RECEIVE
    // line only while its first request holds no more text than this.
    static constexpr int MaxUnkeyedLoggedBytes = 64 * 1024;

    void emitMessage(QString controllerName, QString actionName, SpDto mapParams) override;
    // Checks the key and queues the request for its turn.
    void tcpRelaySrRequestHandler(SpDto mapParams);
    // The relayed requests that came here parsed (by the full parse of
    // their frame, or alone after a scan found their key right): those
    // dropped unparsed for their key are not among them. Any thread.
    quint64 parsedRequests() const { return m_parsedRequests; }
    // Before a frame's text is parsed: when it holds relayed requests only
    // (RelayEnvelopeScan), it is taken here and true is returned; the text
    // is then not parsed whole. Each request with an empty or wrong key, and
    // each keyed one whose sender's queue is full, is dropped and counted as
    // after a parse, unparsed; each other keyed one is parsed alone and
    // queued, once the whole text is within bounds (the link's frame
    // bounds, else false). Otherwise false: the frame is parsed and handled
    // whole.
    // With receiveLines (RECEIVE lines are written), a frame whose line is
    // still within its sender's budget has it written through
    // writeReceiveLine first, with the text the full parse's line would show
    // (made from its first requests); the line of another is counted as left
    // out, and that of a frame without the key whose first request is past
    // MaxUnkeyedLoggedBytes is left out unparsed.
    bool takeFrameBeforeParse(const QByteArray& text, bool receiveLines,
                              const VexoCore::JsonShape::Bounds& bounds,
                              const std::function<void(const QString&)>& writeReceiveLine);
    // A frame that waits past this when the link comes to it shows that the
    // link has fallen behind.
    static constexpr qint64 BehindMs = 400;
    // The start of a frame inflated to see whose it is.
    static constexpr int HeadBytes = 2048;
    // While the link is behind, a signed-in relay sign's frames are looked
    // at up to this much text (as they unpack) in each ShareWindowMs: one
    // frame of any size when the sign has used none, none past it.
    static constexpr qint64 BehindShareBytes = 4 * 1024 * 1024;
    static constexpr qint64 ShareWindowMs = 1000;
    // While the link is behind, a signed-in relay sign's frames are looked
    // at for up to this much of the link's time in each ShareWindowMs, and
    // those of all such signs for up to BehindServerShareMs, in equal parts
    // among the signs that have used of their share: one frame when the
    // sign has time left, however long it takes; what a frame takes past
    // what is left is owed, and paid back before the next (a share refills
    // at its rate, up to BehindShareMs).
    static constexpr qint64 BehindShareMs = 100;
    static constexpr qint64 BehindServerShareMs = 400;
    // A frame (its payload) that has waited waitedMs: true when it is
    // dropped unread because the link is behind and its first request does
    // not come with the key from a signed-in relay sign, or comes from one
    // past its share (the relay's own messages are never dropped); counted
    // by that request's sender.
    bool dropWhileBehind(const QByteArray& payload, qint64 waitedMs);
    // How long the link spent on the frame just handled (microseconds):
    // counted in its sign's share when dropWhileBehind let it be looked at
    // while behind.
    void frameHandled(qint64 usedUs);
    // Whether a signed-in client that had nothing waiting has a request
    // waiting for the next turn: the link then ends its slice, so that the
    // request waits for no more frames (a frame may take long).
    bool turnSoon() const { return m_turnSoon; }
    // Called after each request of a turn (the link reads meanwhile).
    void setBetweenRequests(const std::function<void()>& call) { m_betweenRequests = call; }
    // Writes the counts of the minute so far (also when the link stops).
    void writeDropSummary();
    // Whether the link writes the RECEIVE line of a frame of the client's
    // relayed requests (within its budget; else counted).
    bool mayLogReceived(const QString& peer);
    // The same for the SEND line of an answer to the client.
    bool mayLogSent(const QString& peer);

    // Ends the live streams that the remote client of this relay sign asked
    // for and forgets them.
    void releaseRelayPeer(const QString& sign);
    // Every relayed client's streams (the link to the relay is lost).
    void releaseAllRelayPeers();
    // The streams of the clients silent past the bound.
    void releaseSilentRelayPeers();

signals:
    void userMessage(QString actionName, SpDto mapParams);
    void authMessage(QString actionName, SpDto mapParams);
    void userSessionMessage(QString actionName, SpDto mapParams);

private:
    // Queues the message for its client's turn; false when it was refused.
    // What it displaced of other clients is dropped and counted.
    bool queue(const QString& peer, const SpDto& message);
    void runRequest(const VexoCore::DTO& envelope);
    // The RECEIVE line's text of the scanned frame: its first requests
    // parsed one by one until the line is cut (or all are). False when one
    // does not parse.
    bool receivedLogText(const QByteArray& text, QString& shown) const;
    // The key verdict of a scanned envelope, as the full parse's would be.
    RelayKeyCheck::Verdict keyVerdict(const RelayEnvelopeScan::Envelope& envelope);
    // One scanned envelope of text parsed alone; null when it is not an object.
    static SpDto envelopeMessage(const QByteArray& text, const RelayEnvelopeScan::Envelope& envelope);
    void postTurn();
    void serveTurn();
    // The relay ended the client's session: its streams end after the
    // requests it sent before.
    void sessionEnded(const SpDto& message);
    void noteDropped(RelayDropCounts::Reason reason, const QString& peer, qint64 requests = 1);
    // Counts requests with an empty or wrong key and tells their sender so,
    // within the answers' bound:
    // requests of one sender and one verdict in a row (told at most once each).
    void dropWithoutKey(RelayKeyCheck::Verdict verdict, const QString& peer, const QJsonValue& senderSign,
                        qint64 requests = 1);
    void startDropSummary();

    std::string m_logName = "main";
    RelayPeerActivity m_activity;
    RelayKeyCheck m_keyCheck;
    std::vector<RelayEnvelopeScan::Envelope> m_scanned;
    // Of the frame being taken: its key verdicts and parsed requests to hand
    // on (by place), and what it drops.
    std::vector<RelayKeyCheck::Verdict> m_verdicts;
    std::vector<SpDto> m_handedOn;
    QByteArray m_head;
    std::function<void()> m_betweenRequests;
    // Text of each signed-in sign's frames looked at while behind, in the
    // window that began at m_shareWindow.
    QHash<QString, qint64> m_behindUse;
    QElapsedTimer m_shareWindow;
    // Of each relay sign whose frames were looked at while behind: the
    // link's time left to it (microseconds, below zero when owed) when last
    // counted, and when that was (on m_shareClock). A sign with the whole
    // share left is forgotten (at most the signed-in signs are kept).
    struct TimeShare
    {
        qint64 leftUs = 0;
        qint64 atMs = 0;
    };
    QHash<QString, TimeShare> m_behindTime;
    QElapsedTimer m_shareClock;
    // Whose frame dropWhileBehind let be looked at while behind (empty:
    // none), until frameHandled counts it.
    QString m_lookedAtFor;
    // The share of the sign refilled to now.
    TimeShare& timeShareOf(const QString& sign);
    RelayDropTally m_tally;
    RelayRequestQueue m_queue;
    RelaySessions m_sessions;
    bool m_turnPosted = false;
    bool m_turnSoon = false;
    std::atomic<quint64> m_parsedRequests{0};
    RelayDropCounts m_drops;
    // A child: moves into the link's thread with the handler.
    QTimer m_dropSummaryTimer{this};
    VexoCore::SharedPointerEx<VexoCore::DBSimple> m_db;
};
} // namespace VexoServerMediaClientP2P
