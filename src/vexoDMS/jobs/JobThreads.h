#pragma once
// The server's background jobs (uploads, account links, camera source tests):
// each runs on its own thread, owned by this set, so that the orderly stop can
// raise one stop flag and wait for all of them within a bound instead of
// leaving them detached. One process-wide instance; every member is safe from
// any thread.
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace Corvane
{
class JobThreads
{
public:
    static JobThreads& instance();

    // Starts job on a new thread under name. False (nothing started) once the
    // stop has begun. A job that throws is logged on "main" and ends.
    bool start(const QString& name, std::function<void()> job);

    // True from the moment the stop began: long jobs poll it and end early
    // (a helper program run through HelperRun ends its program).
    bool stopping() const;

    // Raises the stop flag and waits at most budget for the running jobs;
    // true when every job ended. Jobs still running are named in the log and
    // left to end on their own.
    bool stopAndJoin(std::chrono::milliseconds budget);

    // Jobs started and not yet ended.
    int running() const;

    // Lowers the stop flag again, for a server started anew in one process.
    void reopen();

private:
    struct Job
    {
        QString name;
        std::thread thread;
        bool done = false;
    };

    void reapLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    std::list<std::shared_ptr<Job>> m_jobs;
    bool m_stopping = false;
};
} // namespace Corvane
