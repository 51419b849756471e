#include "vexoDMS/clientp2p/network/VexoClientNetworkP2P.h"

#include "vexoDMS/clientp2p/network/HandleRecievedMessagesP2P.h"
#include "vexoDMS/clientp2p/network/UserSessionController.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/serverNetwork/ServerLimits.h"
#include "vexoCore/serverNetwork/WireFrame.h"

#include <QTimer>

namespace VexoServerMediaClientP2P
{
VexoClientNetworkSimple::VexoClientNetworkSimple()
{
    setPingIntervalMs(PingIntervalMs);
    setPongTimeoutMs(PongTimeoutMs);
    // The link talks to the relay server from construction on; set without
    // a change signal.
    setIsP2P(true);
    // The relay hands on what remote clients send: their frames meet the
    // bounds of the server's own connections before anything is built.
    VexoCore::JsonShape::Bounds bounds;
    bounds.maxValues = VexoCore::ServerLimits::maxValuesPerFrame();
    bounds.maxDepth = VexoCore::ServerLimits::maxFrameDepth();
    setFrameBounds(bounds);
    // A frame whose requests are all dropped unparsed (takenBeforeParse)
    // costs no count of its shape: the bounds are met after that look.
    setFrameBoundsAfterTake(true);
    // One relayed frame holds no more text than the largest request a
    // signed-in user may send directly.
    setMaxFrameText(VexoCore::WireFrame::ReceiveLimitAfterAuth);
    // What the relay brings costs the link in proportion to what it
    // carries: a frame that unpacks into much more than it takes on the
    // wire (a long run of one character, or thousands of like envelopes
    // that would each cost a scan) is refused unpacked, whatever its size.
    setMaxInflationRatio(MaxInflationRatio);
    // The link reads whatever the relay brings as it comes, and handles it a
    // slice at a time: a turn of relayed requests never waits for the whole
    // backlog, and a frame that has waited long shows that the link is
    // behind.
    setFrameSliceMs(FrameSliceMs);
}

VexoClientNetworkSimple::~VexoClientNetworkSimple()
{
    quitAndWait();
    m_sessionController.reset();
}

void VexoClientNetworkSimple::run()
{
    QSharedPointer<HandleRecievedMessages> handler =
        handleReceivedMessages().objectCast<HandleRecievedMessages>();
    bool ready = false;
    try
    {
        m_sessionController = VexoCore::SharedPointerEx<P2PClientController::UserSessionController>(
            new P2PClientController::UserSessionController);
        connect(
            m_sessionController.data(), &ClientController::SessionBaseController::saPing, this,
            [this](QJsonObject) { emit stopgPongTimerSignal(); }, Qt::DirectConnection);
        // The handler's database connection is used only here, so it is
        // opened here too.
        if (handler)
        {
            handler->initDB();
            handler->setBetweenRequests([this] { readAhead(); });
        }
        ready = true;
    }
    VEXO_CATCH_ALL(logName())
    // A failed set-up ends the thread; the link stays unconnected.
    if (!ready)
        return;
    ClientNetworkSimple::run();
    // The streams of remote clients end with the link that brought their
    // requests, and with a client that fell silent.
    QTimer silenceCheck;
    if (handler)
    {
        connect(
            this, &ClientNetworkBase::connectionState, this,
            [handler](bool connected)
            {
                if (!connected)
                    handler->releaseAllRelayPeers();
            },
            Qt::DirectConnection);
        connect(&silenceCheck, &QTimer::timeout, this, [handler] { handler->releaseSilentRelayPeers(); });
        silenceCheck.start(SilenceCheckIntervalMs);
    }
    emit initFinished();
    exec();
    silenceCheck.stop();
    // What lives in this thread is released in it.
    m_sessionController.reset();
    if (handler)
    {
        // The counts of the last minute are not lost at a stop.
        handler->writeDropSummary();
        handler->releaseDB();
    }
}

bool VexoClientNetworkSimple::receiveLineWanted(const QList<SpDto>& messages)
{
    const QSharedPointer<HandleRecievedMessages> handler =
        handleReceivedMessages().objectCast<HandleRecievedMessages>();
    if (!handler)
        return true;
    for (const SpDto& message : messages)
        if (message && message->value("FN").toString() == QLatin1String("tcpRelay_srRequest"))
            return handler->mayLogReceived(message->value("senderSign").toString());
    return true;
}

bool VexoClientNetworkSimple::sendLineWanted(const QVariant& remoteSign)
{
    const QSharedPointer<HandleRecievedMessages> handler =
        handleReceivedMessages().objectCast<HandleRecievedMessages>();
    return !handler || handler->mayLogSent(remoteSign.toString());
}

bool VexoClientNetworkSimple::takenBeforeParse(const QByteArray& text)
{
    // Envelopes without the right key, and keyed ones of a sender whose
    // queue is full, are dropped without being parsed: a flood of them costs
    // an inflate and a scan, and the keyed requests behind it are reached in
    // time.
    const QSharedPointer<HandleRecievedMessages> handler =
        handleReceivedMessages().objectCast<HandleRecievedMessages>();
    return handler && handler->takeFrameBeforeParse(
                          text, VexoCore::Log::enabled(logName(), spdlog::level::info), frameBounds(),
                          [&](const QString& shown) { logReceivedText(shown, text); });
}

bool VexoClientNetworkSimple::droppedUnread(const QByteArray& frame, qint64 waitedMs)
{
    const QSharedPointer<HandleRecievedMessages> handler =
        handleReceivedMessages().objectCast<HandleRecievedMessages>();
    return handler && handler->dropWhileBehind(frame, waitedMs);
}

void VexoClientNetworkSimple::frameHandled(qint64 usedUs)
{
    const QSharedPointer<HandleRecievedMessages> handler =
        handleReceivedMessages().objectCast<HandleRecievedMessages>();
    if (handler)
        handler->frameHandled(usedUs);
}

bool VexoClientNetworkSimple::sliceYields()
{
    const QSharedPointer<HandleRecievedMessages> handler =
        handleReceivedMessages().objectCast<HandleRecievedMessages>();
    return handler && handler->turnSoon();
}

bool VexoClientNetworkSimple::heardSinceLastPing()
{
    const quint64 frames = framesReceived();
    if (frames == m_framesAtPing)
        return false;
    // The next wait needs frames of its own.
    m_framesAtPing = frames;
    return true;
}

void VexoClientNetworkSimple::sendPing()
{
    if (!usePing())
        return;
    m_framesAtPing = framesReceived();
    if (!m_sessionController.isNull())
    {
        // The ping is for the relay server itself: never wrapped.
        const bool wrap = isWrapMessageForP2P();
        setIsWrapMessageForP2P(false);
        m_sessionController->trPing(QJsonObject());
        setIsWrapMessageForP2P(wrap);
    }
    ClientNetworkSimple::sendPing();
}
} // namespace VexoServerMediaClientP2P
