#include "ServerStop.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>
#include <QVector>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace Corvane
{
namespace
{
struct Step
{
    QString name;
    ServerStop::StopFunction stop;
    QString runAfter; // empty: its own place, newest first
    ServerStop::Budget budget = ServerStop::Budget::Shared;
};

QVector<Step>& steps()
{
    static QVector<Step> registered;
    return registered;
}

std::function<void()>& clientStopNotice()
{
    static std::function<void()> notice;
    return notice;
}

std::mutex& requestMutex()
{
    static std::mutex m;
    return m;
}

bool& stopRequested()
{
    static bool requested = false;
    return requested;
}

constexpr std::chrono::milliseconds kStepBudget{10000};
constexpr std::chrono::milliseconds kTotalBudget{30000};
// The steps end the process right after their total; the watch ends it
// this much later only when a step waits past every bound.
constexpr std::chrono::milliseconds kProcessBound{35000};
// The end waits for the settings' write and a journal save under way this
// long at most together; the watch's end is cut off this much later
// whatever it waits for (a log on a disk that does not answer).
constexpr std::chrono::milliseconds kEndWait{8000};
constexpr std::chrono::milliseconds kEndBound{10000};
constexpr unsigned long kClientNoticePauseMs = 100;

// The exit code the event loop was given: the watch ends with it.
std::atomic<int> g_exitCode{0};

std::function<void(int)>& processEnd()
{
    static std::function<void(int)> end;
    return end;
}

// Held for good by the first caller of endProcess: the process ends in it.
std::mutex& endMutex()
{
    static std::mutex m;
    return m;
}

std::once_flag& watchArmed()
{
    static std::once_flag armed;
    return armed;
}
} // namespace

void ServerStop::addStep(const QString& name, StopFunction stop, Budget budget)
{
    steps().append({name, std::move(stop), QString(), budget});
}

void ServerStop::addStepAfter(const QString& runAfter, const QString& name, StopFunction stop)
{
    steps().append({name, std::move(stop), runAfter, Budget::Shared});
}

namespace
{
// Newest first; then each step that names another moves right behind it (or
// behind the steps already moved there, with the steps that follow those),
// keeping the newest-first order among them. A step may name one that moves
// itself.
QVector<Step> inRunOrder(const QVector<Step>& registered)
{
    const auto indexOf = [](const QVector<Step>& steps, const QString& name)
    {
        for (int i = 0; i < steps.size(); ++i)
            if (steps[i].name == name)
                return i;
        return -1;
    };
    QVector<Step> order(registered.rbegin(), registered.rend());
    QVector<Step> moved;
    for (auto it = order.begin(); it != order.end();)
    {
        if (!it->runAfter.isEmpty() && it->runAfter != it->name && indexOf(registered, it->runAfter) >= 0)
        {
            moved.append(*it);
            it = order.erase(it);
        }
        else
            ++it;
    }
    QStringList placed;
    while (!moved.isEmpty())
    {
        int next = 0;
        while (next < moved.size() && indexOf(order, moved[next].runAfter) < 0)
            ++next;
        if (next == moved.size())
        {
            // Steps that name each other in a circle keep their own order.
            order += moved;
            break;
        }
        const Step step = moved.takeAt(next);
        int at = indexOf(order, step.runAfter) + 1;
        while (at < order.size() && placed.contains(order[at].name))
            ++at;
        order.insert(at, step);
        placed << step.name;
    }
    return order;
}
} // namespace

QStringList ServerStop::stepOrder()
{
    QStringList names;
    for (const Step& step : inRunOrder(steps()))
        names << step.name;
    return names;
}

void ServerStop::setClientStopNotice(std::function<void()> notice)
{
    clientStopNotice() = std::move(notice);
}

void ServerStop::request(const QString& reason, Clients clients)
{
    {
        std::lock_guard<std::mutex> lock(requestMutex());
        if (stopRequested())
            return;
        stopRequested() = true;
    }
    armWatch();
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app, [reason, clients] { stopOnMainThread(reason, clients); }, Qt::QueuedConnection);
}

void ServerStop::stopOnMainThread(const QString& reason, Clients clients)
{
    try
    {
        VexoCore::Log::info("main", QString("Stop requested: %1").arg(reason));
        if (clients == Clients::Close)
        {
            if (clientStopNotice())
                clientStopNotice()();
            else
                VexoCore::Log::warn("main", "Stop notice to the local client is not available yet");
            QThread::msleep(kClientNoticePauseMs);
        }
    }
    VEXO_CATCH_ALL("main")
    quitEventLoop(0);
}

void ServerStop::quitEventLoop(int exitCode)
{
    g_exitCode = exitCode;
    QCoreApplication::exit(exitCode);
}

std::chrono::milliseconds ServerStop::totalBudget()
{
    return kTotalBudget;
}

std::chrono::milliseconds ServerStop::processBound()
{
    return kProcessBound;
}

std::chrono::milliseconds ServerStop::endWait()
{
    return kEndWait;
}

std::chrono::milliseconds ServerStop::endBound()
{
    return kEndBound;
}

void ServerStop::setProcessEnd(std::function<void(int)> end)
{
    processEnd() = std::move(end);
}

void ServerStop::armWatch()
{
    std::call_once(watchArmed(),
                   []
                   {
                       const auto deadline = std::chrono::steady_clock::now() + kProcessBound;
                       std::thread(
                           [deadline]
                           {
                               std::this_thread::sleep_until(deadline);
                               if (!processEnd())
                                   return;
                               // The end itself may wait on what hangs (a
                               // lock of the log, a disk that does not
                               // answer): past its own bound the process
                               // ends without it.
                               std::thread(
                                   []
                                   {
                                       std::this_thread::sleep_for(kEndBound);
                                       ::_exit(g_exitCode);
                                   })
                                   .detach();
                               try
                               {
                                   VexoCore::Log::error(
                                       "main", QString("The stop has not ended within %1 ms: the process "
                                                       "ends without what still waits")
                                                   .arg(kProcessBound.count()));
                               }
                               catch (...)
                               {
                               }
                               endProcess(g_exitCode);
                           })
                           .detach();
                   });
}

void ServerStop::endProcess(int exitCode)
{
    if (!processEnd())
        return;
    // Never unlocked: the process ends in the first caller; a second one
    // (the watch, or the steps' end) waits here for that.
    endMutex().lock();
    processEnd()(exitCode);
}

bool ServerStop::runWithin(const QString& name, std::chrono::milliseconds budget, std::function<void()> call)
{
    struct State
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    std::thread thread(
        [state, name, call = std::move(call)]() mutable
        {
            try
            {
                call();
            }
            VEXO_CATCH_ALL("main")
            // What the call holds goes here too, within the wait.
            call = nullptr;
            std::lock_guard<std::mutex> lock(state->mutex);
            state->done = true;
            state->ended.notify_all();
        });
    std::unique_lock<std::mutex> lock(state->mutex);
    const bool ended = state->ended.wait_for(lock, std::max(budget, std::chrono::milliseconds(0)),
                                             [&state] { return state->done; });
    lock.unlock();
    if (ended)
        thread.join();
    else
    {
        thread.detach();
        VexoCore::Log::warn(
            "main",
            QString("%1 goes on without a wait: it did not end within %2 ms").arg(name).arg(budget.count()));
    }
    return ended;
}

bool ServerStop::runSteps()
{
    armWatch();
    bool allEnded = true;
    QElapsedTimer total;
    total.start();
    QVector<Step> registered;
    registered.swap(steps());
    const QVector<Step> pending = inRunOrder(registered);
    for (auto it = pending.begin(); it != pending.end(); ++it)
    {
        // What the reserved steps still to come keep aside of the total.
        std::chrono::milliseconds reserved{0};
        for (auto later = it + 1; later != pending.end(); ++later)
            if (later->budget == Budget::Reserved)
                reserved += kStepBudget;
        const auto left = std::max(std::chrono::milliseconds(0),
                                   kTotalBudget - reserved - std::chrono::milliseconds(total.elapsed()));
        const auto budget = it->budget == Budget::Reserved ? kStepBudget : std::min(kStepBudget, left);
        bool ended = false;
        try
        {
            VexoCore::Log::info("main", QString("Stopping %1").arg(it->name));
            ended = it->stop(budget);
        }
        VEXO_CATCH_ALL("main")
        if (ended)
            VexoCore::Log::info("main", QString("%1 stopped").arg(it->name));
        else
        {
            allEnded = false;
            VexoCore::Log::error("main",
                                 QString("%1 did not stop within %2 ms").arg(it->name).arg(budget.count()));
        }
    }
    return allEnded;
}

bool ServerStop::quitAndJoin(QThread* thread, std::chrono::milliseconds budget)
{
    if (!thread)
        return true;
    thread->quit();
    return thread->wait(static_cast<unsigned long>(std::max<std::int64_t>(budget.count(), 0)));
}

bool ServerStop::drain(QThread* thread, std::chrono::milliseconds budget)
{
    if (!thread || thread->thread() != thread || !thread->isRunning())
        return true;
    auto done = std::make_shared<QSemaphore>();
    // Posted behind every call already queued: it runs after them.
    QMetaObject::invokeMethod(
        thread, [done] { done->release(); }, Qt::QueuedConnection);
    return done->tryAcquire(1, static_cast<int>(std::max<std::int64_t>(budget.count(), 0)));
}

bool ServerStop::drainAndJoin(QThread* thread, std::chrono::milliseconds budget)
{
    if (!thread)
        return true;
    if (thread->thread() != thread || !thread->isRunning())
        return quitAndJoin(thread, budget);
    // Posted behind every call already queued: those run before the loop ends.
    QMetaObject::invokeMethod(
        thread, [thread] { thread->quit(); }, Qt::QueuedConnection);
    return thread->wait(static_cast<unsigned long>(std::max<std::int64_t>(budget.count(), 0)));
}
} // namespace Corvane
