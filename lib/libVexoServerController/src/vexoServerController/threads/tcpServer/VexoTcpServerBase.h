#pragma once
// The media server's listening server with the registry of authenticated
// connections by sign (every connection signed in as a sign is kept, so
// what is sent to the sign reaches each of them) and the bounds on
// connections (ConnectionCaps): past one a new connection is closed at once.
// Lines that peers not signed in cause share one log budget (PeerLogBudget)
// and go through logBeforeSignIn, those of signed-in users one of their own
// (logSignedIn); after a minute with lines left out, the
// next such line, connection or connection end writes one line that says
// how many and from where.
// Lives in the listener thread; the registry and the bounds are used from
// any thread under their own locks. Owned by start-up through SharedPointerEx.
#include "vexoCore/DTO.h"
#include "vexoCore/serverNetwork/ConnectionCaps.h"
#include "vexoCore/serverNetwork/PeerLogBudget.h"
#include "vexoCore/serverNetwork/TcpServerBase.h"

#include <spdlog/common.h>

#include <QList>
#include <QMap>
#include <QVariant>
#include <memory>
#include <mutex>

class VexoTcpPeerConnectionBase;
class VexoTcpServerManagerBase;

class VexoTcpServerBase : public VexoCore::TcpServerBase
{
    Q_OBJECT
public:
    VexoTcpServerBase();
    ~VexoTcpServerBase() override;

    // Adds the connection to those of its current sign; null throws.
    void addVexoConnection(VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> connection);
    // The sign's latest connection (null for none).
    VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> baseVexoConnection(const QVariant& sign) const;
    // Every connection signed in as the sign, oldest first.
    QList<VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>> vexoConnections(const QVariant& sign) const;
    bool containsVexoConnection(QVariant sign) const;
    // Removes every connection of the sign.
    void removeVexoConnection(const QVariant& sign);
    // Removes that connection only; the sign's other connections stay.
    void removeVexoConnection(const QVariant& sign, const VexoTcpPeerConnectionBase* owner);
    // Each sign with a connection, once.
    QList<QVariant> signs() const;
    // Takes every connection signed in as the user of that id, whatever its
    // sign, out of the registry and ends it (endForRemovedUser); how many.
    int endConnectionsOfUser(qlonglong id);

    // The bounds on connections, read from the settings at first use.
    VexoCore::ConnectionCaps& caps();
    // Writes a line caused by a peer not signed in from that address
    // (ConnectionCaps::addressKey) when the shared budget has room, never into
    // the log file's reserve for warnings and errors; any thread.
    void logBeforeSignIn(const std::string& logName, spdlog::level::level_enum level, const QString& address,
                         const QString& text,
                         VexoCore::PeerLogBudget::Kind kind = VexoCore::PeerLogBudget::Kind::Chatter);
    // Writes a line that a signed-in user's messages caused (their SEND and
    // RECEIVE lines, frames dropped or refused, requests that fail) when
    // the budget of that user and of all users has room; only the
    // administrator's lines (ownReserve), as the server's own, may go into
    // the log file's reserve for warnings and errors; any thread.
    void logSignedIn(const std::string& logName, spdlog::level::level_enum level, const QString& sign,
                     const QString& text, VexoCore::PeerLogBudget::Kind kind, bool ownReserve);

    void sendBroadcastMessage(SpDto dto, bool block4write);
    void sendBroadcastMessage(QList<SpDto>& lstDto, bool block4write);

    void setSpVexoTcpServerManagerBase(VexoCore::SharedPointerEx<VexoTcpServerManagerBase> manager);
    VexoCore::SharedPointerEx<VexoTcpServerManagerBase> spVexoTcpServerManagerBase() const;

protected:
    // Accepts one socket for the given (not yet started) connection thread:
    // socket on the descriptor with keep-alive and low delay, registration by
    // connection key, deleter on finish, thread start. Runs in the listener
    // thread; a failure releases the half-made connection without a log line.
    void acceptConnection(qintptr socketDescriptor,
                          VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> connection);
    // Also drops the connection from the users' registry and the bounds.
    void connectionEnded(VexoCore::TcpPeerConnectionBase* ended) override;

private:
    // Closes a refused socket at once; logs at most once a minute per address.
    void refuse(qintptr socketDescriptor, const QString& address, VexoCore::ConnectionCaps::Refusal refusal);

    mutable std::mutex m_registryMutex;
    QMap<QString, QList<VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>>> m_registry;
    std::once_flag m_capsOnce;
    std::unique_ptr<VexoCore::ConnectionCaps> m_caps;
    std::once_flag m_peerLogOnce;
    std::unique_ptr<VexoCore::PeerLogBudget> m_peerLog;
    VexoCore::PeerLogBudget& peerLog();
    std::once_flag m_userLogOnce;
    std::unique_ptr<VexoCore::PeerLogBudget> m_userLog;
    VexoCore::PeerLogBudget& userLog();
    std::string safeManagerLogName() const;
    // Writes the budget's summary of the last minute, if any.
    void logLeftOut(const std::string& logName);
    VexoCore::SharedPointerEx<VexoTcpServerManagerBase> m_manager;
};
