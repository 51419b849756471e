#pragma once
// The listening QTcpServer of the media server. Lives in the listener thread
// (TcpServerManagerBase), where Qt calls incomingConnection; keeps every live
// connection thread by connection key until the thread has ended. Owned by
// start-up through a SharedPointerEx; the manager and the server hold each
// other. Subclasses implement incomingConnection.
#include "vexoCore/singleton/SharedPointerEx.h"

#include <QMap>
#include <QTcpServer>
#include <QVariant>
#include <mutex>
#include <string>

namespace VexoCore
{
class TcpPeerConnectionBase;
class TcpServerManagerBase;

class TcpServerBase : public QTcpServer
{
    Q_OBJECT
public:
    explicit TcpServerBase(QObject* parent = nullptr);
    ~TcpServerBase() override;

    void addBaseConnection(SharedPointerEx<TcpPeerConnectionBase> connection);
    SharedPointerEx<TcpPeerConnectionBase> baseConnection(const QString& key);
    void removeBaseConnection(const QString& key);
    // Drops the registration only while it is still owner's: a newer
    // connection from the same address and port keeps its entry.
    void removeBaseConnection(const QString& key, const TcpPeerConnectionBase* owner);
    int baseConnectionCount() const;
    // Drops every registration (each connection thread is quit and waited for
    // when its last reference goes); for shutdown, after the listener ended.
    void releaseAllConnections();

    QMap<QString, QVariant> params() const;
    QVariant paramsValue(const QString& key) const;
    void setParam(const QString& key, const QVariant& value);

    void setSpTcpServerManagerBase(SharedPointerEx<TcpServerManagerBase> manager);
    SharedPointerEx<TcpServerManagerBase> tcpServerManagerBase() const;

    // Log name of the manager thread; throws when no manager is set.
    std::string managerLogName() const;

protected:
    void incomingConnection(qintptr socketDescriptor) override = 0;

protected slots:
    // Waits for the sending connection's thread (terminated after 3000 ms)
    // and drops its registration. Runs in the listener thread.
    virtual void incomingConnectionDeleter();

private:
    // Logs the end of the connection (through the connection when it is
    // known) and releases the reference.
    static void deallocated(const std::string& logName, const QString& key,
                            SharedPointerEx<TcpPeerConnectionBase>& removed);

    mutable std::mutex m_connectionsMutex;
    mutable std::mutex m_paramsMutex;
    QMap<QString, SharedPointerEx<TcpPeerConnectionBase>> m_connections;
    QMap<QString, QVariant> m_params;
    SharedPointerEx<TcpServerManagerBase> m_manager;
};
} // namespace VexoCore
