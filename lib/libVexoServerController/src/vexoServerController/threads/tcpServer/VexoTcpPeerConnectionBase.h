#pragma once
// One client connection of the media server with the wire format on top of
// the core connection thread: cuts, inflates and parses incoming frames and
// hands every message object, in order, to parseCommand, which signs the
// client in (first message: "sign" and "SID" against the users table, within
// 4000 ms) and then dispatches each message to its controller on the
// connection's own database connection; writes single messages and lists as
// one frame each. What waits to be written is bounded per connection and in
// total (ServerLimits): above the connection's limit, or with the total of
// all connections above its limit, the connection stops taking requests (and
// stops reading the socket) until its queue has drained (to half of its
// limit, and to nothing while the total stays above half of its own), and a
// queue that stays held for "server/writeStallTimeoutMs" (60000 when
// missing) ends the connection. A frame of more messages than
// "server/maxMessagesPerFrame", more values than "server/maxValuesPerFrame"
// or nested deeper than "server/maxFrameDepth" is refused whole while it is
// inflated. The bytes of an unfinished frame, and those of the frame being
// inflated, parsed and handled, count for the user and the server
// (ConnectionCaps::hold): past a bound the connection is dropped. A
// signed-in connection that sends no message for "server/idleTimeoutMinutes"
// is ended. A sign-in with the empty password from another machine is
// refused unless "server/allowEmptyPasswordFromNetwork" is true; a sign-in
// past the user's bound on connections closes the connection. Before
// sign-in a peer writes at most MaxLogLinesBeforeSignIn log lines, within
// the budget its address and the server share (VexoTcpServerBase::
// logBeforeSignIn), and only a short start of what it sent. Settings are
// read, never written. Lives in its own thread (all slots run there); owned by the
// server's registries through SharedPointerEx.
#include "vexoCore/DTO.h"
#include "vexoCore/JsonShape.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoCore/serverNetwork/PeerLogBudget.h"
#include "vexoCore/serverNetwork/ServerLimits.h"
#include "vexoCore/serverNetwork/TcpPeerConnectionBase.h"

#include <QHostAddress>

#include <QTimer>

#include <QList>
#include <QVariant>
#include <atomic>
#include <deque>
#include <mutex>

class VexoTcpServerBase;

class VexoTcpPeerConnectionBase : public VexoCore::TcpPeerConnectionBase
{
    Q_OBJECT
public:
    // Bytes taken from the socket per step, so that the receive buffer never
    // grows far beyond its limit before it is checked.
    static constexpr int ReadChunkSize = 1024 * 1024;
    static constexpr int AuthTimeoutMs = 4000;
    // A sign-in with the empty password is taken only from this machine
    // (loopback) unless this setting is true (read, never written).
    static constexpr const char* AllowEmptyPasswordKey = "server/allowEmptyPasswordFromNetwork";
    static constexpr int RefusePauseMs = 500;
    // Longest a sign-in waits for its check against password guessing; one
    // that would wait longer is told to try again later.
    static constexpr qint64 MaxSignInWaitMs = 2000;
    static constexpr int MaxLogLinesBeforeSignIn = 32;
    // A frame that holds this little while it is handled is handled even
    // past a bound on held bytes (it is counted all the same): bytes held by
    // large messages never stop the pings and lists of others, and the
    // bound on connections keeps the sum of such frames small.
    static constexpr qint64 AlwaysHandledBytes = 64 * 1024;

    // True when sid is the empty password's hash and the sign-in does not
    // come from this machine, unless the setting above allows that. A
    // relayed sign-in never comes from this machine.
    static bool emptyPasswordRefused(const QString& sid, bool fromThisMachine);
    static bool isThisMachine(const QHostAddress& peer);
    // Bytes of answers waiting to be written, over all connections.
    static qint64 queuedTotal() { return s_queuedTotal.load(); }

    VexoTcpPeerConnectionBase();
    ~VexoTcpPeerConnectionBase() override;

    void setVexoTcpServerBase(VexoCore::SharedPointerEx<VexoTcpServerBase> server);
    // Ends this connection, not signed in, to make room for a newer one
    // (ConnectionCaps::admit); in this connection's thread. Once its
    // sign-in for a sign the server knows has arrived the bounds never
    // choose it for that; one refused, or for an unknown sign, is chosen
    // first (also in the pause after its refusal).
    void giveWay();
    // Its user was removed (RemovedUsers): no further request of it runs,
    // and it ends in its own thread. Any thread.
    void endForRemovedUser();

    // Before sign-in through the budget of peers not signed in; afterwards
    // through the budget of signed-in users, SEND and RECEIVE lines too.
    void logPeerLine(const std::string& logName, spdlog::level::level_enum level,
                     const QString& text) const override;
    VexoCore::SharedPointerEx<VexoTcpServerBase> vexoTcpServerBase() const;

    QVariant id() const;
    QVariant sign() const;
    bool isAuthenticated() const;

    // Builds one frame of the JSON text and writes it; call in this
    // connection's thread (the slots below make sure of it).
    void sendMessageBase(const QByteArray& text, bool block4write) const;

signals:
    void sendMessageSignal(SpDto dto, bool block4write = false);
    void sendMessageSignal(QList<SpDto> lstDto, bool block4write = false);

public slots:
    // Write at once in this connection's thread; called from any other thread
    // they hand the message over through sendMessageSignal instead.
    void sendMessageSlot(SpDto dto, bool block4write = false);
    void sendMessageSlot(QList<SpDto> lstDto, bool block4write = false);

protected:
    void run() override;
    void onSocketDisconnected() override;
    void onFinished() override;
    void onReadReady() override;

    // Entry of every received message object, in the connection thread:
    // authentication while the connection has none, dispatch afterwards.
    virtual void parseCommand(const VexoCore::DTO& dto);
    virtual void signup(const VexoCore::DTO& dto);

    // Opens a new database connection for this connection (replacing the
    // previous one), named after the time, the text, the key and the tag.
    void initDB(const QString& text);
    VexoCore::SharedPointerEx<VexoCore::DBSimple> spDB() const { return _db; }
    void setClassTag(const QString& tag) { _classTag = tag; }

    // Sets id and sign once the client has authenticated, stops the
    // authentication timer and raises the receive limit.
    void setIdentity(const QVariant& id, const QVariant& sign);
    // Stops handling further frames and ends the thread's event loop.
    void endConnection();
    // Stops handling further frames at once and ends the event loop after
    // ms (the peer reads its answer meanwhile), or when it gives way.
    void endConnectionAfter(int ms);
    bool isEnding() const { return m_ending; }

private:
    // A sign-in the database cannot serve (it is unreachable) is answered
    // "auth_saAuth" with RES false and the failure in words, and the
    // connection ends.
    void initNewConnection(const VexoCore::DTO& dto,
                           const VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>& self);
    // Admits a sign-in attempt against password guessing. False when the
    // attempt is not checked now: it waits (put back first in line, reading
    // paused, the authentication time stopped) or is told to try again later.
    bool admitSignIn(const VexoCore::DTO& dto, const QString& signText,
                     const VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>& self,
                     const std::string& logName);
    void refuseSignIn(const VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>& self,
                      const std::string& logName);
    // The waiting attempt's turn: reading resumes with it.
    void onSignInDelayOver();
    void authenticate(const VexoCore::DTO& dto,
                      const VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>& self);
    void onMessageReceived(const VexoCore::DTO& dto,
                           const VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>& self);
    void onWaitAuthTimeout();
    QString dataFolder() const;
    // Writes the frame of the text; messages (the text's own, empty when
    // info lines are off) are what its log line shows.
    void sendFrame(const QByteArray& text, const QList<VexoCore::DTO>& messages, bool block4write) const;
    QString frameRefusedText(VexoCore::JsonShape::Verdict verdict) const;
    void onIdleTimeout();
    // The peer's address as the bounds per address count it.
    QString peerKey() const;
    void peerLine(const std::string& logName, spdlog::level::level_enum level, const QString& text,
                  VexoCore::PeerLogBudget::Kind kind = VexoCore::PeerLogBudget::Kind::Chatter) const;
    // Bytes read from the socket per step, and what the socket may buffer:
    // ReadChunkSize, and before sign-in one frame's bound and its end.
    int readChunkSize() const;
    // False when the connection is being dropped.
    bool cutFrames(const std::string& logName);
    // Inflates, parses and dispatches one frame; its payload is let go once inflated.
    bool handleFrame(QByteArray& payload, const std::string& logName);
    // Tells the bounds what this connection holds (an unfinished frame and
    // the frame being handled); past one the peer is dropped and false
    // returned, unless mayGoPast (the bytes are counted either way).
    bool countHeld(const std::string& logName, bool mayGoPast = false);
    // Dispatches the messages taken from frames, in order, until none is
    // left or the write queue is above its limit (then reading pauses).
    // False when the connection is being dropped or reading has paused.
    bool dispatchPending(const std::string& logName);
    bool writeQueueFull() const;
    // Brings this connection's share of the total of queued bytes up to date
    // (in this connection's thread).
    void noteQueued();
    // False once this peer, not signed in, has written its share of log
    // lines (the first refusal says so in one more line).
    bool mayLog(const std::string& logName);
    void pauseReading(const std::string& logName);
    void onBytesWritten();
    // Dispatches what waited while reading paused, then reads on.
    void resumeReading(const std::string& logName);
    void onWriteStalled();
    QString peerText() const;
    // Ends the connection of a removed user; in this connection's thread.
    void onUserRemoved();

    mutable std::mutex m_identityMutex;
    QVariant m_id;
    QVariant m_sign;
    bool m_compress = true;
    bool m_ending = false;
    VexoCore::SharedPointerEx<VexoTcpServerBase> m_server;
    VexoCore::SharedPointerEx<QTimer> _authTimer;
    // Messages cut from frames and not yet dispatched (only while reading pauses).
    std::deque<VexoCore::DTO> m_pending;
    // What the frame being handled holds until its messages have run.
    qint64 m_handledBytes = 0;
    bool m_readingPaused = false;
    // A sign-in attempt waits against password guessing (reading pauses meanwhile).
    bool m_signInWaits = false;
    // The first message in line is a sign-in attempt already counted.
    bool m_signInAdmitted = false;
    qint64 m_writeQueueLimit = VexoCore::ServerLimits::DefaultWriteQueueLimit;
    qint64 m_writeQueueTotalLimit = VexoCore::ServerLimits::DefaultWriteQueueTotalLimit;
    int m_writeStallTimeoutMs = VexoCore::ServerLimits::DefaultWriteStallTimeoutMs;
    VexoCore::JsonShape::Bounds m_frameBounds;
    int m_idleTimeoutMs = int(VexoCore::ServerLimits::DefaultIdleTimeoutMinutes * 60000);
    VexoCore::SharedPointerEx<QTimer> m_idleTimer;
    mutable QString m_peerKey;
    qint64 m_queuedReported = 0;
    int m_logLinesBeforeSignIn = 0;
    static std::atomic<qint64> s_queuedTotal;
    VexoCore::SharedPointerEx<QTimer> m_writeStallTimer;
    VexoCore::SharedPointerEx<VexoCore::DBSimple> _db;
    QString _classTag;
};
