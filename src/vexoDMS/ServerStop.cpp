#include "ServerStop.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>
#include <QVector>
#include <algorithm>
#include <mutex>

namespace Corvane
{
namespace
{
struct Step
{
    QString name;
    ServerStop::StopFunction stop;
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
constexpr unsigned long kClientNoticePauseMs = 100;
} // namespace

void ServerStop::addStep(const QString& name, StopFunction stop)
{
    steps().append({name, std::move(stop)});
}

void ServerStop::setClientStopNotice(std::function<void()> notice)
{
    clientStopNotice() = std::move(notice);
}

void ServerStop::request(const QString& reason)
{
    {
        std::lock_guard<std::mutex> lock(requestMutex());
        if (stopRequested())
            return;
        stopRequested() = true;
    }
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app, [reason] { stopOnMainThread(reason); }, Qt::QueuedConnection);
}

void ServerStop::stopOnMainThread(const QString& reason)
{
    try
    {
        VexoCore::Log::info("main", QString("Stop requested: %1").arg(reason));
        if (clientStopNotice())
            clientStopNotice()();
        else
            VexoCore::Log::warn("main", "Stop notice to the local client is not available yet");
        QThread::msleep(kClientNoticePauseMs);
    }
    VEXO_CATCH_ALL("main")
    quitEventLoop(0);
}

void ServerStop::quitEventLoop(int exitCode)
{
    QCoreApplication::exit(exitCode);
}

std::chrono::milliseconds ServerStop::totalBudget()
{
    return kTotalBudget;
}

bool ServerStop::runSteps()
{
    bool allEnded = true;
    QElapsedTimer total;
    total.start();
    QVector<Step> pending;
    pending.swap(steps());
    for (auto it = pending.rbegin(); it != pending.rend(); ++it)
    {
        const auto left =
            std::max(std::chrono::milliseconds(0), kTotalBudget - std::chrono::milliseconds(total.elapsed()));
        const auto budget = std::min(kStepBudget, left);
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
} // namespace Corvane
