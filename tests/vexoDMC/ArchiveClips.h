#pragma once
// Recordings for the archive suites: short clips of FFmpeg's generated test
// pictures, and the seconds of the day of a moment, as the timeline places it.
// Thread: the test's main thread.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace ArchiveClips
{
inline bool runFfmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}
// A clip of a moving test picture, one key frame a second.
inline bool makeClip(const QString& path, const QString& source, int seconds)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return runFfmpeg({"-f", "lavfi", "-i", source + "=size=320x240:rate=10", "-t", QString::number(seconds),
                      "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p", path});
}
inline double secondsOfDay(double epochMs)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(epochMs));
    return t.time().msecsSinceStartOfDay() / 1000.0;
}
} // namespace ArchiveClips
