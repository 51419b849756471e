#pragma once
// The listening QTcpServer of the media server. Lives in the listener thread
// (TcpServerManagerBase), where Qt calls incomingConnection; keeps every live
// connection thread by connection key until the thread has ended. Owned by
// start-up through a SharedPointerEx; the manager and the server hold each
// other. Subclasses implement incomingConnection.
#include "vexoCore/ThreadPostGate.h"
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

    // From now on no ended connection is posted to this server's thread:
    // called in the listener thread as it ends (TcpServerManagerBase).
    void closePosts();

protected:
    void incomingConnection(qintptr socketDescriptor) override = 0;

    // Has connectionEnded run in the listener thread once the connection's
    // thread has ended, while the listener runs (a connection that ends as
    // the listener stops is left to releaseAllConnections).
    void removeWhenEnded(TcpPeerConnectionBase* connection);
    // Waits for the connection's thread (terminated after 3000 ms) and drops
    // its registration; nothing for null. Runs in the listener thread.
    virtual void connectionEnded(TcpPeerConnectionBase* connection);

protected slots:
    // connectionEnded for the sending connection.
    void incomingConnectionDeleter();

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
    ThreadPostGate m_posts;
};
} // namespace VexoCore
