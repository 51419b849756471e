#pragma once
// The media server's listening server with the registry of authenticated
// connections by sign (at most one per sign; a later sign-in replaces the
// entry). Lives in the listener thread; the registry is used from any thread
// under its own lock. Owned by start-up through SharedPointerEx.
#include "vexoCore/DTO.h"
#include "vexoCore/serverNetwork/TcpServerBase.h"

#include <QList>
#include <QMap>
#include <QVariant>
#include <mutex>

class VexoTcpPeerConnectionBase;
class VexoTcpServerManagerBase;

class VexoTcpServerBase : public VexoCore::TcpServerBase
{
    Q_OBJECT
public:
    VexoTcpServerBase();
    ~VexoTcpServerBase() override;

    // Stores the connection under its current sign; null throws.
    void addVexoConnection(VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> connection);
    VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> baseVexoConnection(const QVariant& sign) const;
    bool containsVexoConnection(QVariant sign) const;
    // Removes the sign's entry, whichever connection it holds.
    void removeVexoConnection(const QVariant& sign);
    // Removes the sign's entry only when it still holds that connection, so a
    // finished old connection never unregisters a newer one of its sign.
    void removeVexoConnection(const QVariant& sign, const VexoTcpPeerConnectionBase* owner);
    QList<QVariant> signs() const;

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

protected slots:
    void incomingConnectionDeleter() override;

private:
    mutable std::mutex m_registryMutex;
    QMap<QString, VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>> m_registry;
    VexoCore::SharedPointerEx<VexoTcpServerManagerBase> m_manager;
};
