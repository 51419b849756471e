#pragma once
// One run of an external helper program (camera scan, Telegram, YouTube):
// start it with its arguments in a working folder, wait for it while polling
// a stop condition (the job set's stop flag by default), and report how it
// ended. The one way the server runs its helper programs. Used on the job's
// own thread; the QProcess lives and dies inside run().
#include <QString>
#include <QStringList>
#include <functional>

namespace Corvane
{
class HelperRun
{
public:
    enum class Outcome
    {
        NotStarted, // the program could not be started (missing, not executable)
        Exited,     // it ended by itself; exitCode holds its status
        Crashed,    // it ended by a signal
        Stopped,    // the stop condition ended it (terminated, then killed)
        TimedOut    // it outlived the time limit and was ended
    };

    struct Result
    {
        Outcome outcome = Outcome::NotStarted;
        int exitCode = -1;
        // Exited with status 0.
        bool succeeded() const { return outcome == Outcome::Exited && exitCode == 0; }
    };

    HelperRun(QString program, QStringList arguments);

    void setWorkingFolder(const QString& folder);
    // Polled every pollMs while the program runs; true ends the program. The
    // default is JobThreads' stop flag.
    void setStopCondition(std::function<bool()> stop);
    // Called every pollMs while the program runs (exchange-file polling).
    void setTick(std::function<void()> tick);
    void setPollMs(int pollMs);
    // 0 (the default): no limit.
    void setTimeLimitMs(qint64 limitMs);

    Result run();

private:
    QString m_program;
    QStringList m_arguments;
    QString m_workingFolder;
    std::function<bool()> m_stop;
    std::function<void()> m_tick;
    int m_pollMs = 500;
    qint64 m_limitMs = 0;
};
} // namespace Corvane
