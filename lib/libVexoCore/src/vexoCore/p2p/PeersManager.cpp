/*
 * Keeps the registry of peers by socket id: creates and starts them, passes their signals on and
 * releases them. allocatePeer connects a peer before its thread starts and returns once its port
 * is bound; later requests look the peer up and emit a signal to it. A peer that reports a timeout
 * is taken out through deallocatePeer. m_mutex guards the map alone, and peers are destroyed
 * outside it, because destroying one waits for its thread.
 */
#include "vexoCore/p2p/PeersManager.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QThread>
#include <stdexcept>

PeersManager::PeersManager(QObject* parent) : QObject(parent) {}

// The map is emptied by a swap under the lock and the handles are dropped after it, so waiting for
// the peers' threads does not block the registry.
PeersManager::~PeersManager()
{
    std::unordered_map<std::string, VexoCore::SharedPointerEx<PeerBase>> peers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        peers.swap(m_peers);
    }
    peers.clear();
}

// Blocks for up to InitWaitMs and throws when the set-up fails or takes longer; otherwise the
// returned id belongs to a registered, bound peer.
std::string PeersManager::allocatePeer(const QJsonObject& initParams,
                                       const std::function<void(PeerBase&)>& prepare)
{
    VexoCore::SharedPointerEx<PeerBase> created(new PeerBase(initParams));
    // Runs before the peer is registered or started, which makes it the place for settings that
    // must precede start(), such as the lifetime limit.
    if (prepare)
        prepare(*created);
    const std::string socketId = created->socketId();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_peers.emplace(socketId, created);
        connect(created.data(), &PeerBase::inited, this, &PeersManager::peerInited);
        connect(created.data(), &PeerBase::globalAdressIsDescaveredSignal, this,
                &PeersManager::globalAdressIsDescaveredSignal);
        connect(created.data(), &PeerBase::connectionEstablishedSignal, this,
                &PeersManager::connectionEstablishedSignal);
        connect(created.data(), &PeerBase::releasedFromHost, this, &PeersManager::releasedFromHost);
        // A peer whose bounded punching ran out is released here, in the
        // manager's thread, never in the peer's own thread.
        connect(
            created.data(), &PeerBase::holePunchingTimedOut, this,
            [this](QJsonObject mapParams) { deallocatePeer(mapParams.value("yourSocketId").toString()); },
            Qt::QueuedConnection);
        connect(
            created.data(), &PeerBase::lifetimeExpired, this,
            [this](QJsonObject mapParams) { deallocatePeer(mapParams.value("yourSocketId").toString()); },
            Qt::QueuedConnection);
    }
    // Only now that every signal has its listener may the peer's thread run.
    created->start(QThread::InheritPriority);
    // Wait for the bind itself (not for a signal queued to this thread), so
    // callers can read the bound port right away.
    if (!created->waitInited(InitWaitMs))
    {
        {
            // The peer was registered before its start, so a failed one must be taken out again,
            // or lookups would keep finding it.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_peers.erase(socketId);
        }
        created.reset();
        throw std::runtime_error(QString("%1. UDP peer '%2' failed to bind its socket.")
                                     .arg(VEXO_LOCATION, QString::fromStdString(socketId))
                                     .toStdString());
    }
    return socketId;
}

// An unknown id is ignored, so a timeout signal that arrives after the peer was already released
// does no harm.
void PeersManager::deallocatePeer(const QString& socketId)
{
    try
    {
        VexoCore::SharedPointerEx<PeerBase> removed;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_peers.find(socketId.toStdString());
            if (it == m_peers.end())
                return;
            // This copy keeps the peer alive through the erase, which would otherwise destroy it,
            // and wait for its thread, under the lock.
            removed = it->second;
            m_peers.erase(it);
        }
        // Destroyed (thread ended and waited for) outside the registry lock
        // when nobody else holds it. A peer cannot wait for its own thread:
        // called from there, the last reference is dropped in this object's
        // thread instead.
        if (QThread::currentThread() == removed.data())
            QMetaObject::invokeMethod(
                this, [removed]() mutable { removed.reset(); }, Qt::QueuedConnection);
        else
            removed.reset();
    }
    VEXO_CATCH_ALL(m_logName)
}

// The handle shares ownership: a peer deallocated meanwhile lives until the handle is dropped, and
// whoever drops the last one waits for the thread. An unknown id gives an empty handle.
VexoCore::SharedPointerEx<PeerBase> PeersManager::peer(const std::string& socketId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_peers.find(socketId);
    if (it == m_peers.end())
        return VexoCore::SharedPointerEx<PeerBase>();
    return it->second;
}

// Searches the whole map, as only the socket id is a key. If several peers match, which one is
// returned depends on the map's order. A peer without the parameter matches an empty string.
VexoCore::SharedPointerEx<PeerBase> PeersManager::peerByStreamKeyAndPortType(const QString& streamKey,
                                                                             const QString& portType)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_peers)
    {
        if (entry.second->initParams().value("streamKey").toString() != streamKey)
            continue;
        if (entry.second->initParams().value("portType").toString() == portType)
            return entry.second;
    }
    return VexoCore::SharedPointerEx<PeerBase>();
}

// Counts registered peers in whatever state, including those whose socket was released but which
// were not deallocated.
int PeersManager::peersCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_peers.size());
}

namespace
{
QString absentPeerText(const QString& socketId)
{
    return QString("Socket with socketId='%1' is absent in peer storage!").arg(socketId);
}
} // namespace

// An absent peer makes emitToPeer throw; the exception ends here, so the caller is not told.
void PeersManager::resolveGlobalAddress(const QString& socketId)
{
    try
    {
        emitToPeer(socketId, &PeerBase::resolveGlobalAddressSignal);
    }
    VEXO_CATCH_ALL(m_logName)
}

void PeersManager::startHolePunching(const QString& socketId)
{
    try
    {
        emitToPeer(socketId, &PeerBase::startHolePunchingSignal);
    }
    VEXO_CATCH_ALL(m_logName)
}

// Emits while holding the lock, so the peer cannot be removed between lookup and signal. The mutex
// is not recursive: a slot run directly by this emit must not call back into the registry.
void PeersManager::emitToPeer(const QString& socketId, void (PeerBase::*signal)())
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_peers.find(socketId.toStdString());
    if (it == m_peers.end())
        throw std::runtime_error(absentPeerText(socketId).toStdString());
    emit(it->second.data()->*signal)();
}
