#pragma once
// Measuring helpers of the pipeline benchmarks: CPU seconds of this process
// or of its finished children, and running the ffmpeg program quietly.
#include <QProcess>
#include <QStringList>
#include <sys/resource.h>

namespace PipelineBench
{
// who: RUSAGE_SELF or RUSAGE_CHILDREN.
inline double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// True when ffmpeg ran to a zero exit within ten minutes.
inline bool runFfmpeg(const QStringList& args)
{
    QProcess process;
    process.start("ffmpeg", QStringList{"-nostdin", "-y", "-v", "error"} + args);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}
} // namespace PipelineBench
