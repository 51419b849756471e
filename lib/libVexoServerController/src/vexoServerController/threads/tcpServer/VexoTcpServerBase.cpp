/*
 * Accepts client sockets within the connection bounds, starts a thread object for each, and finds,
 * addresses and ends connections by the sign they carry. A new socket goes through
 * acceptConnection, which asks caps() for a place and either refuses it or starts the connection;
 * connectionEnded later takes it out of the registry and gives the place back. The registry maps a
 * sign's text to its connections and is guarded by m_registryMutex, since callers may be in other
 * threads. Log lines pass one of two budgets, one for peers before sign-in and one for signed-in
 * users, and what a budget left out is summed up before the next line.
 */
#include "vexoServerController/threads/tcpServer/VexoTcpServerBase.h"

#include "vexoServerController/threads/tcpServer/VexoTcpPeerConnectionBase.h"
#include "vexoServerController/threads/tcpServer/VexoTcpServerManagerBase.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/serverNetwork/ServerLimits.h"
#include "vexoCore/serverNetwork/SignInDelays.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <sys/socket.h>
#include <unistd.h>

VexoTcpServerBase::VexoTcpServerBase() : VexoCore::TcpServerBase(nullptr) {}

VexoTcpServerBase::~VexoTcpServerBase()
{
    std::lock_guard<std::mutex> lock(m_registryMutex);
    m_registry.clear();
    m_manager.reset();
}

void VexoTcpServerBase::addVexoConnection(VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> connection)
{
    // The key is the sign as text, so the number 5 and the text "5" share one list. The connection
    // stays filed under the sign it has at this moment, and removal has to look under the same
    // one.
    const QString key = connection->sign().toString(); // throws for a null pointer
    std::lock_guard<std::mutex> lock(m_registryMutex);
    auto& list = m_registry[key];
    // Adding the same connection twice keeps one entry, so a single removal is enough to let it
    // go.
    for (const auto& held : list)
        if (held.data() == connection.data())
            return;
    list.append(connection);
}

VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>
VexoTcpServerBase::baseVexoConnection(const QVariant& sign) const
{
    std::lock_guard<std::mutex> lock(m_registryMutex);
    const auto it = m_registry.constFind(sign.toString());
    if (it == m_registry.constEnd() || it->isEmpty())
        return {};
    // With several connections of one sign, the one added last is returned.
    return it->last();
}

QList<VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>>
VexoTcpServerBase::vexoConnections(const QVariant& sign) const
{
    std::lock_guard<std::mutex> lock(m_registryMutex);
    // The list is a copy holding shared pointers: the caller can walk it without the lock, and its
    // connections stay alive meanwhile even if they leave the registry. An unknown sign gives an
    // empty list.
    return m_registry.value(sign.toString());
}

bool VexoTcpServerBase::containsVexoConnection(QVariant sign) const
{
    std::lock_guard<std::mutex> lock(m_registryMutex);
    // The key alone answers this, because the functions that take out single connections also
    // erase a list they have emptied.
    return m_registry.contains(sign.toString());
}

void VexoTcpServerBase::removeVexoConnection(const QVariant& sign)
{
    // Declared before the lock, so it is destroyed after the lock is released: when these are the
    // last references, the connections' destructors run without m_registryMutex held.
    QList<VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>> removed;
    std::lock_guard<std::mutex> lock(m_registryMutex);
    removed = m_registry.take(sign.toString());
}

void VexoTcpServerBase::removeVexoConnection(const QVariant& sign, const VexoTcpPeerConnectionBase* owner)
{
    // As above, declared ahead of the lock so that the connection is let go only after unlocking.
    VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> removed;
    std::lock_guard<std::mutex> lock(m_registryMutex);
    auto it = m_registry.find(sign.toString());
    if (it == m_registry.end())
        return;
    // Only addresses are compared; owner is not dereferenced. Other connections of the same sign
    // stay registered.
    for (int i = 0; i < it->size(); ++i)
        if (it->at(i).QSharedPointer<VexoTcpPeerConnectionBase>::data() == owner)
        {
            removed = it->takeAt(i);
            break;
        }
    if (it->isEmpty())
        m_registry.erase(it);
}

QList<QVariant> VexoTcpServerBase::signs() const
{
    std::lock_guard<std::mutex> lock(m_registryMutex);
    // Gives the sign as the first connection of each list holds it, with its own QVariant type,
    // rather than the text used as key.
    QList<QVariant> result;
    for (auto it = m_registry.cbegin(); it != m_registry.cend(); ++it)
        if (!it->isEmpty())
            result.append(it->first()->sign());
    return result;
}

int VexoTcpServerBase::endConnectionsOfUser(qlonglong id)
{
    QList<VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>> ended;
    {
        std::lock_guard<std::mutex> lock(m_registryMutex);
        for (auto it = m_registry.begin(); it != m_registry.end();)
        {
            // Walks backwards so that takeAt does not shift entries still to be visited, and
            // prepends to keep a list's order: of A, B, C with A and C matching, C is taken first,
            // then A, and the result is A, C.
            for (int i = it->size() - 1; i >= 0; --i)
            {
                // A failed conversion yields 0, so without ok a connection whose id is no number
                // would match the user id 0.
                bool ok = false;
                if (it->at(i)->id().toLongLong(&ok) == id && ok)
                    ended.prepend(it->takeAt(i));
            }
            it = it->isEmpty() ? m_registry.erase(it) : std::next(it);
        }
    }
    // Runs after the lock is released, on references held by this list. When such a connection
    // ends later, connectionEnded finds no registry entry for it but still gives its place back.
    for (const auto& connection : ended)
        connection->endForRemovedUser();
    return ended.size();
}

void VexoTcpServerBase::sendBroadcastMessage(SpDto dto, bool block4write)
{
    // Held during the emits, and not recursive: a slot that the signal runs directly must not call
    // back into the registry.
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (auto& list : m_registry)
        for (auto& connection : list)
            emit connection->sendMessageSignal(dto, block4write);
}

void VexoTcpServerBase::sendBroadcastMessage(QList<SpDto>& lstDto, bool block4write)
{
    if (lstDto.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (auto& list : m_registry)
        for (auto& connection : list)
            emit connection->sendMessageSignal(lstDto, block4write);
}

void VexoTcpServerBase::setSpVexoTcpServerManagerBase(
    VexoCore::SharedPointerEx<VexoTcpServerManagerBase> manager)
{
    // Kept here with its full type and passed to the base class as its own, so both refer to the
    // same manager.
    m_manager = manager;
    setSpTcpServerManagerBase(manager.template staticCast<VexoCore::TcpServerManagerBase>());
}

VexoCore::SharedPointerEx<VexoTcpServerManagerBase> VexoTcpServerBase::spVexoTcpServerManagerBase() const
{
    return m_manager;
}

VexoCore::ConnectionCaps& VexoTcpServerBase::caps()
{
    // The bounds are read once, at the first call, and stay fixed for this server's life. If
    // building them throws, the next call tries again.
    std::call_once(m_capsOnce,
                   [this]
                   {
                       VexoCore::ConnectionCaps::Bounds bounds;
                       bounds.maxTotal = VexoCore::ServerLimits::maxConnections();
                       bounds.maxPerAddress = VexoCore::ServerLimits::maxConnectionsPerAddress();
                       bounds.maxPerUser = VexoCore::ServerLimits::maxConnectionsPerUser();
                       bounds.maxNotSignedIn = VexoCore::ServerLimits::maxConnectionsNotSignedIn();
                       bounds.maxHeldPerUser = VexoCore::ServerLimits::heldBytesPerUser();
                       bounds.maxHeldPerServer = VexoCore::ServerLimits::heldBytesPerServer();
                       bounds.maxHeldNotSignedIn = VexoCore::ServerLimits::heldBytesNotSignedIn();
                       bounds.heldForAdministrator = VexoCore::ServerLimits::heldBytesForAdministrator();
                       m_caps = std::make_unique<VexoCore::ConnectionCaps>(bounds);
                   });
    return *m_caps;
}

VexoCore::PeerLogBudget& VexoTcpServerBase::peerLog()
{
    std::call_once(m_peerLogOnce, [this] { m_peerLog = VexoCore::PeerLogBudget::fromSettings(); });
    return *m_peerLog;
}

VexoCore::PeerLogBudget& VexoTcpServerBase::userLog()
{
    std::call_once(m_userLogOnce, [this] { m_userLog = VexoCore::PeerLogBudget::signedInFromSettings(); });
    return *m_userLog;
}

void VexoTcpServerBase::logLeftOut(const std::string& logName)
{
    // Naming both budgets here also creates them on first use, whichever kind of line is being
    // logged.
    for (VexoCore::PeerLogBudget* budget : {&peerLog(), &userLog()})
    {
        const QString summary = budget->summary();
        if (!summary.isEmpty())
            VexoCore::Log::unreserved(logName, spdlog::level::warn, summary);
    }
    // The failures of each sign, whatever the budgets left out of them: one
    // bounded line a minute, which may use the file's reserve, so that no
    // flood of other lines hides a guessed sign.
    const QString failures = VexoCore::SignInDelays::instance().takeSummary();
    if (!failures.isEmpty())
        VexoCore::Log::warn(logName, failures);
}

void VexoTcpServerBase::logSignedIn(const std::string& logName, spdlog::level::level_enum level,
                                    const QString& sign, const QString& text,
                                    VexoCore::PeerLogBudget::Kind kind, bool ownReserve)
{
    logLeftOut(logName);
    // The level is checked first, so a line that would not be written anyway uses up nothing of
    // the user's budget.
    if (!VexoCore::Log::enabled(logName, level) || !userLog().take(sign, text, kind))
        return;
    // With ownReserve, only warnings and errors may use the file's reserve; an info line still
    // goes out unreserved.
    if (!ownReserve)
        VexoCore::Log::unreserved(logName, level, text);
    else if (level >= spdlog::level::err)
        VexoCore::Log::error(logName, text);
    else if (level == spdlog::level::warn)
        VexoCore::Log::warn(logName, text);
    else
        VexoCore::Log::unreserved(logName, level, text);
}

void VexoTcpServerBase::logBeforeSignIn(const std::string& logName, spdlog::level::level_enum level,
                                        const QString& address, const QString& text,
                                        VexoCore::PeerLogBudget::Kind kind)
{
    logLeftOut(logName);
    if (VexoCore::Log::enabled(logName, level) && peerLog().take(address, text, kind))
        VexoCore::Log::unreserved(logName, level, text);
}

namespace
{
QHostAddress peerAddressOf(qintptr socketDescriptor)
{
    sockaddr_storage peer{};
    socklen_t size = sizeof(peer);
    // A peer that has already gone makes getpeername fail; the address is then a null
    // QHostAddress.
    if (::getpeername(int(socketDescriptor), reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return QHostAddress();
    return QHostAddress(reinterpret_cast<const sockaddr*>(&peer));
}
} // namespace

void VexoTcpServerBase::refuse(qintptr socketDescriptor, const QString& address,
                               VexoCore::ConnectionCaps::Refusal refusal)
{
    ::close(int(socketDescriptor));
    // The socket is closed whether or not this refusal may be logged; only the log line is
    // limited.
    if (!caps().mayLogRefusal(address))
        return;
    std::string logName = "main";
    try
    {
        logName = managerLogName();
    }
    catch (const std::exception&)
    {
    }
    logBeforeSignIn(logName, spdlog::level::warn, address,
                    QString("%1. Connection from '%2' closed at once: %3; %4 connections are held. Further "
                            "refusals of this address are logged at most once a minute")
                        .arg(VEXO_LOCATION, address, VexoCore::ConnectionCaps::describe(refusal))
                        .arg(caps().total()),
                    VexoCore::PeerLogBudget::Kind::Outcome);
}

void VexoTcpServerBase::acceptConnection(qintptr socketDescriptor,
                                         VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> connection)
{
    logLeftOut(safeManagerLogName());
    // Connections that have ended (those that gave way among them) are let
    // go before a new one is counted: a burst of connections is accepted in
    // one go, and the bounds would otherwise still count every connection
    // that ended meanwhile and refuse clients at the total.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    const QHostAddress peer = peerAddressOf(socketDescriptor);
    const QString address = VexoCore::ConnectionCaps::addressKey(peer);
    const void* givesWay = nullptr;
    // The connection's pointer is the key of its place: from here on, each way out without a
    // running thread must release it with the same pointer.
    const auto refusal =
        caps().admit(connection.data(), address, VexoTcpPeerConnectionBase::isThisMachine(peer), &givesWay);
    if (refusal != VexoCore::ConnectionCaps::Refusal::None)
    {
        refuse(socketDescriptor, address, refusal);
        return;
    }
    if (givesWay != nullptr)
    {
        // Still alive: a connection leaves the bounds only in this thread
        // (connectionEnded), before it is let go. Its thread may
        // be ending meanwhile: then nothing is posted (it ends anyway).
        auto* older = static_cast<VexoTcpPeerConnectionBase*>(const_cast<void*>(givesWay));
        older->postToOwnThread([older] { older->giveWay(); });
    }
    bool started = false;
    try
    {
        connection->setVexoTcpServerBase(m_manager->spVexoTcpServerBase());
        VexoCore::SharedPointerEx<QTcpSocket> socket(new QTcpSocket());
        if (!socket->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState,
                                         QIODevice::ReadWrite))
        {
            // This return skips the release at the end of the function, so the place is given back
            // here.
            caps().release(connection.data());
            ::close(int(socketDescriptor));
            return;
        }
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connection->setSocket(socket);
        // Registering and watching for the end come before start, so that a thread that finishes
        // at once is still noticed.
        addBaseConnection(connection.template staticCast<VexoCore::TcpPeerConnectionBase>());
        removeWhenEnded(connection.data());
        connection->start(QThread::NormalPriority);
        started = true;
    }
    catch (const std::exception&)
    {
    }
    // A connection that never started has no end to report, so its place is given back here; for a
    // started one connectionEnded does that.
    if (!started)
        caps().release(connection.data());
}

std::string VexoTcpServerBase::safeManagerLogName() const
{
    // Lets acceptConnection ask for the log name outside its try block: a failure gives "main"
    // instead of an exception.
    try
    {
        return managerLogName();
    }
    catch (const std::exception&)
    {
        return "main";
    }
}

void VexoTcpServerBase::connectionEnded(VexoCore::TcpPeerConnectionBase* ended)
{
    std::string logName = "main";
    try
    {
        if (auto* connection = qobject_cast<VexoTcpPeerConnectionBase*>(ended))
        {
            // A connection that never signed in has no entry under its sign, and the call then
            // changes nothing.
            removeVexoConnection(connection->sign(), connection);
            caps().release(connection);
        }
        logName = managerLogName();
        logLeftOut(logName);
        // The base class's part comes last, because the steps above still use the connection.
        VexoCore::TcpServerBase::connectionEnded(ended);
    }
    VEXO_CATCH_ALL(logName)
}
