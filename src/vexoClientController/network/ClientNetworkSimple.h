#pragma once
// The message client of both programs: one outgoing TCP connection carrying
// JSON message arrays in frames (qCompress level 9 + "#ENDMSG"), the relay
// wrapping of requests into "tcpRelay_trRequest", the sign-in/sign-up signal
// after every connect, the SEND/RECEIVE log lines (secrets masked) and the
// message handler that routes every parsed message.
// Thread: lives in its own thread (ClientNetworkBase); the send slots, the
// reader and the handler run there. The GUI thread (or the relay link's owner)
// writes the flags and sends through the signals. Owned by the program's
// start-up through a SharedPointerEx; subclasses run run() first in their own
// thread body, then emit initFinished() and exec().
#include "vexoCore/DTO.h"
#include "vexoCore/JsonShape.h"
#include "vexoCore/clientNetwork/ClientNetworkBase.h"
#include "vexoCore/serverNetwork/WireDeflater.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QVariant>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace VexoCore
{
class PeerLogBudget;
}

namespace ClientBase
{
class HandleReceivedMessagesBase;

class ClientNetworkSimple : public ClientNetworkBase
{
    Q_OBJECT
public:
    ClientNetworkSimple();
    ~ClientNetworkSimple() override;

    // A peer that sends more than this without a frame end is disconnected.
    static constexpr int DefaultReceiveBufferCap = 64 * 1024 * 1024;
    void setReceiveBufferCap(int bytes) { m_receiveBufferCap = bytes; }
    // Bounds on each received frame's text (messages, values at any depth,
    // nesting): a frame past one is refused whole while it inflates, before
    // any of its messages is built, and the connection stays. None unless
    // set; set before the thread starts.
    void setFrameBounds(const VexoCore::JsonShape::Bounds& bounds) { m_frameBounds = bounds; }
    // What one received frame may inflate into, when below the receive
    // buffer cap; a frame past it is refused whole, the connection stays.
    // Set before the thread starts.
    void setMaxFrameText(int bytes) { m_maxFrameText = bytes; }
    // Every received frame may inflate into at most ratio times its size on
    // the wire, whatever its size; one that would inflate more is refused
    // whole before anything is inflated, the connection stays. None unless
    // set; set before the thread starts.
    void setMaxInflationRatio(int ratio) { m_inflationRatio = ratio; }
    // The frame bounds are met after takenBeforeParse instead of while the
    // frame inflates: a frame taken before its parse (and held to the bounds
    // there as far as it is served) costs no count of its shape. Set before
    // the thread starts.
    void setFrameBoundsAfterTake(bool value) { m_frameBoundsAfterTake = value; }
    // Received frames are handled at most this long at a time: then the
    // thread's event loop runs (posted work, timers, the socket) before the
    // next frames are handled, and each frame is handed to droppedUnread
    // with how long it has waited since its last byte was read. What waits
    // unhandled is bounded by the receive buffer cap (more stays with the
    // socket). None (every frame read is handled at once) unless set; set
    // before the thread starts.
    void setFrameSliceMs(int ms) { m_frameSliceMs = ms; }
    const VexoCore::JsonShape::Bounds& frameBounds() const { return m_frameBounds; }

    void setHandleReceivedMessages(const QSharedPointer<HandleReceivedMessagesBase>& handler);
    QSharedPointer<HandleReceivedMessagesBase> handleReceivedMessages() const;

    bool isAdmin() const { return m_isAdmin; }
    bool isP2P() const { return m_isP2P; }
    bool isWrapMessageForP2P() const { return m_isWrapMessageForP2P; }
    qint64 amountAuthorizedConnections() const { return m_amountAuthorizedConnections; }
    QVariant remoteSign() const;
    void setIsAdmin(const bool& value);
    void setIsP2P(const bool& value);
    void setIsWrapMessageForP2P(bool value);
    void setAmountAuthorizedConnections(qint64 value);
    void setRemoteSign(const QVariant& value);

    void setSign(const QVariant& value);
    QVariant sign() const;
    void setPwd(const QVariant& value);
    void setDefaultActionAfterConnected(const QString& value);
    QString defaultActionAfterConnected() const;

    // Frames written without error / frames received, by every instance.
    static quint64 amountTransmittedMessages() { return s_amountTransmitted; }
    static quint64 amountReceivedMessages() { return s_amountReceived; }
    // Frames this connection has read (its thread only).
    quint64 framesReceived() const { return m_framesReceived; }

    // The raw byte send of the base stays reachable beside the message forms.
    using ClientNetworkBase::sendMessageSignal;

signals:
    // The sign-in (or sign-up) to send on the connection just made;
    // connection is its number (amountConnected() when it was made), so that
    // a receiver in another thread can tell one asked for a connection that
    // has already gone.
    void fireTrAuth(qint64 connection);
    void fireTrSignUp(qint64 connection);
    void messageReceived(SpDto mapParams);
    void amountAuthorizedConnectionsChanged(qlonglong amountAuthorizedConnections);
    void isWrapMessageForP2PChanged(qlonglong isWrapMessageForP2P);
    void isAdminChanged(bool isAdmin);
    void isP2PChanged(bool isP2P);
    void remoteSignChanged(QVariant remoteSign);
    void sendMessageSignal(SpDto dto, bool blockTrhead = false, bool isWrapMessageForP2P = false);
    // The relay target travels with the message: senders in other threads
    // (the media server's controllers) name the receiver's relay sign here
    // instead of setting the shared remote sign first.
    void sendMessageSignal(SpDto dto, bool blockTrhead, bool isWrapMessageForP2P, QVariant remoteSign);
    void sendListMessages(QList<SpDto> lstDto, bool blockThread = false);
    // A connection attempt or the connection failed (a
    // QAbstractSocket::SocketError value): lets the owner tell the user why.
    void connectionError(int socketError);

private slots:
    void onSocketConnected() override;
    void onSocketDisconnected() override;
    void onSocketReadyRead() override;

protected slots:
    virtual void sendMessageSlot(SpDto dto, bool blockTrhead = false, bool isWrapMessageForP2P = false);
    virtual void sendListMessagesSlot(QList<SpDto> lstDto, bool blockThread = false);
    virtual void sendMessageToRemoteSlot(SpDto dto, bool blockTrhead, bool isWrapMessageForP2P,
                                         QVariant remoteSign);

protected:
    void run() override;
    // Without logLine the message's SEND line is left out.
    void writeMessage(const QByteArray& message, bool blockThread, bool logLine = true);
    void logReceivedMessage(const QByteArray& text);
    // The same for a frame already parsed into its messages.
    void logReceivedMessages(const QList<SpDto>& messages, const QByteArray& text);
    // The same with the messages' log text made by the caller (a frame taken
    // before its parse).
    void logReceivedText(const QString& shown, const QByteArray& text);
    // Whether the RECEIVE line of these messages is written (a link that
    // hands on what many peers send keeps each peer's lines in a budget).
    virtual bool receiveLineWanted(const QList<SpDto>&) { return true; }
    // The same for the SEND line of a message wrapped for a remote peer.
    virtual bool sendLineWanted(const QVariant&) { return true; }
    // A frame's inflated text, before it is parsed: true when it was taken
    // care of and is not to be parsed (a link that can tell cheaply that
    // none of a frame's messages is to be served).
    virtual bool takenBeforeParse(const QByteArray&) { return false; }
    // A received frame (its payload as on the wire, within the inflation
    // ratio) that has waited waitedMs since its last byte was seen (0 when
    // nothing of the stream waits behind it), before
    // anything of it is inflated: true when it is dropped unread (a link
    // that has fallen behind keeps up by dropping what may wait). Called
    // only with frame slices (setFrameSliceMs).
    virtual bool droppedUnread(const QByteArray&, qint64) { return false; }
    // With slices, after each frame: how long the link spent on it in
    // microseconds (a look at its start, or inflating, looking through and
    // parsing it and what its messages did at once), so that a link that
    // lets a sender's frames through while it is behind can count their
    // time as well as their bytes.
    virtual void frameHandled(qint64) {}
    // With slices, after each frame: true when the slice ends there (work
    // came up that is not to wait for the slice's next frames).
    virtual bool sliceYields() { return false; }
    // With slices: what the system holds for the socket is read and seen
    // now, its frames left for their slice (work of the thread that takes
    // long calls it between its steps, so that the link keeps reading and
    // what waits is seen to wait).
    void readAhead();
    // The relay envelope around a copy of the message; the message itself is
    // not changed (other threads may hold it).
    VexoCore::DTO wrapForRelay(const VexoCore::DTO& message, const QVariant& remoteSign) const;

private:
    void sendOne(const SpDto& dto, bool blockThread, bool wrap, const QVariant& remoteSign);
    void handleFrame(const QByteArray& frame, qint64 waitedMs);
    // What the socket holds is moved to the receive buffer (with slices,
    // while the buffer is under its cap); with slices, what is seen of the
    // stream is stamped.
    void readFromSocket();
    // Handles the complete frames buffered (with slices, for one slice,
    // then the rest is posted as a drain of its own).
    void handleBuffered();
    void postDrain();
    // Bytes the system holds for the socket, not yet read.
    int systemQueued() const;
    // With slices, between two frames: what the system holds for the
    // socket is read (a readyRead emitted meanwhile only reads).
    void readWithinSlice();
    // No byte of the stream waits after the frames cut so far.
    bool nothingWaitsBehind();
    // How long the frame that ends at the stream position end has waited.
    qint64 waitedFor(qint64 end);
    // What the link has seen of the stream and not yet handled whole: a
    // stream position and when the bytes up to it were first seen (read or
    // waiting in the system's queue), on m_clock; at most MaxArrivals, later
    // ones join the last (their bytes then count as seen earlier).
    static constexpr int MaxArrivals = 1024;
    // What Qt's socket holds read ahead of the receive buffer, with slices.
    static constexpr int SocketReadAhead = 4 * 1024 * 1024;
    // The inflated text of frames up to this size keeps its buffer for the
    // next frame (a fresh one of some hundred KB costs more than inflating).
    static constexpr int KeptFrameText = 4 * 1024 * 1024;
    // A warning for a frame refused by its bounds, within a log budget of
    // its own (the peer decides how many it sends).
    void logRefusedFrame(const QString& why);
    void writeReceiveLine(quint64 count, const QString& shown, const QByteArray& text);

    QVariant m_sign;
    QVariant m_remoteSign;
    QVariant m_pwd;
    mutable QMutex m_signMutex;
    mutable QMutex m_pwdMutex;
    mutable QMutex m_remoteSignMutex;
    const bool m_compress = true;
    mutable std::mutex m_defaultActionMutex;
    std::atomic<bool> m_isAdmin{true};
    std::atomic<bool> m_isP2P{false};
    std::atomic<bool> m_isWrapMessageForP2P{false};
    std::atomic<qint64> m_amountAuthorizedConnections{0};
    QSharedPointer<HandleReceivedMessagesBase> m_handleReceivedMessages;
    QString m_defaultActionAfterConnected = "fireTrAuth";
    std::atomic<int> m_receiveBufferCap{DefaultReceiveBufferCap};
    VexoCore::JsonShape::Bounds m_frameBounds;
    int m_maxFrameText = DefaultReceiveBufferCap;
    int m_inflationRatio = 0;
    bool m_frameBoundsAfterTake = false;
    int m_frameSliceMs = 0;
    bool m_drainPosted = false;
    bool m_handling = false;
    std::deque<std::pair<qint64, qint64>> m_arrivals;
    QElapsedTimer m_clock;
    std::unique_ptr<VexoCore::PeerLogBudget> m_refusedFramesLog;
    quint64 m_framesReceived = 0;
    QByteArray m_frameText;
    // The frames it sends are compressed with one state (in its thread).
    VexoCore::WireDeflater m_deflater;

    static std::atomic<quint64> s_amountTransmitted;
    static std::atomic<quint64> s_amountReceived;
};
} // namespace ClientBase
