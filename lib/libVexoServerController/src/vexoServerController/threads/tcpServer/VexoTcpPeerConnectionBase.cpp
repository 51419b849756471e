/*
 * Serves one client in a thread of its own, from the first byte to the end of the connection.
 * Bytes read from the socket gather in _readBuffer, are cut into frames, checked against the
 * limits, parsed and queued in m_pending, from which messages run one at a time: the sign-in
 * first, then requests handed to controllers. Answers from other threads are posted to this one
 * before they are written. m_readingPaused halts reading, cutting and dispatching in place, and
 * resumeReading later takes up the same order; m_ending marks a connection on its way out, which
 * handles nothing more.
 */
#include "vexoServerController/threads/tcpServer/VexoTcpPeerConnectionBase.h"

#include "vexoServerController/threads/tcpServer/RemovedUsers.h"
#include "vexoServerController/threads/tcpServer/VexoTcpServerBase.h"

#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/controller/baseControllers/AuthBaseController.h"
#include "vexoServerController/controller/baseControllers/OwnerBaseController.h"
#include "vexoServerController/controller/baseControllers/SignInPlaces.h"

#include "vexoModel/model/ModelFactory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QUuid>

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/Utils.h"
#include "vexoCore/serverNetwork/ConnectionCaps.h"
#include "vexoCore/serverNetwork/SignInDelays.h"
#include "vexoCore/serverNetwork/WireFrame.h"
#include "vexoCore/singleton/SpSingleton.h"

#include <QHostAddress>

using VexoCore::Log;
using VexoCore::WireFrame;

namespace
{
// Asked before the costlier log texts are put together, so that a switched-off info level saves
// the work and not only the line.
bool infoOn(const std::string& logName)
{
    return Log::enabled(logName, spdlog::level::info);
}
} // namespace

// The sum of what the connections last reported as waiting to be written. Each connection's thread
// adds its own changes through noteQueued, hence the atomic.
std::atomic<qint64> VexoTcpPeerConnectionBase::s_queuedTotal(0);

VexoTcpPeerConnectionBase::VexoTcpPeerConnectionBase()
{
    // Lets Qt carry these argument types by name, which queued calls and queued connections need.
    qRegisterMetaType<SpDto>("SpDto");
    qRegisterMetaType<QList<SpDto>>("QList<SpDto>");
    // Called in the emitting thread: the slot hands the message over to this
    // thread (postToOwnThread) unless it is this thread. Made at construction,
    // so a message sent before the thread runs waits in its queue.
    connect(this, QOverload<SpDto, bool>::of(&VexoTcpPeerConnectionBase::sendMessageSignal), this,
            QOverload<SpDto, bool>::of(&VexoTcpPeerConnectionBase::sendMessageSlot), Qt::DirectConnection);
    connect(this, QOverload<QList<SpDto>, bool>::of(&VexoTcpPeerConnectionBase::sendMessageSignal), this,
            QOverload<QList<SpDto>, bool>::of(&VexoTcpPeerConnectionBase::sendMessageSlot),
            Qt::DirectConnection);
}

VexoTcpPeerConnectionBase::~VexoTcpPeerConnectionBase()
{
    // First, because the thread's handlers use the timer, the database and the server that are let
    // go below.
    quitAndWait();
    _authTimer.reset();
    _db.reset();
    m_server.reset();
}

void VexoTcpPeerConnectionBase::setVexoTcpServerBase(VexoCore::SharedPointerEx<VexoTcpServerBase> server)
{
    // Held twice on purpose: with its full type for this class, and as the plain TcpServerBase for
    // the base class.
    m_server = server;
    setTcpServerBase(server.template staticCast<VexoCore::TcpServerBase>());
}

VexoCore::SharedPointerEx<VexoTcpServerBase> VexoTcpPeerConnectionBase::vexoTcpServerBase() const
{
    return m_server;
}

QVariant VexoTcpPeerConnectionBase::id() const
{
    // The mutex makes this readable from other threads while setIdentity writes. It is not
    // recursive, so nothing that already holds it may call id() or sign().
    std::lock_guard<std::mutex> lock(m_identityMutex);
    return m_id;
}

QVariant VexoTcpPeerConnectionBase::sign() const
{
    std::lock_guard<std::mutex> lock(m_identityMutex);
    return m_sign;
}

bool VexoTcpPeerConnectionBase::isAuthenticated() const
{
    // Being signed in means nothing more than having a sign, which setIdentity stores. This goes
    // through sign() and so takes the identity mutex.
    return !sign().toString().isEmpty();
}

// Turns the connection into a signed-in one: the sign-in deadline goes, the receive limit becomes
// the one for signed-in peers and the idle clock starts. The inner block frees the mutex before
// the timers and the limit are touched, so readers on other threads wait only for the two
// assignments.
void VexoTcpPeerConnectionBase::setIdentity(const QVariant& id, const QVariant& sign)
{
    {
        std::lock_guard<std::mutex> lock(m_identityMutex);
        m_id = id;
        m_sign = sign;
    }
    if (!_authTimer.isNull())
    {
        _authTimer->stop();
        _authTimer.reset();
    }
    setReceiveLimit(WireFrame::ReceiveLimitAfterAuth);
    if (!m_idleTimer.isNull())
        m_idleTimer->start(m_idleTimeoutMs);
}

void VexoTcpPeerConnectionBase::endConnection()
{
    // Set before quit(), which only asks the event loop to end: the code still on the stack runs
    // on, and the loops in dispatchPending and cutFrames stop because they find this flag.
    m_ending = true;
    quit();
}

void VexoTcpPeerConnectionBase::endConnectionAfter(int ms)
{
    // Messages stop being handled at once, while the event loop lives on for the given time, so an
    // answer already queued can still be written.
    m_ending = true;
    QTimer::singleShot(ms, this, [this] { quit(); });
}

void VexoTcpPeerConnectionBase::run()
{
    TcpPeerConnectionBase::run();
    _authTimer = VexoCore::SharedPointerEx<QTimer>(new QTimer());
    _authTimer->moveToThread(this);
    connect(_authTimer.data(), &QTimer::timeout, this, &VexoTcpPeerConnectionBase::onWaitAuthTimeout);
    // Starts the time allowed for signing in; setIdentity drops this timer, otherwise
    // onWaitAuthTimeout ends the connection.
    _authTimer->start(AuthTimeoutMs);

    m_writeQueueLimit = VexoCore::ServerLimits::writeQueueLimit();
    m_writeQueueTotalLimit = VexoCore::ServerLimits::writeQueueTotalLimit();
    // At most one day, 86,400,000 ms, however large the setting: 100,000,000 would become
    // 86,400,000.
    m_writeStallTimeoutMs = qMin(VexoCore::ServerLimits::writeStallTimeoutMs(), 24 * 3600 * 1000);
    m_frameBounds.maxMessages = VexoCore::ServerLimits::maxMessagesPerFrame();
    m_frameBounds.maxValues = VexoCore::ServerLimits::maxValuesPerFrame();
    m_frameBounds.maxDepth = VexoCore::ServerLimits::maxFrameDepth();
    m_idleTimeoutMs = VexoCore::ServerLimits::idleTimeoutMs();
    // Made here but not started; it first runs when setIdentity starts it, so before sign-in only
    // the sign-in deadline counts.
    m_idleTimer = VexoCore::SharedPointerEx<QTimer>(new QTimer());
    m_idleTimer->moveToThread(this);
    m_idleTimer->setSingleShot(true);
    // A coarse timer may end the connection up to 5% before the idle time.
    m_idleTimer->setTimerType(Qt::PreciseTimer);
    connect(m_idleTimer.data(), &QTimer::timeout, this, &VexoTcpPeerConnectionBase::onIdleTimeout);
    // Runs only while reading is paused for a full write queue: pauseReading starts it and
    // onBytesWritten stops it.
    m_writeStallTimer = VexoCore::SharedPointerEx<QTimer>(new QTimer());
    m_writeStallTimer->moveToThread(this);
    m_writeStallTimer->setSingleShot(true);
    connect(m_writeStallTimer.data(), &QTimer::timeout, this, &VexoTcpPeerConnectionBase::onWriteStalled);
    // Qt would otherwise keep reading the socket into memory while the
    // connection takes no requests; before sign-in it holds no more than
    // one frame may.
    socket()->setReadBufferSize(readChunkSize());
    // Each piece the socket gets rid of brings the byte counts up to date and may end a pause.
    connect(socket().data(), &QIODevice::bytesWritten, this, &VexoTcpPeerConnectionBase::onBytesWritten);
}

bool VexoTcpPeerConnectionBase::writeQueueFull() const
{
    const qint64 own = socket()->bytesToWrite();
    // The limit for all connections holds back only one that has bytes waiting itself. With own at
    // 0 the answer is false even when the total is too high: such a connection adds nothing to the
    // backlog, and no bytesWritten signal would come to wake it again.
    return own > m_writeQueueLimit || (own > 0 && s_queuedTotal.load() > m_writeQueueTotalLimit);
}

void VexoTcpPeerConnectionBase::noteQueued()
{
    const qint64 now = socket().isNull() ? 0 : socket()->bytesToWrite();
    // Only the change is added: with 1000 bytes reported before and 400 waiting now, the total
    // falls by 600. m_queuedReported has no lock, so this belongs to the connection's own thread.
    s_queuedTotal += now - m_queuedReported;
    m_queuedReported = now;
}

bool VexoTcpPeerConnectionBase::mayLog(const std::string& logName)
{
    if (isAuthenticated())
        return true;
    // The counter stops one past the limit. Were the limit 3, calls 1 to 3 would pass, the 4th
    // would write the closing line below and be refused, and the 5th would end here without a
    // word.
    if (m_logLinesBeforeSignIn > MaxLogLinesBeforeSignIn)
        return false;
    if (++m_logLinesBeforeSignIn <= MaxLogLinesBeforeSignIn)
        return true;
    peerLine(logName, spdlog::level::warn,
             QString("%1. Peer has written %2 log lines without signing in; its further lines are left out. "
                     "Connection key = '%3'")
                 .arg(VEXO_LOCATION)
                 .arg(MaxLogLinesBeforeSignIn)
                 .arg(connectionKey()));
    return false;
}

QString VexoTcpPeerConnectionBase::peerKey() const
{
    std::lock_guard<std::mutex> lock(m_identityMutex);
    // Worked out once and kept, so the key stays the same, and is still there for log lines when
    // the socket is gone. With no socket yet it stays empty and is tried again at the next call.
    if (m_peerKey.isEmpty() && !socket().isNull())
        m_peerKey = VexoCore::ConnectionCaps::addressKey(socket()->peerAddress());
    return m_peerKey;
}

void VexoTcpPeerConnectionBase::peerLine(const std::string& logName, spdlog::level::level_enum level,
                                         const QString& text, VexoCore::PeerLogBudget::Kind kind) const
{
    // Without a server there is no log budget to charge. The base version is named explicitly:
    // this class's own logPeerLine calls peerLine, and the two would call each other without end.
    if (m_server.isNull())
        TcpPeerConnectionBase::logPeerLine(logName, level, text);
    else if (isAuthenticated())
        // SEND and RECEIVE lines too: a small refused request's answer
        // costs the log far more than the request costs the peer.
        m_server->logSignedIn(logName, level, sign().toString(), text, kind,
                              id().toLongLong() == ServerController::ControllerBase::AdminOwnerId);
    else
        m_server->logBeforeSignIn(logName, level, peerKey(), text, kind);
}

void VexoTcpPeerConnectionBase::logPeerLine(const std::string& logName, spdlog::level::level_enum level,
                                            const QString& text) const
{
    // Lines that come this way count as chatter; those that tell how something ended pass
    // Kind::Outcome to peerLine themselves.
    peerLine(logName, level, text, VexoCore::PeerLogBudget::Kind::Chatter);
}

void VexoTcpPeerConnectionBase::pauseReading(const std::string& logName)
{
    // A second call changes nothing: the warning is written once for each pause, and the stall
    // timer is not started afresh, which would put off the end of a peer that does not read.
    if (m_readingPaused)
        return;
    m_readingPaused = true;
    Log::warn(logName,
              QString("%1. %2 bytes wait to be written to '%3' (%4 to all connections), above the limit of "
                      "%5 bytes (%6 for all); requests of this connection wait until they drain. Connection "
                      "key = '%7'")
                  .arg(VEXO_LOCATION)
                  .arg(socket()->bytesToWrite())
                  .arg(Log::peerValue(sign().toString()))
                  .arg(s_queuedTotal.load())
                  .arg(m_writeQueueLimit)
                  .arg(m_writeQueueTotalLimit)
                  .arg(connectionKey()));
    if (!m_writeStallTimer.isNull())
        m_writeStallTimer->start(m_writeStallTimeoutMs);
}

void VexoTcpPeerConnectionBase::onBytesWritten()
{
    noteQueued();
    const qint64 own = socket()->bytesToWrite();
    // Reading stops above the limit but resumes only at half of it, so a queue hovering near the
    // limit does not switch it on and off. With a limit of 1000 bytes it pauses at 1001 and
    // resumes at 500. The same half applies to the total, unless nothing of this connection waits.
    // A pause made for a delayed sign-in is left alone: onSignInDelayOver ends that one.
    if (!m_readingPaused || m_signInWaits || m_ending || own > m_writeQueueLimit / 2 ||
        (own > 0 && s_queuedTotal.load() > m_writeQueueTotalLimit / 2))
        return;
    m_readingPaused = false;
    if (!m_writeStallTimer.isNull())
        m_writeStallTimer->stop();
    resumeReading(safeLogName());
}

void VexoTcpPeerConnectionBase::resumeReading(const std::string& logName)
{
    try
    {
        // Goes from the oldest to the newest: parsed messages, then frames in _readBuffer, and
        // last what is still in the socket, so requests run in the order they were sent. The last
        // step is queued by hand, since Qt does not announce again bytes it has already announced.
        if (!dispatchPending(logName) || !cutFrames(logName))
            return;
        // What waited in the socket meanwhile.
        if (socket()->bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, "onReadReady", Qt::QueuedConnection);
    }
    VEXO_CATCH_ALL(logName)
}

void VexoTcpPeerConnectionBase::onWriteStalled()
{
    // The queue may have drained, or the connection begun to end, just as the timer fired.
    if (!m_readingPaused || m_ending)
        return;
    Log::warn(safeLogName(),
              QString("%1. %2 bytes still wait to be written to '%3' after %4 ms above the limit; ending the "
                      "connection. Connection key = '%5'")
                  .arg(VEXO_LOCATION)
                  .arg(socket()->bytesToWrite())
                  .arg(sign().toString())
                  .arg(m_writeStallTimeoutMs)
                  .arg(connectionKey()));
    m_pending.clear();
    _readBuffer.clear();
    // Drops what waits to be written at once instead of waiting for a peer that does not read.
    socket()->abort();
    // abort() has emptied the write buffer, so this takes the connection's bytes out of the shared
    // total at once, and others held back by the total can go on.
    noteQueued();
    endConnection();
}

void VexoTcpPeerConnectionBase::onWaitAuthTimeout()
{
    // The client's own time only: admitSignIn stops the timer while the server makes a sign-in
    // wait, and onSignInDelayOver starts it afresh.
    peerLine(managerLogName(), spdlog::level::warn,
             QString("%1. Time for auth is expired. sign: '%2' ")
                 .arg(VEXO_LOCATION, Log::peerValue(sign().toString())),
             VexoCore::PeerLogBudget::Kind::Outcome);
    endConnection();
}

void VexoTcpPeerConnectionBase::giveWay()
{
    // The sign-in may have been completed before the call was handled; a signed-in connection
    // keeps its place.
    if (isAuthenticated())
        return;
    if (m_ending)
    {
        // In its pause after a refused sign-in: it ends now.
        socket()->abort();
        quit();
        return;
    }
    const std::string logName = safeLogName();
    if (mayLog(logName))
        peerLine(logName, spdlog::level::warn,
                 QString("%1. Connection not signed in ended: %2. Connection key = '%3'")
                     .arg(VEXO_LOCATION,
                          VexoCore::ConnectionCaps::describe(VexoCore::ConnectionCaps::Refusal::GaveWay),
                          connectionKey()),
                 VexoCore::PeerLogBudget::Kind::Outcome);
    // Clears what was parsed and what was only received, so no request of this peer runs after the
    // decision to end it.
    m_pending.clear();
    _readBuffer.clear();
    socket()->abort();
    noteQueued();
    endConnection();
}

void VexoTcpPeerConnectionBase::endForRemovedUser()
{
    // The handler clears m_pending and _readBuffer, which have no lock and belong to the
    // connection's thread, so the caller's thread only posts the call.
    postToOwnThread([this] { onUserRemoved(); });
}

void VexoTcpPeerConnectionBase::onUserRemoved()
{
    // The removal can reach a connection twice, by the posted call and by the check in
    // parseCommand or authenticate; the later one finds it ending and writes no second line.
    if (m_ending)
        return;
    Log::warn(safeLogName(), QString("%1. The user '%2' (id %3) was removed; its connection ends. Connection "
                                     "key = '%4'")
                                 .arg(VEXO_LOCATION, sign().toString(), id().toString(), connectionKey()));
    m_pending.clear();
    _readBuffer.clear();
    endConnection();
}

void VexoTcpPeerConnectionBase::onIdleTimeout()
{
    // handleFrame starts the timer afresh at each complete frame, so a peer that sends only pieces
    // of a frame still counts as idle.
    if (m_ending || !isAuthenticated())
        return;
    Log::warn(safeLogName(), QString("%1. The connection of '%2' sent nothing for %3 ms (setting "
                                     "'server/idleTimeoutMinutes'); ending it. Connection key = '%4'")
                                 .arg(VEXO_LOCATION, sign().toString())
                                 .arg(m_idleTimeoutMs)
                                 .arg(connectionKey()));
    m_pending.clear();
    _readBuffer.clear();
    socket()->abort();
    noteQueued();
    endConnection();
}

void VexoTcpPeerConnectionBase::onSocketDisconnected()
{
    TcpPeerConnectionBase::onSocketDisconnected();
}

void VexoTcpPeerConnectionBase::onFinished()
{
    TcpPeerConnectionBase::onFinished();
    if (!_authTimer.isNull())
        _authTimer->stop();
    if (!m_writeStallTimer.isNull())
        m_writeStallTimer->stop();
    m_pending.clear();
    if (!m_idleTimer.isNull())
        m_idleTimer->stop();
    // What was not written is no longer held for this peer.
    s_queuedTotal -= m_queuedReported;
    // Back to zero together with the total, so that a further call takes nothing off a second
    // time.
    m_queuedReported = 0;
}

// Does nothing in this class; authenticate ends the connection after the call in any case.
void VexoTcpPeerConnectionBase::signup(const VexoCore::DTO&) {}

// ---- sign-in and dispatch ----------------------------------------------------

QString VexoTcpPeerConnectionBase::dataFolder() const
{
    // The server may name the data folder (tests run beside a temporary one).
    const QVariant folder = m_server->paramsValue(QStringLiteral("dataFolder"));
    // An invalid value means the parameter was not set; only then is the folder found from the
    // program's place.
    if (folder.isValid())
        return folder.toString();
    // Relative to the program's folder: a program in /opt/app/bin gets /opt/app/var/lib/vexoDMS.
    return QCoreApplication::applicationDirPath() + "/../var/lib/vexoDMS";
}

void VexoTcpPeerConnectionBase::initDB(const QString& text)
{
    // The time, the connection key and the class tag tell apart connections opened for the same
    // sign. The last three parts are filled in by one call, so a sign that holds "%3" is kept as
    // it is and not taken for a marker.
    const QString name =
        QString("%1_%2_%3_%4").arg(QDateTime::currentMSecsSinceEpoch()).arg(text, connectionKey(), _classTag);
    auto db = VexoCore::DBSimple::initSpDB(name, dataFolder(), false);
    _db = db;
}

void VexoTcpPeerConnectionBase::parseCommand(const VexoCore::DTO& dto)
{
    const std::string logName = managerLogName();
    // The registry gives the shared pointer to this very connection, which the controllers need as
    // their requester. A connection not found there has its message dropped.
    auto found = m_server->baseConnection(connectionKey());
    auto self = found.template staticCast<VexoTcpPeerConnectionBase>();
    if (self.isNull())
    {
        Log::warn(logName, QString("%1. Failed to obtain 'vexoTcpPeerConnectionBase'. ConnectionKey '%2'")
                               .arg(VEXO_LOCATION, connectionKey()));
        return;
    }
    // With the socket gone there is nobody to answer, so the request is not run.
    if (socket()->state() != QAbstractSocket::ConnectedState)
    {
        Log::error(logName, QString("%1. State of the socket '%2' isn't connected.")
                                .arg(VEXO_LOCATION, self->sign().toString()));
        endConnection();
        return;
    }
    if (self->isAuthenticated())
    {
        // A request sent before the removal reached the connection runs
        // no more.
        if (ServerController::RemovedUsers::contains(id().toLongLong()))
            onUserRemoved();
        else
            onMessageReceived(dto, self);
    }
    else
        initNewConnection(dto, self);
}

void VexoTcpPeerConnectionBase::initNewConnection(
    const VexoCore::DTO& dto, const VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>& self)
{
    try
    {
        // A standard exception from any step of the sign-in ends in the catch below, which answers
        // the client. Being refused by a rule is no exception: authenticate deals with that
        // itself.
        authenticate(dto, self);
    }
    catch (const std::exception& e)
    {
        // The database failed the sign-in (unreachable, refusing): the
        // client is told so instead of being left without an answer.
        const std::string logName = managerLogName();
        if (mayLog(logName))
            peerLine(logName, spdlog::level::warn,
                     QString("%1. Sign-in of '%2' failed, the database did not serve it: %3. "
                             "Connection key = '%4'")
                         .arg(VEXO_LOCATION, Log::peerValue(dto.value("sign").toString()),
                              QString::fromUtf8(e.what()), connectionKey()),
                     VexoCore::PeerLogBudget::Kind::Outcome);
        const SpDto answer = VexoCore::DTO::makeShared(
            VexoCore::DTO{{"FN", "auth_saAuth"},
                          {"RES", false},
                          {"ERRCODE", 1},
                          {"exception_description",
                           "The server cannot reach its database now: the sign-in is not possible, try "
                           "again later"}});
        // Gives up the connection's place before the pause, so that it does not stand in the way
        // of others while its answer goes out.
        m_server->caps().refused(this);
        sendMessageSlot(answer, true);
        endConnectionAfter(RefusePauseMs);
    }
}

// Handles the first message of a connection, in a fixed order: name the database connection, find
// the sign, ask for admission, check the password, ask the caps, and only then set the identity.
// It may run twice for one message: when admission orders a wait, the message goes back to the
// queue and starts again from the top, opening the database connection anew.
void VexoTcpPeerConnectionBase::authenticate(const VexoCore::DTO& dto,
                                             const VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>& self)
{
    const std::string logName = managerLogName();
    const bool hasSign = dto.contains("sign");
    const bool hasSid = dto.contains("SID");
    const QVariant signValue = dto.value("sign").toVariant();
    const QString signText = signValue.toString();
    // A sign of any length names the database connection only by its start.
    initDB(signText.isEmpty() ? QUuid::createUuid().toString() : signText.left(64));

    if (dto.value("FN").toString() == QLatin1String("auth_trSignup"))
    {
        signup(dto);
        // Holds up this connection's thread only; the others go on.
        QThread::msleep(RefusePauseMs);
        endConnection();
        return;
    }
    // Both fields must be there, though either may be empty. Without them the connection ends with
    // no answer.
    if (!hasSign || !hasSid)
    {
        // The message may hold secrets: it is logged masked.
        if (mayLog(logName))
            peerLine(logName, spdlog::level::err,
                     QString("Incoming message doesn't contains 'sign' or 'SID'. message = '%1' ")
                         .arg(WireFrame::logText(QList<VexoCore::DTO>{dto}, -1,
                                                 WireFrame::LogTextLimitBeforeSignIn)),
                     VexoCore::PeerLogBudget::Kind::Outcome);
        endConnection();
        return;
    }
    // A sign-in for a sign the server knows holds its place from now on; one
    // for an unknown sign can never be taken, and may still give way. The
    // sign's row read here gives the user's id after a right password.
    auto model = VexoModel::ModelFactory::createInstance(ServerController::ControllerBase::getCnOwner());
    ServerController::OwnerBaseController owner(model, _db.data());
    owner.setLogName(logName);
    model->setValue("sign", signValue);
    const bool knownSign = owner.dao()->getByUnique("sign");
    // An unknown sign gives up its place but goes on through admission and the password check, so
    // a failed check ends in the same refusal as a wrong password for a known sign.
    if (!knownSign)
        m_server->caps().refused(this);
    else if (!m_server->caps().signingIn(this))
    {
        // It gave way to a newer connection before its sign-in arrived.
        giveWay();
        return;
    }
    // False both for an attempt turned away and for one that must wait; admitSignIn has then
    // already arranged what happens next.
    if (!admitSignIn(dto, signText, self, logName))
        return;

    model->setValue("pwd", dto.value("SID").toString());
    bool passed = owner.checkSignAndPwd();
    if (passed && emptyPasswordRefused(dto.value("SID").toString(), isThisMachine(socket()->peerAddress())))
    {
        if (mayLog(logName))
            peerLine(logName, spdlog::level::warn,
                     QString("%1. Sign-in of '%2' with the empty password refused: the connection comes "
                             "from '%3', which is not this machine (setting '%4'). Connection key = '%5'")
                         .arg(VEXO_LOCATION, Log::peerValue(signText), socket()->peerAddress().toString(),
                              QString::fromLatin1(AllowEmptyPasswordKey), connectionKey()),
                     VexoCore::PeerLogBudget::Kind::Outcome);
        // From here on it is treated like a wrong password: noted as a failure and answered with
        // the same refusal.
        passed = false;
    }
    if (passed)
    {
        // The place is remembered for the sign, and the client is given
        // (or keeps) the token that makes it a known device anywhere.
        const QString token = ServerController::SignInPlaces::succeeded(
            _db.data(), logName, signText, VexoCore::SignInDelays::originOf(socket()->peerAddress()),
            QString(), dto.contains(ServerController::SignInPlaces::TokenKey),
            dto.value(ServerController::SignInPlaces::TokenKey).toString());
        if (!knownSign)
            return;
        // Asked before the identity is set, so a connection turned away here never counts as
        // signed in and never enters the registry of users' connections.
        const auto refusal = m_server->caps().signIn(this, signText);
        if (refusal != VexoCore::ConnectionCaps::Refusal::None)
        {
            const QString address = peerKey();
            if (m_server->caps().mayLogRefusal(address))
                peerLine(logName, spdlog::level::warn,
                         QString("%1. Sign-in of '%2' from '%3' closed at once: %4. Further refusals "
                                 "of this address are logged at most once a minute")
                             .arg(VEXO_LOCATION, Log::peerValue(signText), address,
                                  VexoCore::ConnectionCaps::describe(refusal)),
                         VexoCore::PeerLogBudget::Kind::Outcome);
            socket()->abort();
            endConnection();
            return;
        }
        // The id of the row whose password was right.
        setIdentity(model->idValue(), signValue);
        // Registered first and checked for removal second. The other way round, a removal falling
        // between the two steps would be missed by both: the check would come too early, and the
        // sweep would not find the connection yet.
        m_server->addVexoConnection(self);
        // Removed since its row was read: the removal's sweep of the
        // registry may have come before the connection was in it.
        if (ServerController::RemovedUsers::contains(model->idValue().toLongLong()))
        {
            m_server->removeVexoConnection(signValue, this);
            onUserRemoved();
            return;
        }
        // The sign-in message now runs as an ordinary request under the new identity, and its
        // controller answers the client. The copy carries the token that SignInPlaces returned, or
        // none at all; the one the client sent is not passed on unchecked.
        VexoCore::DTO signIn = dto;
        if (token.isEmpty())
            signIn.remove(ServerController::SignInPlaces::TokenKey);
        else
            signIn.insert(ServerController::SignInPlaces::TokenKey, token);
        onMessageReceived(signIn, self);
        return;
    }

    // Said in the minute's summary of failures too, whatever the log budget left.
    VexoCore::SignInDelays::instance().noteFailure(signText,
                                                   VexoCore::SignInDelays::originOf(socket()->peerAddress()));
    // Only the sign's first characters and the key: the message holds the password hash.
    if (mayLog(logName))
        peerLine(logName, spdlog::level::warn,
                 QString("%1. Failed to checkSignAndPass(). sign: '%2', connection key: '%3' ")
                     .arg(VEXO_LOCATION, Log::peerValue(signText), connectionKey()),
                 VexoCore::PeerLogBudget::Kind::Outcome);
    refuseSignIn(self, logName);
}

bool VexoTcpPeerConnectionBase::admitSignIn(const VexoCore::DTO& dto, const QString& signText,
                                            const VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>& self,
                                            const std::string& logName)
{
    // A pass good for one use, left by the first run when it ordered a wait. Without it the
    // message would ask for admission again on its return and could be made to wait over and over.
    if (m_signInAdmitted)
    {
        m_signInAdmitted = false;
        return true;
    }
    const auto admission = VexoCore::SignInDelays::instance().admit(
        signText, VexoCore::SignInDelays::originOf(socket()->peerAddress()), MaxSignInWaitMs,
        isThisMachine(socket()->peerAddress()),
        VexoCore::SignInDelays::devicePlace(dto.value(ServerController::SignInPlaces::TokenKey).toString()));
    for (const QString& line : admission.bursts)
        if (mayLog(logName))
            peerLine(logName, spdlog::level::warn, QString("%1. %2").arg(VEXO_LOCATION, line),
                     VexoCore::PeerLogBudget::Kind::Outcome);
    if (admission.refused)
    {
        // Not checked, so never answered as a wrong password: the client is
        // told to try again later.
        if (mayLog(logName))
            peerLine(
                logName, spdlog::level::warn,
                QString("%1. Sign-in of '%2' from '%3' not checked %5; told to try again later, in %4 ms. "
                        "Connection key = '%6'")
                    .arg(VEXO_LOCATION, Log::peerValue(signText), peerKey())
                    .arg(admission.waitMs)
                    .arg(!admission.signGuessed
                             ? QStringLiteral("after attempts without a right password from there")
                             : QStringLiteral("for its turn among the places the sign was never "
                                              "signed in from"))
                    .arg(connectionKey()),
                VexoCore::PeerLogBudget::Kind::Outcome);
        // A controller made only to send the answer: it gets the request's fields and the
        // requester, but no action is run and the password is not looked at.
        ServerController::AuthBaseController auth(_db.data());
        auth.setLogName(logName);
        auth.appendRequestParams(dto);
        auth.setRequester(self);
        m_server->caps().refused(this);
        auth.sendTryLater(admission);
        endConnection();
        return false;
    }
    // No wait ordered: the password is checked straight away, in the same run.
    if (admission.waitMs <= 0)
        return true;
    // Nothing of this peer is read or handled meanwhile, and no thread sleeps.
    m_pending.push_front(dto);
    // Three flags with three tasks: m_signInAdmitted lets the message through on its second run,
    // m_signInWaits keeps dispatchPending from taking it up again at once from the front of the
    // queue, and m_readingPaused stops the reading and cutting of whatever follows it.
    m_signInAdmitted = true;
    m_signInWaits = true;
    m_readingPaused = true;
    // The wait is the server's doing, so it does not use up the client's time for signing in.
    if (!_authTimer.isNull())
        _authTimer->stop();
    QTimer::singleShot(int(admission.waitMs), Qt::PreciseTimer, this,
                       &VexoTcpPeerConnectionBase::onSignInDelayOver);
    return false;
}

void VexoTcpPeerConnectionBase::onSignInDelayOver()
{
    m_signInWaits = false;
    m_readingPaused = false;
    // The connection may have given way or been ended during the wait; the message left in the
    // queue is then not run.
    if (m_ending)
        return;
    if (!_authTimer.isNull())
        _authTimer->start(AuthTimeoutMs);
    // The sign-in is still at the front of m_pending, so it is the first thing dispatched, ahead
    // of frames received since.
    resumeReading(managerLogName());
}

void VexoTcpPeerConnectionBase::refuseSignIn(const VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>& self,
                                             const std::string& logName)
{
    // Ending: it holds no place against a client that may sign in.
    m_server->caps().refused(this);
    ServerController::AuthBaseController auth(_db.data());
    auth.setLogName(logName);
    auth.setRequestParamsValue("code", 10);
    // Sent before the pause begins. After it m_ending is set, so a further attempt on the same
    // connection is not handled, and the client must connect anew.
    auth.sendSaFailed(self);
    endConnectionAfter(RefusePauseMs);
}

bool VexoTcpPeerConnectionBase::isThisMachine(const QHostAddress& peer)
{
    // A text that is no address gives a null QHostAddress, which is not loopback, so in doubt the
    // peer counts as another machine.
    return QHostAddress(VexoCore::ConnectionCaps::addressText(peer)).isLoopback();
}

bool VexoTcpPeerConnectionBase::emptyPasswordRefused(const QString& sid, bool fromThisMachine)
{
    // The client sends a hash and never the password itself, so the empty password is recognised
    // by comparing hashes.
    if (fromThisMachine || sid != VexoCore::Utils::getPwdHash(QString()))
        return false;
    const auto& settings = SpSingleton<VexoCore::SettingsSimple>::handle();
    // Refuses unless the setting says otherwise: missing settings, a missing key and the value
    // false all give true here.
    return settings.isNull() || !settings->value(QString::fromLatin1(AllowEmptyPasswordKey), false).toBool();
}

void VexoTcpPeerConnectionBase::onMessageReceived(
    const VexoCore::DTO& dto, const VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>& self)
{
    std::string logName = safeLogName();
    try
    {
        const QString fn = dto.value("FN").toString();
        // "auth_saAuth" gives the controller "auth" and the action "saAuth". Empty parts are
        // skipped, so "auth__saAuth" reads the same, while "auth" alone or "a_b_c" has the wrong
        // number of parts and throws.
        const QStringList parts = fn.split(QLatin1Char('_'), Qt::SkipEmptyParts);
        if (parts.size() != 2)
            throw std::runtime_error(QString("%1 error command format command: '%2'")
                                         .arg(VEXO_LOCATION, Log::peerValue(fn))
                                         .toStdString());
        ++_amountReceivedMessages;
        auto controller = ServerController::ControllerFactory::createInstance(parts.at(0), dto, _db.data());
        controller->setLogName(logName);
        // Id and sign are taken from the connection's identity and not from the message, so what a
        // client writes into its request does not change who it runs as.
        controller->setIdOwner(id());
        controller->setSign(sign());
        controller->setRequester(self);
        // False means the controller has no such action. The exception only leads to a log line
        // below; no answer is sent from here, and the connection stays.
        if (!controller->execAction(parts.at(1)))
            throw std::runtime_error(QString("Can't find appropriate handler for command: %1")
                                         .arg(Log::peerValue(fn))
                                         .toStdString());
    }
    catch (const std::exception& e)
    {
        // Caused by the user's message: within the user's log budget.
        peerLine(
            logName, spdlog::level::err,
            QString("%1 exception, , description: '%2'.").arg(VEXO_LOCATION, QString::fromUtf8(e.what())),
            VexoCore::PeerLogBudget::Kind::Outcome);
    }
    catch (...)
    {
        Log::undefinedException(VEXO_LOCATION);
    }
}

QString VexoTcpPeerConnectionBase::peerText() const
{
    auto sock = socket();
    return QString("IP='%1' PORT='%2'").arg(sock->peerAddress().toString()).arg(sock->peerPort());
}

// ---- writing ---------------------------------------------------------------

void VexoTcpPeerConnectionBase::sendMessageBase(const QByteArray& text, bool block4write) const
{
    QList<VexoCore::DTO> messages;
    // The ready text is parsed back only to be shown masked in the log; with info off the list
    // stays empty and the work is saved.
    if (infoOn(safeLogName()))
    {
        QJsonObject object;
        QString error;
        if (WireFrame::parseMessages(text, messages, object, error) != WireFrame::Parsed::Array)
            messages = QList<VexoCore::DTO>{VexoCore::DTO(object)};
    }
    sendFrame(text, messages, block4write);
}

void VexoTcpPeerConnectionBase::sendMessageSlot(SpDto dto, bool block4write)
{
    if (!dto)
        return;
    // The socket is used from the connection's own thread, so a call from another one posts itself
    // there and returns. The lambda holds the shared pointer, which keeps the message alive until
    // it is sent.
    if (mustHandOver())
    {
        postToOwnThread([this, dto, block4write] { sendMessageSlot(dto, block4write); });
        return;
    }
    const QByteArray text = WireFrame::arrayText(*dto);
    sendFrame(text, infoOn(safeLogName()) ? QList<VexoCore::DTO>{*dto} : QList<VexoCore::DTO>(), block4write);
}

void VexoTcpPeerConnectionBase::sendMessageSlot(QList<SpDto> lstDto, bool block4write)
{
    if (lstDto.isEmpty())
        return;
    if (mustHandOver())
    {
        postToOwnThread([this, lstDto, block4write] { sendMessageSlot(lstDto, block4write); });
        return;
    }
    const QByteArray text = WireFrame::arrayText(lstDto);
    QList<VexoCore::DTO> messages;
    // One log entry for each element of the list, with an empty message standing in for a null
    // pointer.
    if (infoOn(safeLogName()))
        for (const SpDto& dto : lstDto)
            messages.append(dto ? *dto : VexoCore::DTO());
    sendFrame(text, messages, block4write);
}

void VexoTcpPeerConnectionBase::sendFrame(const QByteArray& text, const QList<VexoCore::DTO>& messages,
                                          bool block4write) const
{
    const std::string logName = managerLogName();
    const QByteArray frame = WireFrame::encode(text, m_compress);
    const qint64 written = write2socket(frame, block4write);
    // On another thread the count is left alone, because m_queuedReported and the socket belong to
    // the connection's thread. The cast is needed since sending is const while the count is not.
    if (isOwnThread())
        const_cast<VexoTcpPeerConnectionBase*>(this)->noteQueued();
    const bool signedIn = isAuthenticated();
    const int shown = signedIn ? WireFrame::LogTextLimit : WireFrame::LogTextLimitBeforeSignIn;
    // A failed write is not counted as a transmitted message, and is only noted at info level.
    if (written == -1)
    {
        if (infoOn(logName))
            peerLine(logName, spdlog::level::info,
                     QString("Error Send mes. to '%1' message: '%2'")
                         .arg(sign().toString(), WireFrame::sentLogText(messages, text.size(), shown)));
        return;
    }
    const quint64 count = ++_amountTransmittedMessages;
    if (!infoOn(logName))
        return;
    auto sock = socket();
    // One multi-argument call: a message holding "%4" is never taken for a marker.
    peerLine(logName, spdlog::level::info,
             QString("SEND '%1' to '%2' (IP='%5', port='%6'):\n'%3'. SZ:'%4'..\nSize compressed:%7 "
                     "decompressed:%8")
                 .arg(QString::number(count), sign().toString(),
                      WireFrame::sentLogText(messages, text.size(), shown), QString::number(written),
                      sock->peerAddress().toString(), QString::number(sock->peerPort()),
                      QString::number(frame.size()), QString::number(text.size())));
    // The whole text is written only at debug level and only for signed-in peers; secrets are
    // masked here as well.
    if (signedIn && Log::enabled(logName, spdlog::level::debug))
        Log::debug(logName,
                   QString("SEND '%1' whole text: '%2'").arg(count).arg(WireFrame::maskedText(messages)));
}

// ---- reading ---------------------------------------------------------------

void VexoTcpPeerConnectionBase::onReadReady()
{
    TcpPeerConnectionBase::onReadReady();
    std::string logName = safeLogName();
    try
    {
        auto sock = socket();
        if (m_ending)
        {
            sock->readAll(); // a dropped peer's bytes are discarded
            return;
        }
        logName = managerLogName();
        // Before sign-in nothing larger than the limit is read at once, nor
        // buffered by the socket.
        const int chunkSize = readChunkSize();
        // The limit grows at sign-in, so the socket's own buffer, set in run() to the smaller
        // size, is brought into line at the next read.
        if (sock->readBufferSize() != chunkSize)
            sock->setReadBufferSize(chunkSize);
        // The pause is looked at in each round, because handling a frame may have set it; the rest
        // then stays in the socket until resumeReading.
        while (!m_readingPaused && sock->bytesAvailable() > 0)
        {
            // Never more than the limit and a frame end buffered without a
            // complete frame: a peer past it is dropped with no more read.
            const int room = receiveLimit() + WireFrame::terminator().size() + 1 - _readBuffer.pending();
            // If the limit were 100, the terminator 2 bytes and 60 bytes pending, room would be
            // 100 + 2 + 1 - 60 = 43, so the buffer could reach 103 at most: enough for the largest
            // frame with its end, and one byte to show that it is too long. The lower bound of 1
            // keeps the size positive.
            const QByteArray chunk = sock->read(std::max(1, std::min(chunkSize, room)));
            // Bytes were announced but none came; going round again could loop without end.
            if (chunk.isEmpty())
                break;
            _readBuffer.append(chunk);
            // False means ended or paused. After a pause the bytes left in _readBuffer are still
            // held, so they are counted before leaving.
            if (!cutFrames(logName))
            {
                if (!m_ending)
                    countHeld(logName);
                return;
            }
            if (_readBuffer.pending() > receiveLimit())
            {
                if (mayLog(logName))
                    peerLine(logName, spdlog::level::warn,
                             QString("%1. Receive buffer of %2 bytes without a complete message is above the "
                                     "limit of %3 bytes; dropping the peer. Connection key = '%4'")
                                 .arg(VEXO_LOCATION)
                                 .arg(_readBuffer.pending())
                                 .arg(receiveLimit())
                                 .arg(connectionKey()),
                             VexoCore::PeerLogBudget::Kind::Outcome);
                _readBuffer.clear();
                // Reports that nothing is held any more, so the cleared bytes stop counting
                // against the user and the server.
                m_server->caps().hold(this, 0);
                endConnection();
                return;
            }
            // What this connection holds of unfinished frames counts for its
            // user and for the server.
            if (!countHeld(logName))
                return;
        }
    }
    VEXO_CATCH_ALL(logName)
}

int VexoTcpPeerConnectionBase::readChunkSize() const
{
    // The usual chunk, or less when the limit is small: with a limit of 1000 and a terminator of 2
    // bytes it is 1003, if ReadChunkSize is larger than that.
    return std::min(ReadChunkSize, receiveLimit() + WireFrame::terminator().size() + 1);
}

// Tells the caps how much this connection holds now, unfinished bytes and the frame being handled
// together. Call it after each change of either. False means that the connection has been ended
// and its buffers cleared, so the caller must stop at once.
bool VexoTcpPeerConnectionBase::countHeld(const std::string& logName, bool mayGoPast)
{
    const qint64 unfinished = _readBuffer.pending();
    const bool administrator =
        isAuthenticated() && id().toLongLong() == ServerController::ControllerBase::AdminOwnerId;
    const auto held = m_server->caps().hold(this, unfinished + m_handledBytes, administrator);
    // With mayGoPast the amount is still reported, but being over a cap does not end the
    // connection.
    if (held == VexoCore::ConnectionCaps::Held::Within || mayGoPast)
        return true;
    if (mayLog(logName))
        peerLine(logName, spdlog::level::warn,
                 QString("%1. Connection of '%2' holds %3 bytes of an unfinished message and %4 of one being "
                         "handled, and %5; dropping it. Connection key = '%6'")
                     .arg(VEXO_LOCATION, Log::peerValue(sign().toString()))
                     .arg(unfinished)
                     .arg(m_handledBytes)
                     .arg(VexoCore::ConnectionCaps::describe(held), connectionKey()),
                 VexoCore::PeerLogBudget::Kind::Outcome);
    _readBuffer.clear();
    m_pending.clear();
    m_handledBytes = 0;
    m_server->caps().hold(this, 0);
    socket()->abort();
    endConnection();
    return false;
}

// Takes complete frames out of _readBuffer one by one. True means that no complete frame is left
// and more may be read; false means that the connection is ending or paused. In a pause the
// remaining frames stay in the buffer for resumeReading, while an ending connection loses them.
bool VexoTcpPeerConnectionBase::cutFrames(const std::string& logName)
{
    QByteArray payload;
    for (;;)
    {
        // Both flags are tested before each frame, as the one handled last may have set either.
        if (m_ending)
        {
            _readBuffer.clear();
            return false;
        }
        if (m_readingPaused)
            return false;
        const auto next = _readBuffer.next(payload);
        if (next == VexoCore::FrameReader::Next::None)
            return true;
        if (next == VexoCore::FrameReader::Next::EmptyFrame)
        {
            if (mayLog(logName))
                peerLine(logName, spdlog::level::warn,
                         QString("%1. Empty frame dropped. Connection key = '%2'")
                             .arg(VEXO_LOCATION, connectionKey()));
            continue;
        }
        // False comes only from a connection that is ending; a pause is reported as true, or the
        // frames behind this one would be thrown away here.
        if (!handleFrame(payload, logName))
        {
            _readBuffer.clear();
            return false;
        }
    }
}

bool VexoTcpPeerConnectionBase::handleFrame(QByteArray& payload, const std::string& logName)
{
    const quint64 count = ++_amountReceivedMessages;
    // A complete frame: the signed-in peer is not idle.
    if (!m_idleTimer.isNull() && m_idleTimer->isActive())
        m_idleTimer->start(m_idleTimeoutMs);
    const int limit = receiveLimit();
    // Compares the length the peer declares before anything is inflated, so a small payload that
    // would grow past the limit costs no memory.
    if (m_compress && WireFrame::declaredLength(payload) > limit)
    {
        if (mayLog(logName))
            peerLine(logName, spdlog::level::warn,
                     QString("%1. Incoming message declares %2 bytes, above the limit of %3 bytes; dropping "
                             "the peer. Connection key = '%4'")
                         .arg(VEXO_LOCATION)
                         .arg(WireFrame::declaredLength(payload))
                         .arg(limit)
                         .arg(connectionKey()),
                     VexoCore::PeerLogBudget::Kind::Outcome);
        endConnection();
        return false;
    }

    // Its text and what that is parsed into count, before anything is
    // inflated, until its messages have run.
    const qint64 payloadSize = payload.size();
    m_handledBytes = VexoCore::ConnectionCaps::handledBytes(
        m_compress ? WireFrame::declaredLength(payload) : payload.size(), 0);
    // A frame of at most AlwaysHandledBytes is handled even when a cap is exceeded, so small
    // requests still get through while larger frames use the caps up.
    if (!countHeld(logName, m_handledBytes <= AlwaysHandledBytes))
        return false;
    QByteArray text;
    QString error;
    auto verdict = VexoCore::JsonShape::Verdict::Within;
    qint64 values = 0;
    if (!WireFrame::decodePayload(payload, m_compress, limit, text, error, m_frameBounds, &verdict, &values))
        text.clear(); // an undecodable payload reads as an empty text, which fails to parse
    // Lets go of the received bytes as soon as the text exists, so both are not kept through the
    // parsing.
    payload = QByteArray();
    if (verdict != VexoCore::JsonShape::Verdict::Within)
    {
        // Refused before its messages are built; the connection stays.
        m_handledBytes = 0;
        countHeld(logName);
        if (mayLog(logName))
            peerLine(logName, spdlog::level::warn, frameRefusedText(verdict),
                     VexoCore::PeerLogBudget::Kind::Outcome);
        // Only this frame is lost; those behind it are still cut and handled.
        return true;
    }
    // Now that its values are known.
    m_handledBytes = VexoCore::ConnectionCaps::handledBytes(text.size(), values);
    // Counted a second time because the first figure was reckoned with no values. A frame of many
    // small values may pass the first test and fail this one.
    if (!countHeld(logName, m_handledBytes <= AlwaysHandledBytes))
        return false;

    QList<VexoCore::DTO> messages;
    QJsonObject object;
    const auto parsed = WireFrame::parseMessages(text, messages, object, error);
    // The text itself is no longer needed.
    const qint64 textSize = text.size();
    text = QByteArray();

    // Before sign-in only a short start of what the peer sent is shown.
    const bool signedIn = isAuthenticated();
    const int shownLimit = signedIn ? WireFrame::LogTextLimit : WireFrame::LogTextLimitBeforeSignIn;
    if (infoOn(logName) && mayLog(logName))
    {
        // Secrets are masked; a text that does not parse is not shown at all.
        const QString shown =
            parsed == WireFrame::Parsed::Array      ? WireFrame::logText(messages, textSize, shownLimit)
            : parsed == WireFrame::Parsed::NotArray ? WireFrame::logText(object, textSize, shownLimit)
                                                    : QStringLiteral("<not parsed>");
        peerLine(logName, spdlog::level::info,
                 QString("RECEIVE %1 'sign='%2' %3 message: '%4'. \nSize compressed:%5 decompressed:%6")
                     .arg(QString::number(count), sign().toString(), peerText(), shown,
                          QString::number(payloadSize), QString::number(textSize)));
        if (signedIn && parsed != WireFrame::Parsed::ParseError &&
            Log::enabled(logName, spdlog::level::debug))
            Log::debug(logName,
                       QString("RECEIVE %1 whole text: '%2'")
                           .arg(count)
                           .arg(parsed == WireFrame::Parsed::Array
                                    ? WireFrame::maskedText(messages)
                                    : WireFrame::maskedText(QList<VexoCore::DTO>{VexoCore::DTO(object)})));
    }

    // No message of such a frame will run, so its share is given back here; for an array
    // dispatchPending does that once the messages have run.
    if (parsed != WireFrame::Parsed::Array)
    {
        m_handledBytes = 0;
        countHeld(logName);
    }
    if (parsed == WireFrame::Parsed::ParseError)
    {
        if (mayLog(logName))
            peerLine(
                logName, spdlog::level::warn,
                QString("Failed to parse incoming json. Error description: '%1'").arg(Log::peerValue(error)));
        return true;
    }
    if (parsed == WireFrame::Parsed::NotArray)
    {
        if (mayLog(logName))
            peerLine(logName, spdlog::level::warn,
                     QString("%1. Incoming message is not array. Message: '%2'")
                         .arg(VEXO_LOCATION, WireFrame::logText(object, textSize, shownLimit)));
        return true;
    }
    // Added behind whatever still waits, which keeps the order in which the messages came.
    for (const VexoCore::DTO& message : messages)
        m_pending.push_back(message);
    // A pause makes dispatchPending return false, yet the connection goes on. Adding
    // m_readingPaused turns that into true, so cutFrames keeps the frames that follow.
    return dispatchPending(logName) || m_readingPaused;
}

QString VexoTcpPeerConnectionBase::frameRefusedText(VexoCore::JsonShape::Verdict verdict) const
{
    QString what;
    switch (verdict)
    {
    case VexoCore::JsonShape::Verdict::TooManyMessages:
        what = QString("Frame of more than %1 messages refused whole (setting 'server/maxMessagesPerFrame')")
                   .arg(m_frameBounds.maxMessages);
        break;
    case VexoCore::JsonShape::Verdict::TooManyValues:
        what = QString("Frame of more than %1 values refused whole (setting 'server/maxValuesPerFrame')")
                   .arg(m_frameBounds.maxValues);
        break;
    case VexoCore::JsonShape::Verdict::TooDeep:
        what = QString("Frame nested deeper than %1 levels refused whole (setting 'server/maxFrameDepth')")
                   .arg(m_frameBounds.maxDepth);
        break;
    // No refusal, so no reason to name; handleFrame asks for this text only for the other
    // verdicts.
    case VexoCore::JsonShape::Verdict::Within:
        break;
    }
    return QString("%1. %2; none of its messages is handled. sign: '%3' connection key = '%4'")
        .arg(VEXO_LOCATION, what, Log::peerValue(sign().toString()), connectionKey());
}

bool VexoTcpPeerConnectionBase::dispatchPending(const std::string& logName)
{
    while (!m_pending.empty())
    {
        // Looked at before each message, since the one before may have ended the connection or
        // been put back to wait for its turn.
        if (m_ending || m_signInWaits)
            return false;
        // Each answer may add to the write queue, so it is measured between messages, and a frame
        // of many requests can stop halfway with the rest kept in m_pending.
        if (writeQueueFull())
        {
            pauseReading(logName);
            return false;
        }
        // Copied and taken off the queue before it runs: parseCommand may put a delayed sign-in
        // back at the front or clear the queue altogether, and a reference into it would then be
        // left hanging.
        const VexoCore::DTO message = m_pending.front();
        m_pending.pop_front();
        try
        {
            parseCommand(message);
        }
        VEXO_CATCH_ALL(logName)
    }
    // The frame's messages have run: what it held is let go.
    if (m_handledBytes > 0 && !m_ending)
    {
        // Reached only when the queue has run empty. The early returns above leave the amount
        // counted, since the frame's remaining messages are still held.
        m_handledBytes = 0;
        countHeld(logName);
    }
    // The last message may itself have ended the connection, in which case the callers must not go
    // on to further frames.
    return !m_ending;
}
