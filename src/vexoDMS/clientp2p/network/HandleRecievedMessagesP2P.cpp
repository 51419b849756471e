#include "vexoDMS/clientp2p/network/HandleRecievedMessagesP2P.h"

#include "vexoDMS/Bootstrap.h"

#include "vexoCore/JsonText.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"
#include "vexoCore/serverNetwork/SignInDelays.h"
#include "vexoCore/serverNetwork/WireFrame.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/model/ModelFactory.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/controller/LiveStreamRequesters.h"
#include "vexoServerController/controller/UserController.h"
#include "vexoServerController/controller/baseControllers/AuthBaseController.h"
#include "vexoServerController/controller/baseControllers/OwnerBaseController.h"
#include "vexoServerController/controller/baseControllers/SignInPlaces.h"
#include "vexoServerController/threads/tcpServer/RemovedUsers.h"
#include "vexoServerController/threads/tcpServer/VexoGlobalTableConnectionBase.h"
#include "vexoServerController/threads/tcpServer/VexoTcpPeerConnectionBase.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QStringList>
#include <algorithm>
#include <stdexcept>

namespace VexoServerMediaClientP2P
{
namespace
{
std::runtime_error located(const QString& where, const QString& text)
{
    return std::runtime_error(QString("%1 %2").arg(where, text).toStdString());
}
} // namespace

HandleRecievedMessages::HandleRecievedMessages()
{
    connect(&m_dropSummaryTimer, &QTimer::timeout, this, &HandleRecievedMessages::writeDropSummary);
}

HandleRecievedMessages::~HandleRecievedMessages() = default;

void HandleRecievedMessages::initDB()
{
    try
    {
        m_db = VexoCore::DBSimple::initSpDB("P2P_HRM", Corvane::Bootstrap::dbFolder(), false);
    }
    VEXO_CATCH_ALL(m_logName)
}

void HandleRecievedMessages::releaseDB()
{
    m_db.reset();
}

void HandleRecievedMessages::emitMessage(QString controllerName, QString actionName, SpDto mapParams)
{
    if (controllerName == QLatin1String("tcpRelay"))
    {
        if (actionName == QLatin1String("srRequest"))
            tcpRelaySrRequestHandler(mapParams);
        else if (actionName == QLatin1String("srSessionEnded") && mapParams)
            sessionEnded(mapParams);
    }
    else if (controllerName == QLatin1String("users"))
        emit userMessage(actionName, mapParams);
    else if (controllerName == QLatin1String("userSession"))
        emit userSessionMessage(actionName, mapParams);
    else if (controllerName == QLatin1String("auth"))
        emit authMessage(actionName, mapParams);
}

void HandleRecievedMessages::tcpRelaySrRequestHandler(SpDto mapParams)
{
    try
    {
        if (!mapParams)
            return;
        ++m_parsedRequests;
        const QJsonValue senderSign = mapParams->value("senderSign");
        const QString peer = senderSign.toString();
        // A wrong or empty key costs this check and a count, nothing more:
        // a flood of them neither waits for nor delays anyone.
        const RelayKeyCheck::Verdict verdict = m_keyCheck.check(mapParams->value("key").toString());
        if (verdict != RelayKeyCheck::Verdict::Right)
        {
            dropWithoutKey(verdict, peer, senderSign);
            return;
        }
        if (!queue(peer, mapParams))
        {
            noteDropped(RelayDropCounts::Reason::QueueFull, peer);
            return;
        }
        postTurn();
    }
    VEXO_CATCH_ALL(m_logName)
}

void HandleRecievedMessages::dropWithoutKey(RelayKeyCheck::Verdict verdict, const QString& peer,
                                            const QJsonValue& senderSign, qint64 requests)
{
    const bool empty = verdict == RelayKeyCheck::Verdict::Empty;
    m_drops.count(empty ? RelayDropCounts::Reason::EmptyKey : RelayDropCounts::Reason::WrongKey, peer,
                  requests);
    startDropSummary();
    // Once the sender's answers are used up, the rest of the run is not told.
    for (qint64 i = 0; i < requests && m_drops.mayAnswerKey(peer); ++i)
    {
        const SpDto reply = VexoCore::DTO::makeShared(VexoCore::DTO{{"remoteSign", senderSign}});
        if (empty)
            emit keyIsEmptySignal(reply);
        else
            emit keyIsNotMatchSignal(reply);
    }
}

bool HandleRecievedMessages::takeFrameBeforeParse(const QByteArray& text, bool receiveLines,
                                                  const VexoCore::JsonShape::Bounds& bounds,
                                                  const std::function<void(const QString&)>& writeReceiveLine)
{
    try
    {
        if (!RelayEnvelopeScan::scan(text, m_scanned))
            return false;
        // The RECEIVE line is that of the first request's sender. Within its
        // budget it says what the full parse's line would say, from the
        // first requests alone (parsed one by one until the line is cut).
        const QString first(m_scanned.front().sender);
        m_verdicts.resize(m_scanned.size());
        bool anyKeyed = false;
        for (std::size_t i = 0; i < m_scanned.size(); ++i)
        {
            m_verdicts[i] = keyVerdict(m_scanned[i]);
            anyKeyed = anyKeyed || m_verdicts[i] == RelayKeyCheck::Verdict::Right;
        }
        // A frame that lacks the key throughout is never parsed whole for
        // its line when its first request is large: its line is left out
        // (the drops are counted all the same).
        const RelayEnvelopeScan::Envelope& front = m_scanned.front();
        const bool lineCostly = !anyKeyed && front.end - front.begin > MaxUnkeyedLoggedBytes;
        const bool lineWanted = receiveLines && !lineCostly && m_drops.wouldLogReceived(first);
        bool shapeChecked = false;
        // A frame with a request to parse meets the link's bounds first,
        // whole, as the full parse would (else it is refused whole there).
        const auto withinBounds = [&]
        {
            if (!shapeChecked)
            {
                VexoCore::JsonShape shape(bounds);
                shapeChecked = true;
                if (shape.feed(text.constData(), text.size()) != VexoCore::JsonShape::Verdict::Within)
                    return false;
            }
            return true;
        };
        QString shown;
        if (lineWanted && (!withinBounds() || !receivedLogText(text, shown)))
            return false;
        // Each envelope's fate, in order: dropped for its key, dropped for
        // its sender's full queue (as the queue would refuse it: nothing of
        // the sender's leaves the queue while a frame is read), or parsed
        // alone and handed on. A keyed envelope that does not parse leaves
        // the whole frame to the full parse, which says why.
        m_handedOn.assign(m_scanned.size(), SpDto());
        // The room each sender's queue has left, less the requests of this
        // frame handed on; the shared queue's likewise.
        QHash<QLatin1String, RelayRequestQueue::Room> roomOf;
        int sharedRoom = m_queue.sharedRoom();
        for (std::size_t i = 0; i < m_scanned.size(); ++i)
        {
            const RelayEnvelopeScan::Envelope& envelope = m_scanned[i];
            if (m_verdicts[i] != RelayKeyCheck::Verdict::Right)
                continue;
            auto room = roomOf.find(envelope.sender);
            if (room == roomOf.end())
            {
                const QString peer(envelope.sender);
                room = roomOf.insert(envelope.sender, m_queue.roomFor(peer, m_sessions.contains(peer)));
            }
            if (room->requests <= 0 || (room->shared && sharedRoom <= 0))
                continue;
            if (!withinBounds())
            {
                m_handedOn.clear();
                return false;
            }
            m_handedOn[i] = envelopeMessage(text, envelope);
            if (!m_handedOn[i])
            {
                m_handedOn.clear();
                return false;
            }
            --room->requests;
            if (room->shared)
                --sharedRoom;
        }
        // The line before what the requests bring about, as after a parse; a
        // line not written is counted as left out.
        if (receiveLines && !lineCostly && mayLogReceived(first) && lineWanted)
            writeReceiveLine(shown);
        m_tally.clear();
        for (std::size_t i = 0; i < m_scanned.size(); ++i)
        {
            if (m_handedOn[i])
                onMessageReceived(m_handedOn[i]);
            else
                m_tally.add(m_scanned[i].sender, m_verdicts[i]);
        }
        m_handedOn.clear();
        for (const RelayDropTally::Sender& sender : m_tally.senders())
        {
            const QString peer(sender.sign);
            if (sender.emptyKey > 0)
                dropWithoutKey(RelayKeyCheck::Verdict::Empty, peer, QJsonValue(peer), sender.emptyKey);
            if (sender.wrongKey > 0)
                dropWithoutKey(RelayKeyCheck::Verdict::Wrong, peer, QJsonValue(peer), sender.wrongKey);
            if (sender.queueFull > 0)
                noteDropped(RelayDropCounts::Reason::QueueFull, peer, sender.queueFull);
        }
        return true;
    }
    VEXO_CATCH_ALL(m_logName)
    return false;
}

bool HandleRecievedMessages::dropWhileBehind(const QByteArray& payload, qint64 waitedMs)
{
    m_lookedAtFor.clear();
    if (waitedMs <= BehindMs)
        return false;
    try
    {
        QString sender;
        RelayEnvelopeScan::Envelope first;
        if (VexoCore::WireFrame::inflatePrefix(payload, HeadBytes, m_head))
        {
            switch (RelayEnvelopeScan::first(m_head, first))
            {
            case RelayEnvelopeScan::First::OtherMessage:
                return false;
            case RelayEnvelopeScan::First::Request:
            {
                sender = QString(first.sender);
                if (!m_sessions.contains(sender) || keyVerdict(first) != RelayKeyCheck::Verdict::Right)
                    break;
                if (!m_shareWindow.isValid() || m_shareWindow.elapsed() >= ShareWindowMs)
                {
                    m_behindUse.clear();
                    m_shareWindow.start();
                    // Those whose share has refilled whole are forgotten.
                    for (auto it = m_behindTime.begin(); it != m_behindTime.end();)
                        it = timeShareOf(it.key()).leftUs >= BehindShareMs * 1000 ? m_behindTime.erase(it)
                                                                                  : std::next(it);
                }
                qint64& used = m_behindUse[sender];
                if (used >= BehindShareBytes || timeShareOf(sender).leftUs <= 0)
                    break;
                used += std::max<qint64>(0, VexoCore::WireFrame::declaredLength(payload));
                m_lookedAtFor = sender;
                return false;
            }
            case RelayEnvelopeScan::First::Unknown:
                break;
            }
        }
        noteDropped(RelayDropCounts::Reason::Unread, sender);
        return true;
    }
    VEXO_CATCH_ALL(m_logName)
    return false;
}

void HandleRecievedMessages::frameHandled(qint64 usedUs)
{
    if (m_lookedAtFor.isEmpty())
        return;
    timeShareOf(m_lookedAtFor).leftUs -= usedUs;
    m_lookedAtFor.clear();
}

HandleRecievedMessages::TimeShare& HandleRecievedMessages::timeShareOf(const QString& sign)
{
    if (!m_shareClock.isValid())
        m_shareClock.start();
    const qint64 now = m_shareClock.elapsed();
    constexpr qint64 WholeUs = BehindShareMs * 1000;
    auto share = m_behindTime.find(sign);
    if (share == m_behindTime.end())
        share = m_behindTime.insert(sign, TimeShare{WholeUs, now});
    // Each ShareWindowMs gives each sign that has used of its share an
    // equal part of BehindServerShareMs, BehindShareMs at most.
    const qint64 perWindowUs =
        std::min(WholeUs, BehindServerShareMs * 1000 / std::max<qint64>(1, m_behindTime.size()));
    share->leftUs = std::min(WholeUs, share->leftUs + (now - share->atMs) * perWindowUs / ShareWindowMs);
    share->atMs = now;
    return share.value();
}

RelayKeyCheck::Verdict HandleRecievedMessages::keyVerdict(const RelayEnvelopeScan::Envelope& envelope)
{
    if (envelope.keyForm == RelayEnvelopeScan::Envelope::KeyForm::Plain)
        return m_keyCheck.check(envelope.key);
    // Compared escape by escape, never built.
    return m_keyCheck.check([&envelope](const QByteArray& hash)
                            { return RelayEnvelopeScan::keyIs(envelope, hash); });
}

SpDto HandleRecievedMessages::envelopeMessage(const QByteArray& text,
                                              const RelayEnvelopeScan::Envelope& envelope)
{
    const QJsonDocument doc = VexoCore::JsonText::parse(
        QByteArray::fromRawData(text.constData() + envelope.begin, envelope.end - envelope.begin));
    return doc.isObject() ? VexoCore::DTO::makeShared(VexoCore::DTO(doc.object())) : SpDto();
}

bool HandleRecievedMessages::receivedLogText(const QByteArray& text, QString& shown) const
{
    QList<SpDto> messages;
    std::size_t parsed = 0;
    for (std::size_t batch = 1;; batch *= 2)
    {
        for (; parsed < m_scanned.size() && parsed < batch; ++parsed)
        {
            const SpDto message = envelopeMessage(text, m_scanned[parsed]);
            if (!message)
                return false;
            messages.append(message);
        }
        bool cut = false;
        shown = VexoCore::WireFrame::logText(messages, text.size(), VexoCore::WireFrame::LogTextLimit, &cut);
        if (cut || parsed == m_scanned.size())
            return true;
    }
}

bool HandleRecievedMessages::queue(const QString& peer, const SpDto& message)
{
    QList<std::pair<QString, SpDto>> evicted;
    const bool signedIn = m_sessions.contains(peer);
    const bool first = signedIn && m_queue.waitingOf(peer) == 0;
    const bool kept = m_queue.push(peer, message, &evicted, signedIn);
    // A signed-in client that had nothing waiting has its turn before the
    // link's next frames.
    m_turnSoon = m_turnSoon || (kept && first);
    // Requests of a client over its share that gave their place to another's.
    for (const auto& dropped : evicted)
    {
        if (dropped.second->value("FN").toString() == QLatin1String("tcpRelay_srSessionEnded"))
            releaseRelayPeer(dropped.first);
        else
            noteDropped(RelayDropCounts::Reason::QueueFull, dropped.first);
    }
    return kept;
}

void HandleRecievedMessages::postTurn()
{
    if (m_turnPosted)
        return;
    m_turnPosted = true;
    // Queued: what the link has read meanwhile is taken in between turns.
    QMetaObject::invokeMethod(
        this, [this] { serveTurn(); }, Qt::QueuedConnection);
}

void HandleRecievedMessages::serveTurn()
{
    m_turnPosted = false;
    m_turnSoon = false;
    for (const auto& next : m_queue.takeTurn())
    {
        if (next.second->value("FN").toString() == QLatin1String("tcpRelay_srSessionEnded"))
        {
            releaseRelayPeer(next.first);
            continue;
        }
        try
        {
            runRequest(*next.second);
        }
        catch (const std::exception& e)
        {
            // Within a log budget per remote client; the rest is counted.
            if (m_drops.mayLogFailure(next.first))
                VexoCore::Log::exception(m_logName, VEXO_LOCATION, e);
            startDropSummary();
        }
        catch (...)
        {
            VexoCore::Log::undefinedException(VEXO_LOCATION);
        }
        // A turn of long requests does not keep the relay's bytes unread.
        if (m_betweenRequests)
            m_betweenRequests();
    }
    if (!m_queue.isEmpty())
        postTurn();
}

bool HandleRecievedMessages::mayLogReceived(const QString& peer)
{
    startDropSummary();
    return m_drops.mayLogReceived(peer);
}

bool HandleRecievedMessages::mayLogSent(const QString& peer)
{
    startDropSummary();
    return m_drops.mayLogSent(peer);
}

void HandleRecievedMessages::noteDropped(RelayDropCounts::Reason reason, const QString& peer, qint64 requests)
{
    m_drops.count(reason, peer, requests);
    startDropSummary();
}

void HandleRecievedMessages::startDropSummary()
{
    if (m_dropSummaryTimer.isActive())
        return;
    m_dropSummaryTimer.setSingleShot(true);
    m_dropSummaryTimer.start(DropSummaryIntervalMs);
}

void HandleRecievedMessages::writeDropSummary()
{
    m_dropSummaryTimer.stop();
    for (const QString& line : m_drops.takeLines())
        VexoCore::Log::warn(m_logName, line);
    // The minute's sign-in failures, unless the server's connections said them.
    const QString failures = VexoCore::SignInDelays::instance().takeSummary();
    if (!failures.isEmpty())
        VexoCore::Log::warn(m_logName, failures);
}

void HandleRecievedMessages::runRequest(const VexoCore::DTO& envelope)
{
    const QJsonValue wrapped = envelope.value("wrappedMessage");
    VexoCore::DTO request(wrapped.isObject() ? wrapped.toObject() : QJsonObject());
    const QString fn = request.value("FN").toString();
    const QStringList parts = fn.split('_', Qt::SkipEmptyParts);
    if (parts.size() != 2)
        throw located(VEXO_LOCATION,
                      QString("error command format command: '%1'").arg(VexoCore::Log::peerValue(fn)));

    // The relay key was checked on arrival (tcpRelaySrRequestHandler).
    const QJsonValue senderSign = envelope.value("senderSign");
    const SpDto reply = VexoCore::DTO::makeShared(VexoCore::DTO{{"remoteSign", senderSign}});

    // The sender is alive; its streams stay while it keeps talking.
    m_activity.noteActivity(senderSign.toString());

    // The request runs as the user it names only when its sign and password
    // hash are those of an existing, unblocked user, as at a direct sign-in.
    // The relay is not this machine: the empty password is refused as it is
    // for a direct connection from another machine.
    const QVariant sign = request.value("sign").toVariant();
    const QString pwd = request.value("pwd").toString();
    // Guessing is slowed as for a direct sign-in, counted by relayed peer;
    // this thread serves every relayed peer, so an attempt that would have
    // to wait is not checked and is told to try again later. A relayed
    // session already signed in (its sign and right password from that
    // peer) is not slowed.
    const QString origin = QString("relay peer '%1'").arg(VexoCore::Log::peerValue(senderSign.toString()));
    VexoCore::SignInDelays& delays = VexoCore::SignInDelays::instance();
    const bool session = delays.signedIn(sign.toString(), origin, pwd);
    if (!session)
    {
        const auto admission =
            delays.admit(sign.toString(), origin, 0, false,
                         VexoCore::SignInDelays::devicePlace(
                             request.value(ServerController::SignInPlaces::TokenKey).toString()));
        for (const QString& line : admission.bursts)
            VexoCore::Log::warn(m_logName, QString("%1. %2").arg(VEXO_LOCATION, line));
        if (admission.refused)
        {
            ServerController::AuthBaseController auth(m_db.data());
            auth.setLogName(m_logName);
            auth.appendRequestParams(request);
            auth.setRelaySender(senderSign.toVariant());
            auth.sendTryLater(admission);
            throw std::runtime_error(QString("Sign-in of '%1' through %2 refused unchecked: too soon after "
                                             "attempts without a right password; told to try again later")
                                         .arg(VexoCore::Log::peerValue(sign.toString()), origin)
                                         .toStdString());
        }
    }
    auto model = VexoModel::ModelFactory::createInstance(ServerController::ControllerBase::getCnOwner());
    ServerController::OwnerBaseController owner(model, m_db.data());
    owner.setLogName(m_logName);
    model->setValue("sign", sign);
    model->setValue("pwd", pwd);
    const bool passed = owner.checkSignAndPwd();
    if (!passed || VexoTcpPeerConnectionBase::emptyPasswordRefused(pwd, false))
    {
        // The relay sign no longer counts as signed in.
        m_sessions.forget(senderSign.toString());
        delays.failed(sign.toString(), origin);
        delays.noteFailure(sign.toString(), origin);
        startDropSummary();
    }
    if (passed && VexoTcpPeerConnectionBase::emptyPasswordRefused(pwd, false))
    {
        emit keyIsNotMatchSignal(reply);
        throw std::runtime_error(
            QString("Sign-in of '%1' with the empty password refused: the request comes "
                    "through the relay, which is not this machine (setting '%2')")
                .arg(VexoCore::Log::peerValue(sign.toString()),
                     QString::fromLatin1(VexoTcpPeerConnectionBase::AllowEmptyPasswordKey))
                .toStdString());
    }
    if (!passed)
    {
        emit keyIsNotMatchSignal(reply);
        throw std::runtime_error(QString("Sign or password is not match! sign: '%1'")
                                     .arg(VexoCore::Log::peerValue(sign.toString()))
                                     .toStdString());
    }
    // A sign-in is given (or keeps) the token that makes its device known
    // anywhere; a session's later requests are given none.
    const QString token = session ? QString()
                                  : ServerController::SignInPlaces::succeeded(
                                        m_db.data(), m_logName, sign.toString(), origin, pwd,
                                        request.contains(ServerController::SignInPlaces::TokenKey),
                                        request.value(ServerController::SignInPlaces::TokenKey).toString());
    if (token.isEmpty())
        request.remove(ServerController::SignInPlaces::TokenKey);
    else
        request.insert(ServerController::SignInPlaces::TokenKey, token);
    // Its next requests wait in a queue of its own.
    m_sessions.signedIn(senderSign.toString(), sign.toString());
    // The peer acts for this user from now on: a view it asked for as
    // another user is no longer told to it.
    ServerController::LiveStreamRequesters::noteRelayUser(senderSign.toVariant(), sign.toString());

    auto controller = ServerController::ControllerFactory::createInstance(parts.at(0), request, m_db.data());
    ConnectionTableEntry entry;
    entry.sign = sign;
    entry.remoteSign = senderSign.toVariant();
    entry.time = QDateTime::currentDateTimeUtc();
    entry.relayed = true;
    ServerController::ControllerBase::spVexoGlobalTableConnections()->setConnection(entry);
    // The id is that of the row whose password was right. Removed since:
    // the removal may have forgotten the relayed road before it was set.
    if (ServerController::RemovedUsers::contains(model->idValue().toLongLong()))
    {
        ServerController::ControllerBase::spVexoGlobalTableConnections()->removeConnection(sign.toString());
        m_sessions.forget(senderSign.toString());
        emit keyIsNotMatchSignal(reply);
        throw std::runtime_error(QString("Request of '%1', a user removed meanwhile, refused")
                                     .arg(VexoCore::Log::peerValue(sign.toString()))
                                     .toStdString());
    }
    controller->setIdOwner(model->value("id"));
    controller->setSign(sign);
    controller->setRelaySender(senderSign.toVariant());
    if (!controller->execAction(parts.at(1)))
        throw std::runtime_error(QString("Can't find appropriate handler for command: %1")
                                     .arg(VexoCore::Log::peerValue(fn))
                                     .toStdString());
}

void HandleRecievedMessages::sessionEnded(const SpDto& message)
{
    // After the requests the client sent before, so that none of them
    // starts a stream that nobody would end.
    const QString sign = message->value("senderSign").toString();
    if (!queue(sign, message))
        releaseRelayPeer(sign);
    else
        postTurn();
}

void HandleRecievedMessages::releaseRelayPeer(const QString& sign)
{
    try
    {
        m_activity.forget(sign);
        m_sessions.forget(sign);
        if (sign.isEmpty() || m_db.isNull())
            return;
        const QString requester = ServerController::LiveStreamRequesters::relayPeer(sign);
        ServerController::UserController users(m_db.data());
        users.setLogName(m_logName);
        users.eraseRtpSenderConsumers(requester);
    }
    VEXO_CATCH_ALL(m_logName)
}

void HandleRecievedMessages::releaseAllRelayPeers()
{
    m_activity.clear();
    m_sessions.clear();
    for (const QString& sign : ServerController::LiveStreamRequesters::relayPeersWithStreams())
        releaseRelayPeer(sign);
}

void HandleRecievedMessages::releaseSilentRelayPeers()
{
    const QStringList silent = m_activity.takeSilent();
    for (const QString& sign : silent)
        m_sessions.forget(sign);
    const QStringList holding = ServerController::LiveStreamRequesters::relayPeersWithStreams();
    for (const QString& sign : holding)
        if (silent.contains(sign))
            releaseRelayPeer(sign);
}
} // namespace VexoServerMediaClientP2P
