#include "vexoDMS/server/threads/onfivSearchEngine/OnvifSearchManager.h"

#include "vexoDMS/server/threads/onfivSearchEngine/OnvifSearchThread.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <vector>

namespace Corvane
{
namespace
{
// The user id of a begin or stop message, as text (a number and its text are one user).
QString ownerText(const VexoCore::DTO& message)
{
    return message.value("idOwner").toVariant().toString();
}
} // namespace

OnvifSearchManager::~OnvifSearchManager()
{
    quitAndWait();
    shutdown();
}

QString OnvifSearchManager::dataFolder() const
{
    const QString folder = paramsValue("dataFolder").toString();
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() + "/../var/lib/vexoDMS" : folder;
}

void OnvifSearchManager::run()
{
    try
    {
        VexoThreadBase::run();
        m_db = VexoCore::DBSimple::initSpDB("OnvifSearchManager", dataFolder(), true);
        emit initFinished();
        exec();
    }
    VEXO_CATCH_ALL(logName())
    m_db.reset();
}

VexoCore::SharedPointerEx<OnvifSearchThread>
OnvifSearchManager::getOnvifSearchThread(const std::string& searchUuid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_threads.find(searchUuid);
    return it == m_threads.end() ? VexoCore::SharedPointerEx<OnvifSearchThread>() : it->second.thread;
}

void OnvifSearchManager::addOnvifSearchThread(const VexoCore::SharedPointerEx<OnvifSearchThread>& thread)
{
    if (thread.isNull())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threads.emplace(thread->searchUuid(), Search{thread, QString()});
}

VexoCore::SharedPointerEx<OnvifSearchThread>
OnvifSearchManager::beginSearch(const std::string& searchUuid, const VexoCore::DTO& beginMessage,
                                std::shared_ptr<void> slot)
{
    VexoCore::SharedPointerEx<OnvifSearchThread> thread(
        new OnvifSearchThread(VexoCore::SharedPointerEx<OnvifSearchManager>(sharedFromThis()), searchUuid));
    {
        // A second search under one key would end (and release) the first one's registration.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_threads.emplace(searchUuid, Search{thread, ownerText(beginMessage), std::move(slot)}).second)
            return {};
    }
    OnvifSearchThread* raw = thread.data();
    connect(
        raw, &VexoCore::VexoThreadBase::initFinished, raw,
        [raw, beginMessage] { emit raw->beginSearchSignal(beginMessage); }, Qt::DirectConnection);
    thread->start(QThread::InheritPriority);
    return thread;
}

OnvifSearchManager::StopOutcome OnvifSearchManager::stopSearch(const std::string& searchUuid,
                                                               const VexoCore::DTO& stopMessage)
{
    VexoCore::SharedPointerEx<OnvifSearchThread> thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_threads.find(searchUuid);
        if (it == m_threads.end())
            return stopEnded(searchUuid, stopMessage);
        if (it->second.idOwner.isEmpty() || it->second.idOwner != ownerText(stopMessage))
            return StopOutcome::OtherOwner;
        thread = it->second.thread;
    }
    emit thread->stopSearchSignal(stopMessage);
    return StopOutcome::Stopped;
}

OnvifSearchManager::StopOutcome OnvifSearchManager::stopEnded(const std::string& searchUuid,
                                                              const VexoCore::DTO& stopMessage)
{
    const auto ended = std::find_if(m_ended.rbegin(), m_ended.rend(),
                                    [&searchUuid](const auto& entry) { return entry.first == searchUuid; });
    if (ended == m_ended.rend())
        return StopOutcome::UnknownKey;
    if (ended->second.isEmpty() || ended->second != ownerText(stopMessage))
        return StopOutcome::OtherOwner;
    const QVariant sign = stopMessage.value("sign").toVariant();
    QMetaObject::invokeMethod(
        this,
        [this, sign, searchUuid]
        {
            try
            {
                OnvifSearchThread::pushSearchEnd(m_db.data(), sign, searchUuid);
            }
            VEXO_CATCH_ALL(logName())
        },
        Qt::QueuedConnection);
    return StopOutcome::Stopped;
}

void OnvifSearchManager::searchEnded(const std::string& searchUuid)
{
    // Queued: the thread that reports the end is never the one that destroys the search.
    QMetaObject::invokeMethod(
        this, [this, searchUuid] { releaseEnded(searchUuid); }, Qt::QueuedConnection);
}

void OnvifSearchManager::releaseEnded(const std::string& searchUuid)
{
    VexoCore::SharedPointerEx<OnvifSearchThread> ended;
    std::shared_ptr<void> slot;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_threads.find(searchUuid);
        if (it == m_threads.end())
            return;
        ended = it->second.thread;
        m_ended.emplace_back(searchUuid, it->second.idOwner);
        while (m_ended.size() > static_cast<size_t>(EndedKept))
            m_ended.pop_front();
        slot = std::move(it->second.slot);
        m_threads.erase(it);
    }
    // Dropped here, in the manager's thread: the last reference destroys the
    // thread, whose destructor waits for the end of its scan; only then is
    // the requester's slot free again.
    ended.reset();
    slot.reset();
}

void OnvifSearchManager::stopSearches()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_threads)
        entry.second.thread->stopScan();
}

void OnvifSearchManager::shutdown()
{
    std::unordered_map<std::string, Search> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        threads.swap(m_threads);
    }
    for (auto& entry : threads)
        entry.second.thread->stopScan();
    threads.clear();
}

int OnvifSearchManager::searchCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_threads.size());
}
} // namespace Corvane
