/*
 * Starts a program, waits for it in short steps and turns the way it ended into a Result. The
 * setters only store values, so they have to be called before run(). Each pass that finds the
 * program still running calls the tick first, then asks the stop condition, then checks the time
 * limit.
 */
#include "vexoDMS/jobs/HelperRun.h"

#include "vexoDMS/jobs/JobThreads.h"

#include <QElapsedTimer>
#include <QProcess>

namespace Corvane
{
namespace
{
constexpr int kEndGraceMs = 1000;

// Gives the program one second to end by itself before it is killed, so this holds the caller for
// about two seconds at most.
void endProcess(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(kEndGraceMs))
    {
        process.kill();
        process.waitForFinished(kEndGraceMs);
    }
}
} // namespace

HelperRun::HelperRun(QString program, QStringList arguments)
    : m_program(std::move(program)), m_arguments(std::move(arguments)),
      m_stop([] { return JobThreads::instance().stopping(); })
{
}

void HelperRun::setWorkingFolder(const QString& folder)
{
    m_workingFolder = folder;
}

void HelperRun::setStopCondition(std::function<bool()> stop)
{
    m_stop = std::move(stop);
}

void HelperRun::setTick(std::function<void()> tick)
{
    m_tick = std::move(tick);
}

void HelperRun::setPollMs(int pollMs)
{
    // A wait of 0 would make the loop in run() spin, and QProcess takes -1 as no time-out at all,
    // so 1 ms is the least.
    m_pollMs = pollMs > 0 ? pollMs : 1;
}

void HelperRun::setTimeLimitMs(qint64 limitMs)
{
    m_limitMs = limitMs;
}

HelperRun::Result HelperRun::run()
{
    Result result;
    QProcess process;
    if (!m_workingFolder.isEmpty())
        process.setWorkingDirectory(m_workingFolder);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(m_program, m_arguments);
    if (!process.waitForStarted())
        return result;

    QElapsedTimer clock;
    clock.start();
    while (!process.waitForFinished(m_pollMs))
    {
        // waitForFinished() also returns false for a process that has already ended, so false
        // alone does not mean that it still runs.
        if (process.state() == QProcess::NotRunning)
            break;
        if (m_tick)
            m_tick();
        if (m_stop && m_stop())
        {
            endProcess(process);
            result.outcome = Outcome::Stopped;
            return result;
        }
        if (m_limitMs > 0 && clock.elapsed() >= m_limitMs)
        {
            endProcess(process);
            result.outcome = Outcome::TimedOut;
            return result;
        }
    }
    if (process.exitStatus() == QProcess::CrashExit)
    {
        result.outcome = Outcome::Crashed;
        return result;
    }
    result.outcome = Outcome::Exited;
    result.exitCode = process.exitCode();
    return result;
}
} // namespace Corvane
