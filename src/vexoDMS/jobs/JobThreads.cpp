/*
 * Keeps a list of jobs under one mutex, each with its thread and a done flag. start() adds an
 * entry, the job's thread marks it done and signals m_ended at its end, and the finished thread is
 * joined later, by the next start() or by stopAndJoin(). Once m_stopping is set, start() refuses
 * jobs until reopen().
 */
#include "vexoDMS/jobs/JobThreads.h"

#include "vexoCore/Log.h"

#include <exception>

namespace Corvane
{
JobThreads& JobThreads::instance()
{
    // Never destroyed: jobs left running after a bounded stop may still end
    // while static objects go away.
    static auto* jobs = new JobThreads;
    return *jobs;
}

bool JobThreads::start(const QString& name, std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping)
        return false;
    reapLocked();
    auto entry = std::make_shared<Job>();
    entry->name = name;
    m_jobs.push_back(entry);
    // m_mutex is held until start() returns, so even a very short job cannot be marked done before
    // entry->thread is assigned.
    entry->thread = std::thread(
        [this, entry, job = std::move(job)]
        {
            try
            {
                job();
            }
            catch (const std::exception& e)
            {
                VexoCore::Log::error(
                    "main", QString("Job %1 failed: %2").arg(entry->name, QString::fromUtf8(e.what())));
            }
            catch (...)
            {
                VexoCore::Log::error("main", QString("Job %1 failed").arg(entry->name));
            }
            // Locked only after the job has ended, because the job itself may call stopping(),
            // which takes the same mutex.
            std::lock_guard<std::mutex> done(m_mutex);
            entry->done = true;
            m_ended.notify_all();
        });
    return true;
}

bool JobThreads::stopping() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopping;
}

int JobThreads::running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (const auto& job : m_jobs)
        count += job->done ? 0 : 1;
    return count;
}

bool JobThreads::stopAndJoin(std::chrono::milliseconds budget)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopping = true;
    const auto allDone = [this]
    {
        for (const auto& job : m_jobs)
            if (!job->done)
                return false;
        return true;
    };
    // The wait releases the mutex, which lets the jobs poll stopping() and mark themselves done
    // meanwhile.
    const bool ended = m_ended.wait_for(lock, budget, allDone);
    reapLocked();
    for (const auto& job : m_jobs)
    {
        // The thread keeps its own reference to the entry it marks done.
        VexoCore::Log::warn("main", QString("Job %1 still runs at the stop").arg(job->name));
        // Destroying a joinable std::thread ends the process, so each one left is detached before
        // the list is cleared.
        job->thread.detach();
    }
    m_jobs.clear();
    return ended;
}

void JobThreads::reopen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = false;
}

// The caller holds m_mutex. Joining under it does not deadlock, since a thread seen as done has
// already given the mutex back.
void JobThreads::reapLocked()
{
    for (auto it = m_jobs.begin(); it != m_jobs.end();)
    {
        if ((*it)->done)
        {
            (*it)->thread.join();
            it = m_jobs.erase(it);
        }
        else
            ++it;
    }
}
} // namespace Corvane
