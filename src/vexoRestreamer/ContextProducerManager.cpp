/*
 * Moves each pipeline from a pending table to the registered table when its reader thread reports
 * ready, and only then starts its reading. Requests to shut down, erase or change the video path
 * arrive as signals connected in run. One mutex guards both tables. Methods copy or move shared
 * pointers out under it and do the slow or re-entrant work after releasing it. Stages of an erased
 * pipeline go to a thread pool, which the destructor waits for.
 */
#include "vexoRestreamer/ContextProducerManager.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/producers/EventProducer.h"
#include "vexoRestreamer/producers/TimelapseProducer.h"

#include <QDir>
#include <QSemaphore>
#include <algorithm>
#include <stdexcept>
#include <vector>

namespace VexoStreamer
{
namespace
{
// A pipeline object lives in the manager's thread and is destroyed there:
// a last reference dropped elsewhere hands the deletion to that thread.
void deletePipeline(ContextProducer* producer)
{
    QThread* home = producer->thread();
    // Deferred deletion needs a running event loop in the home thread. Once that thread has ended,
    // as in the manager's destructor, the object is deleted on the spot instead.
    if (home == QThread::currentThread() || !home || !home->isRunning())
        delete producer;
    else
        producer->deleteLater();
}
} // namespace

ContextProducerManager::ContextProducerManager()
{
    // Up to 64 erased pipelines can be torn down side by side; further ones queue. Idle pool
    // threads end after 1000 ms.
    m_reaper.setMaxThreadCount(64);
    m_reaper.setExpiryTimeout(1000);
}

ContextProducerManager::ContextProducerManager(const QString& absBaseVideoPath)
    : m_absBaseVideoPath(absBaseVideoPath)
{
    m_reaper.setMaxThreadCount(64);
    m_reaper.setExpiryTimeout(1000);
    for (const char* folder : {ContextProducer::EventsFolder, ContextProducer::TimelapseFolder,
                               ContextProducer::FullTimelapseFolder})
        QDir().mkpath(absBaseVideoPath + "/" + folder);
}

ContextProducerManager::~ContextProducerManager()
{
    // The thread has to end before the tables are emptied, so that no handler still works on them
    // and deletePipeline takes its direct branch.
    quitAndWait();
    std::unordered_map<std::string, std::shared_ptr<ContextProducer>> producers;
    std::unordered_map<std::string, std::shared_ptr<ContextProducer>> pending;
    {
        // Swapping into locals lets the pipelines be destroyed without holding the mutex, which
        // their teardown could otherwise need from another thread.
        std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
        producers.swap(m_producers);
        pending.swap(m_pending);
    }
    // Every reader gives up its open or read first, so N stalled cameras
    // cost one short wait, not N time-outs, when the pipelines go below.
    for (auto* map : {&producers, &pending})
        for (const auto& entry : *map)
            if (entry.second)
                entry.second->stopReading();
    producers.clear();
    pending.clear();
    // Pipelines erased earlier may still have stages being released in the pool.
    m_reaper.waitForDone();
}

void ContextProducerManager::run()
{
    ManagerBase::run();
    connect(this, &ContextProducerManager::shutdownByProducerKeySignal, this,
            [this](const QString& key) { shutdownByProducerKeySlot(key); });
    connect(this, &ContextProducerManager::eraseByProducerKeySignal, this,
            [this](const QString& key) { eraseByProducerKeySlot(key); });
    connect(this, &ContextProducerManager::setAbsBaseVideoPathSignal, this,
            [this](SpDto dto) { setAbsBaseVideoPathSlot(dto); });
    // Emitted after the three connections above, so a listener that waits for it can send requests
    // that will find their handler.
    emit initFinished();
    exec();
}

bool ContextProducerManager::finishRecordings(int timeoutMs)
{
    // Pending pipelines are left out: their reading has not been started.
    std::vector<std::shared_ptr<ContextProducer>> producers;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
        for (const auto& entry : m_producers)
            producers.push_back(entry.second);
    }
    // Shared with the requests, so a stage that finishes after the time-out still releases a live
    // semaphore.
    auto done = std::make_shared<QSemaphore>();
    int requests = 0;
    for (const auto& producer : producers)
        requests += producer->finishRecordings(done);
    // Waits for one release per request: with 6 requests, 5 releases in time give false. No
    // requests give true at once. The clamp matters because QSemaphore takes a negative time-out
    // as waiting without limit.
    return done->tryAcquire(requests, std::max(0, timeoutMs));
}

std::shared_ptr<ContextProducer> ContextProducerManager::createContextProducer(const QJsonObject& config)
{
    // sharedFromThis yields null when no QSharedPointer owns the manager, and the pipeline could
    // then not refer back to it.
    VexoCore::SharedPointerEx<ContextProducerManager> self(sharedFromThis());
    if (self.isNull())
        VEXO_THROW(QStringLiteral("the pipeline manager is not owned by a shared pointer"));
    std::shared_ptr<ContextProducer> producer(new ContextProducer(self, config), &deletePipeline);
    const std::string key = producer->key();
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
        m_pending.emplace(key, producer);
        if (!m_heapTrimmer)
            m_heapTrimmer = std::make_unique<VexoCore::HeapTrimmer>();
    }
    // The one-shot start is in place before the pipeline moves to the
    // manager's thread, where its reader's ready notice is delivered.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        producer.get(), &ContextProducer::readerThreadInited, producer.get(),
        [this, key, config, connection]()
        {
            // The connection sits in a shared holder because connect returns it only after the
            // lambda has been built. Cutting it first makes a repeated ready notice harmless.
            QObject::disconnect(*connection);
            // Passes the key, not the shared pointer: a captured pointer would let the pipeline
            // keep itself alive through its own connection.
            onReaderThreadInited(key, config);
        },
        Qt::DirectConnection);
    producer->moveToThread(this);
    return producer;
}

void ContextProducerManager::onReaderThreadInited(const std::string& key, const QJsonObject& config)
{
    std::shared_ptr<ContextProducer> producer;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
        auto found = m_pending.find(key);
        // The pipeline was erased before its reader became ready, so there is nothing to start.
        if (found == m_pending.end())
            return;
        producer = found->second;
        m_pending.erase(found);
    }
    // Registered before reading starts, so a lookup by key made during the start already succeeds.
    appendContextProducer(producer);
    const int typeCode = config.value("deviceTypeCode").toInt();
    const QString source = config.value("source").toString();
    // Only the low byte is kept: 258 becomes 2. A missing code reads as 0.
    producer->startReading(source, static_cast<std::uint8_t>(typeCode & 0xff));
}

// The returned pointer keeps the pipeline object alive after an erase, but its stage handles are
// empty by then.
std::shared_ptr<ContextProducer> ContextProducerManager::producerByKey(const std::string& key) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
    auto found = m_producers.find(key);
    return found == m_producers.end() ? nullptr : found->second;
}

bool ContextProducerManager::contains(const QString& key) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
    return m_producers.count(key.toStdString()) > 0;
}

QStringList ContextProducerManager::keys() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
    QStringList found;
    for (const auto& entry : m_producers)
        found << QString::fromStdString(entry.first);
    return found;
}

int ContextProducerManager::pendingCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
    return static_cast<int>(m_pending.size());
}

QString ContextProducerManager::absBaseVideoPath() const
{
    std::lock_guard<std::recursive_mutex> lock(m_pathMutex);
    return m_absBaseVideoPath;
}

void ContextProducerManager::appendContextProducer(std::shared_ptr<ContextProducer> producer)
{
    if (!producer)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
    // The move is only a cast here, so key() still sees a valid pointer whichever argument is
    // evaluated first. A key already present keeps its pipeline.
    m_producers.emplace(producer->key(), std::move(producer));
}

// Signals a registered or pending pipeline and leaves it in its table; removal is a separate
// request. Exceptions are caught here because they must not escape into Qt's event loop.
void ContextProducerManager::shutdownByProducerKeySlot(const QString& key)
{
    try
    {
        std::shared_ptr<ContextProducer> producer;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
            const std::string wanted = key.toStdString();
            auto found = m_producers.find(wanted);
            if (found == m_producers.end())
            {
                found = m_pending.find(wanted);
                if (found == m_pending.end())
                    throw std::runtime_error("Failed to find producer ");
            }
            if (!found->second)
                throw std::runtime_error("Failed to obtain producer ");
            producer = found->second;
        }
        // Emitted after unlocking, so directly connected handlers do not run under the map mutex.
        emit producer->shutdownSignal();
    }
    VEXO_CATCH_ALL(logName())
}

void ContextProducerManager::eraseByProducerKeySlot(const QString& key)
{
    std::shared_ptr<ContextProducer> removed;
    std::unique_ptr<VexoCore::HeapTrimmer> idleTrimmer;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
        const std::string wanted = key.toStdString();
        for (auto* map : {&m_producers, &m_pending})
        {
            auto found = map->find(wanted);
            if (found != map->end())
            {
                removed = std::move(found->second);
                map->erase(found);
            }
        }
        // Moved to a local, the trimmer is destroyed after the lock is released. The next created
        // pipeline finds the member null and makes a new one.
        if (m_producers.empty() && m_pending.empty())
            idleTrimmer = std::move(m_heapTrimmer);
    }
    if (!removed)
        return;
    // The pipeline object goes here, outside the lock; its stages (whose
    // threads may be held up by a stalled camera) are joined in the reaper,
    // so this thread goes on relaying the other cameras' packets.
    auto stages = std::make_shared<std::vector<QSharedPointer<QObject>>>(removed->takeStages());
    removed.reset();
    // The job shares one vector instead of copying it, as copied handles would keep each stage
    // alive beyond its reset and break the release order.
    m_reaper.start(
        [stages]()
        {
            // Released one by one in the pipeline's order (YouTube first,
            // reader last).
            for (auto& stage : *stages)
                stage.reset();
        });
}

void ContextProducerManager::setAbsBaseVideoPathSlot(SpDto dto)
{
    try
    {
        if (!dto)
            VEXO_THROW(QStringLiteral("DTO is absent"));
        const QString path = dto->value("path").toString();
        {
            std::lock_guard<std::recursive_mutex> lock(m_pathMutex);
            m_absBaseVideoPath = path;
        }
        std::vector<std::shared_ptr<ContextProducer>> producers;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
            for (auto* map : {&m_producers, &m_pending})
                for (const auto& entry : *map)
                    producers.push_back(entry.second);
        }
        // Works on a snapshot, so neither mutex is held while the stages' signals are emitted.
        for (const auto& producer : producers)
        {
            // A failure in one pipeline is logged with its key and the remaining ones still get
            // the path.
            try
            {
                const auto events = producer->eventProducer();
                const auto eventTimelapse = producer->eventTimelapseProducer();
                const auto fullTimelapse = producer->fullTimelapseProducer();
                // For a path of /data/video the three recorders get /data/video/events,
                // /data/video/tmlps and /data/video/tmlpsLong. Unlike the constructor, this slot
                // creates no folders.
                emit events->setAbsPathStorageSignal(VexoCore::DTO::makeShared(
                    VexoCore::DTO{{"path", path + "/" + ContextProducer::EventsFolder}}));
                emit eventTimelapse->setAbsPathStorageSignal(VexoCore::DTO::makeShared(
                    VexoCore::DTO{{"path", path + "/" + ContextProducer::TimelapseFolder}}));
                emit fullTimelapse->setAbsPathStorageSignal(VexoCore::DTO::makeShared(
                    VexoCore::DTO{{"path", path + "/" + ContextProducer::FullTimelapseFolder}}));
            }
            catch (const std::exception& e)
            {
                VexoCore::Log::exception(
                    logName(), VEXO_LOCATION, e,
                    QString("ctxProducerKey: %1").arg(QString::fromStdString(producer->key())));
            }
        }
    }
    VEXO_CATCH_ALL(logName())
}
} // namespace VexoStreamer
