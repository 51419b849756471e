/*
 * Holds shared ownership of consumers by key and releases them on request. Callers add and look up
 * entries directly under the map mutex, while an erase request travels by signal to the handler
 * connected in run.
 */
#include "vexoRestreamer/consumers/ConsumerManager.h"

namespace VexoStreamer
{
ConsumerManager::ConsumerManager() = default;

ConsumerManager::~ConsumerManager()
{
    // Stopping the thread first means no erase request is being handled while the map is emptied.
    quitAndWait();
    std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
    m_consumers.clear();
}

void ConsumerManager::appendConsumer(std::shared_ptr<ConsumerBase> consumer)
{
    if (!consumer)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
    m_consumers.emplace(consumer->key(), std::move(consumer));
}

std::shared_ptr<ConsumerBase> ConsumerManager::consumerByKey(const std::string& key) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
    auto found = m_consumers.find(key);
    // The caller gets its own share, so the consumer outlives an erase that happens while it is in
    // use.
    return found == m_consumers.end() ? nullptr : found->second;
}

int ConsumerManager::count() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
    return static_cast<int>(m_consumers.size());
}

void ConsumerManager::run()
{
    ManagerBase::run();
    // Connected before initFinished, so whoever waits for that signal can emit erase requests at
    // once.
    connect(this, &ConsumerManager::eraseByKeySignal, this, [this](const QString& key) { eraseByKey(key); });
    emit initFinished();
    exec();
}

void ConsumerManager::eraseByKey(const QString& key)
{
    // The consumer is destroyed here, under the lock: its destructor waits
    // for its thread.
    std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
    m_consumers.erase(key.toStdString());
}
} // namespace VexoStreamer
