// The clocks the suites move with libfaketime: the suite's own (a fixed time
// of day) and a media server's (ServerClock). The wall clock is moved, the
// steady clock is not, and a wait with a deadline on the steady clock (as
// Qt's and the video player's threads make) waits until that deadline:
// libfaketime alone ends each such wait at once, so that every thread
// waiting with a timeout spun.
#include "FixedTimeOfDay.h"
#include "ServerClock.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QWaitCondition>
#include <QtTest>

#include <cstring>
#include <time.h>

CORVANE_FIXED_TIME_OF_DAY("14:00:00")

namespace
{
constexpr int WaitMs = 300;
const char* const ChildKey = "CORVANE_FAKED_CLOCK_CHILD";

// How long the waits on the steady clock that threads make took, where
// one took less than WaitMs: a condition nobody signals (Qt's threads) and
// a sleep until a deadline (the video player's); empty when none did.
QString shortWaits()
{
    QStringList wrong;
    QMutex mutex;
    QWaitCondition condition;
    QElapsedTimer waited;
    {
        const QMutexLocker locker(&mutex);
        waited.start();
        condition.wait(&mutex, QDeadlineTimer(WaitMs));
        if (waited.elapsed() < WaitMs - 10)
            wrong << QString("a condition's wait of %1 ms took %2 ms").arg(WaitMs).arg(waited.elapsed());
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += WaitMs / 1000;
    deadline.tv_nsec += (WaitMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
        deadline.tv_nsec -= 1000000000L, deadline.tv_sec += 1;
    waited.start();
    const int slept = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    if (slept != 0 || waited.elapsed() < WaitMs - 10)
        wrong << QString("a sleep until %1 ms from now took %2 ms (%3)")
                     .arg(WaitMs)
                     .arg(waited.elapsed())
                     .arg(slept == 0 ? QString("slept") : QString::fromLocal8Bit(strerror(slept)));
    return wrong.join("; ");
}
} // namespace

class TestFakedClocks : public QObject
{
    Q_OBJECT

private slots:
    void suiteClockStandsAtItsTimeOfDay()
    {
        if (qEnvironmentVariableIsSet(ChildKey))
            QSKIP("run by serverClockWaitsToo");
        if (access(FixedTimeOfDay::library(), R_OK) != 0)
            QSKIP("libfaketime is missing");
        const QTime now = QTime::currentTime();
        QVERIFY2(now >= QTime(13, 59) && now < QTime(14, 30), qPrintable(now.toString()));
    }

    void suiteClockWaitsOnTheSteadyClock() { QCOMPARE(shortWaits(), QString()); }

    // This suite again, under a server's clock set a day back: its wall
    // clock is moved, and its timed wait still waits.
    void serverClockWaitsToo()
    {
        if (qEnvironmentVariableIsSet(ChildKey))
            QSKIP("the suite's own run only");
        if (!ServerClock::available())
            QSKIP("libfaketime is missing");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        ServerClock clock(folder.filePath("offset"));
        QVERIFY(clock.set("-1d"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(ChildKey, "1");
        child.setProcessEnvironment(env);
        clock.applyTo(child);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"childReports"});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains("PASS   : TestFakedClocks::childReports()"), qPrintable(output));
        const QString dayBack = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
        QVERIFY2(output.contains("date " + dayBack + ","), qPrintable(output));
    }

    // Run by serverClockWaitsToo in the child it starts.
    void childReports()
    {
        if (!qEnvironmentVariableIsSet(ChildKey))
            QSKIP("run by serverClockWaitsToo");
        qInfo("date %s,", qPrintable(QDate::currentDate().toString(Qt::ISODate)));
        QCOMPARE(shortWaits(), QString());
    }
};

QTEST_GUILESS_MAIN(TestFakedClocks)
#include "tst_fakedClocks.moc"
