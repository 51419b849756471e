#pragma once
// A suite whose verdict depends on the time of day (what "today" holds,
// a recording before or after midnight) runs at a time it sets, not at the
// computer's: before main() the process starts itself again with
// libfaketime preloaded (Debian's faketime), its wall clock moved by a fixed
// offset to today at the given time and running on from there, the steady
// clock left alone (timeouts and waits stay real). The programs it starts
// (the media server, ffmpeg) inherit the same offset, so every process of
// the suite reads the same time. Today is the computer's date (or the one an
// outer offset, scripts/at-hour.sh, gives: the offsets add up). Without
// libfaketime the suite runs on the computer's clock and says so. The waits
// on the steady clock are sent past libfaketime, which gets them wrong
// (CORVANE_CLOCK_WAITS, preloaded before it). The library is the one without
// its own lock (as scripts/at-hour.sh uses): the offset is read from the
// environment and never changes, and the locking variant takes two system
// calls per read of the wall clock.
// Use: CORVANE_FIXED_TIME_OF_DAY("14:00:00") once in the suite's source.
// Thread: the process's start, before main() and any other thread.
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace FixedTimeOfDay
{
inline const char* library()
{
    return "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
}

// The FAKETIME setting that puts the wall clock at today's time of day: an
// offset from the computer's clock (added to an outer offset, as
// scripts/at-hour.sh sets it), which child processes share; an outer setting
// of another form keeps a start time ("@date time") instead.
inline QByteArray fakeClockFor(const char* timeOfDay)
{
    const QDateTime now = QDateTime::currentDateTime(); // the outer faked clock, if any
    const QDateTime target(now.date(), QTime::fromString(QString::fromLatin1(timeOfDay), "hh:mm:ss"));
    const QString outer = QString::fromLocal8Bit(qgetenv("FAKETIME")).trimmed();
    const QRegularExpressionMatch offset = QRegularExpression("^([+-]\\d+)s?$").match(outer);
    if (!outer.isEmpty() && !offset.hasMatch())
        return "@" + target.toString("yyyy-MM-dd hh:mm:ss").toLatin1();
    const qint64 seconds = (outer.isEmpty() ? 0 : offset.captured(1).toLongLong()) + now.secsTo(target);
    return (seconds < 0 ? QByteArray::number(seconds) : "+" + QByteArray::number(seconds)) + "s";
}

// Starts the process again at the time of day ("hh:mm:ss"), unless it runs
// at it already; returns only when it does not start again.
inline void restartAt(const char* timeOfDay)
{
    if (qgetenv("CORVANE_TIME_OF_DAY") == timeOfDay)
        return;
    if (access(library(), R_OK) != 0)
    {
        fprintf(stderr,
                "FixedTimeOfDay: %s is missing (Debian package faketime): running on the computer's clock\n",
                library());
        return;
    }
    QFile commandLine("/proc/self/cmdline");
    if (!commandLine.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> words = commandLine.readAll().split('\0');
    std::vector<QByteArray> kept;
    for (const QByteArray& word : words)
        kept.push_back(word);
    // (the list ends in a NUL: its last piece is empty)
    if (!kept.empty() && kept.back().isEmpty())
        kept.pop_back();
    std::vector<char*> argv;
    for (QByteArray& word : kept)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const QByteArray when = fakeClockFor(timeOfDay);
    setenv("CORVANE_TIME_OF_DAY", timeOfDay, 1);
    setenv("FAKETIME", when.constData(), 1);
    setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
    // (an outer faketime has preloaded the library and its waits already)
    QByteArray preload = qgetenv("LD_PRELOAD");
    if (!preload.contains("libfaketime"))
    {
        const QByteArray ours = QByteArray(CORVANE_CLOCK_WAITS) + ":" + library();
        preload = preload.isEmpty() ? ours : ours + ":" + preload;
    }
    setenv("LD_PRELOAD", preload.constData(), 1);
    execv("/proc/self/exe", argv.data());
    fprintf(stderr, "FixedTimeOfDay: could not start again: running on the computer's clock\n");
}
} // namespace FixedTimeOfDay

#define CORVANE_FIXED_TIME_OF_DAY(timeOfDay)                                                                 \
    namespace                                                                                                \
    {                                                                                                        \
    const bool fixedTimeOfDay = (FixedTimeOfDay::restartAt(timeOfDay), true);                                \
    }
