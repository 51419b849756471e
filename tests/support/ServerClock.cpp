#include "ServerClock.h"

#include <QDateTime>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace
{
// The real time, past any libfaketime preloaded into this process (a system
// call, not the C library's clock).
qint64 realSecondsSinceEpoch()
{
    timespec now{};
    ::syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
    return now.tv_sec;
}

// How far this process's own clock stands from the real time, in seconds.
qint64 ownOffsetSeconds()
{
    return QDateTime::currentSecsSinceEpoch() - realSecondsSinceEpoch();
}
} // namespace

QString ServerClock::library()
{
    return "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
}

bool ServerClock::available()
{
    return QFile::exists(library());
}

ServerClock::ServerClock(const QString& offsetFile) : m_file(offsetFile)
{
    set("+0");
}

void ServerClock::applyTo(QProcess& process) const
{
    QProcessEnvironment env = process.processEnvironment().isEmpty()
                                  ? QProcessEnvironment::systemEnvironment()
                                  : process.processEnvironment();
    // A libfaketime the suite itself runs under gives way to this one (its
    // fixed offset would win over the file), and so do the waits it comes
    // with; other preloads stay in front. The waits go first (see
    // CORVANE_CLOCK_WAITS).
    QStringList preload;
    for (const QString& entry : env.value("LD_PRELOAD").split(QRegularExpression("[ :]"), Qt::SkipEmptyParts))
        if (!entry.contains("libfaketime") && !entry.contains("waits", Qt::CaseInsensitive))
            preload << entry;
    preload << QStringLiteral(CORVANE_CLOCK_WAITS) << library();
    for (const char* name : {"FAKETIME", "FAKETIME_SHARED", "FAKETIME_FMT", "FAKETIME_NO_CACHE"})
        env.remove(name);
    env.insert("LD_PRELOAD", preload.join(' '));
    env.insert("FAKETIME_TIMESTAMP_FILE", m_file);
    env.insert("FAKETIME_CACHE_DURATION", "1");
    env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
    process.setProcessEnvironment(env);
}

bool ServerClock::set(const QString& offset)
{
    const QRegularExpressionMatch words =
        QRegularExpression("^([+-]?)(\\d+)([smhdy]?)$").match(offset.trimmed());
    if (!words.hasMatch())
        return false;
    static const QHash<QString, qint64> unit{{"", 1},     {"s", 1},     {"m", 60},
                                             {"h", 3600}, {"d", 86400}, {"y", 365 * 86400}};
    qint64 seconds = words.captured(2).toLongLong() * unit.value(words.captured(3));
    if (words.captured(1) == "-")
        seconds = -seconds;
    seconds += ownOffsetSeconds();
    return write(QString("%1%2s").arg(seconds < 0 ? "" : "+").arg(seconds).toUtf8());
}

bool ServerClock::setTo(const QDateTime& at)
{
    return write("@" + at.toLocalTime().toString("yyyy-MM-dd HH:mm:ss").toUtf8());
}

bool ServerClock::write(const QByteArray& line)
{
    QSaveFile file(m_file);
    return file.open(QIODevice::WriteOnly) && file.write(line + "\n") > 0 && file.commit();
}
