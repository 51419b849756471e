/*
 * Keeps the table of live connection threads and drops each one once its thread has ended.
 * removeWhenEnded ties a connection's end signal to connectionEnded, which the post gate runs in
 * the listener thread; that waits for the thread, then removes its entry. The connections and the
 * parameters each have their own mutex, while the manager pointer has none. Log names come from
 * the manager, so adding or removing a connection needs one to be set.
 */
#include "vexoCore/serverNetwork/TcpServerBase.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/serverNetwork/TcpPeerConnectionBase.h"
#include "vexoCore/serverNetwork/TcpServerManagerBase.h"

#include <QPointer>

namespace VexoCore
{
TcpServerBase::TcpServerBase(QObject* parent) : QTcpServer(parent) {}

TcpServerBase::~TcpServerBase()
{
    // The manager can go first because releaseAllConnections asks for no log name.
    m_manager.reset();
    releaseAllConnections();
}

std::string TcpServerBase::managerLogName() const
{
    return m_manager->logName();
}

void TcpServerBase::addBaseConnection(SharedPointerEx<TcpPeerConnectionBase> connection)
{
    const QString key = connection->connectionKey();
    // Fetched before the insert: without a manager this throws and nothing is registered.
    const std::string logName = managerLogName();
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    m_connections.insert(key, connection);
    connection->logPeerLine(logName, spdlog::level::info,
                            QString("New incoming connection is allocated. Connection key = '%1'").arg(key));
}

SharedPointerEx<TcpPeerConnectionBase> TcpServerBase::baseConnection(const QString& key)
{
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    // An unknown key gives a null pointer.
    return m_connections.value(key);
}

void TcpServerBase::removeBaseConnection(const QString& key)
{
    const std::string logName = managerLogName();
    SharedPointerEx<TcpPeerConnectionBase> removed;
    {
        std::lock_guard<std::mutex> lock(m_connectionsMutex);
        // take() gives null for an unknown key, and deallocated then logs without a connection.
        removed = m_connections.take(key);
    }
    deallocated(logName, key, removed);
}

void TcpServerBase::removeBaseConnection(const QString& key, const TcpPeerConnectionBase* owner)
{
    const std::string logName = managerLogName();
    SharedPointerEx<TcpPeerConnectionBase> removed;
    {
        std::lock_guard<std::mutex> lock(m_connectionsMutex);
        auto it = m_connections.find(key);
        // If connection B has registered under the key of A before A's removal runs, the entry
        // found is B, not the owner A. It stays, and removed remains null.
        if (it != m_connections.end() && it.value().data() == owner)
        {
            removed = it.value();
            m_connections.erase(it);
        }
    }
    deallocated(logName, key, removed);
}

void TcpServerBase::deallocated(const std::string& logName, const QString& key,
                                SharedPointerEx<TcpPeerConnectionBase>& removed)
{
    const QString text = QString("Connection is deallocated. Connection key = '%1'").arg(key);
    if (removed.isNull())
    {
        Log::info(logName, text);
        return;
    }
    removed->logPeerLine(logName, spdlog::level::info, text);
    // The connection object goes here when the map held its last reference;
    // outside the lock, so its destructor never runs under it.
    removed.reset();
}

int TcpServerBase::baseConnectionCount() const
{
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    return m_connections.size();
}

void TcpServerBase::releaseAllConnections()
{
    QMap<QString, SharedPointerEx<TcpPeerConnectionBase>> taken;
    {
        std::lock_guard<std::mutex> lock(m_connectionsMutex);
        // The swap empties the table at once, so the waits below run without the lock and a
        // connection ending meanwhile can still take it.
        taken.swap(m_connections);
    }
    for (auto& connection : taken)
        if (!connection.isNull())
            connection->quitAndWait();
    taken.clear();
}

QMap<QString, QVariant> TcpServerBase::params() const
{
    std::lock_guard<std::mutex> lock(m_paramsMutex);
    return m_params;
}

QVariant TcpServerBase::paramsValue(const QString& key) const
{
    std::lock_guard<std::mutex> lock(m_paramsMutex);
    // A missing key gives an invalid QVariant.
    return m_params.value(key);
}

void TcpServerBase::setParam(const QString& key, const QVariant& value)
{
    std::lock_guard<std::mutex> lock(m_paramsMutex);
    m_params.insert(key, value);
}

void TcpServerBase::setSpTcpServerManagerBase(SharedPointerEx<TcpServerManagerBase> manager)
{
    // Server and manager hold references to each other; passing null here breaks that cycle, as
    // the manager's shutdown does. From then on managerLogName throws.
    m_manager = manager;
}

SharedPointerEx<TcpServerManagerBase> TcpServerBase::tcpServerManagerBase() const
{
    return m_manager;
}

void TcpServerBase::closePosts()
{
    m_posts.close();
}

void TcpServerBase::removeWhenEnded(TcpPeerConnectionBase* connection)
{
    // Emitted in the connection's thread as it ends; the listener's thread
    // may be ending at the same time, so the call goes through the gate.
    connect(
        connection, &TcpPeerConnectionBase::onFinishedCompleted, this,
        [this, ended = QPointer<TcpPeerConnectionBase>(connection)]
        {
            // Two hops: the outer lambda runs in the connection's thread, the inner one later in
            // the listener thread. The connection may be destroyed in between, hence the QPointer
            // check on arrival.
            m_posts.post(this,
                         [this, ended]
                         {
                             if (!ended.isNull())
                                 connectionEnded(ended.data());
                         });
        },
        Qt::DirectConnection);
}

void TcpServerBase::incomingConnectionDeleter()
{
    // A sender of another type, or none, casts to null, which connectionEnded ignores.
    connectionEnded(qobject_cast<TcpPeerConnectionBase*>(sender()));
}

void TcpServerBase::connectionEnded(TcpPeerConnectionBase* connection)
{
    // Gives the handler at the end a log name even when managerLogName throws.
    std::string logName = "main";
    try
    {
        if (!connection)
            return;
        logName = managerLogName();
        // The end signal comes from the thread while it is still finishing, so it may run a little
        // longer.
        if (!connection->wait(3000))
        {
            // Never cancelled: a thread cancelled inside its event loop
            // unwinds into std::terminate and takes the process with it.
            Log::warn(logName, QString("%1. The thread of connection '%2' has not ended within 3 s; "
                                       "waiting for it")
                                   .arg(VEXO_LOCATION, connection->connectionKey()));
            connection->wait();
        }
        // Only after the wait: this may drop the last reference, and a QThread must not be
        // destroyed while running.
        removeBaseConnection(connection->connectionKey(), connection);
    }
    VEXO_CATCH_ALL(logName)
}
} // namespace VexoCore
