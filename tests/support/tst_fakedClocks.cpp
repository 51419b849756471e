// The clocks the suites move with libfaketime: the suite's own (a fixed time
// of day) and a media server's (ServerClock). The wall clock is moved, the
// steady clock is not, and a wait with a deadline on the steady clock (as
// Qt's and the video player's threads make) waits until that deadline: the
// library's own choice for this C library made each such wait return at
// once, so every thread waiting with a timeout spun.
#include "FixedTimeOfDay.h"
#include "ServerClock.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QWaitCondition>
#include <QtTest>

CORVANE_FIXED_TIME_OF_DAY("14:00:00")

namespace
{
constexpr int WaitMs = 300;
const char* const ChildKey = "CORVANE_FAKED_CLOCK_CHILD";

// How long a wait on a condition nobody signals took, against its deadline.
qint64 timedWaitMs()
{
    QMutex mutex;
    QWaitCondition condition;
    const QMutexLocker locker(&mutex);
    QElapsedTimer waited;
    waited.start();
    condition.wait(&mutex, QDeadlineTimer(WaitMs));
    return waited.elapsed();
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

    void suiteClockWaitsOnTheSteadyClock()
    {
        const qint64 waited = timedWaitMs();
        QVERIFY2(waited >= WaitMs - 10, qPrintable(QString("waited %1 ms of %2").arg(waited).arg(WaitMs)));
    }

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
        const qint64 waited = timedWaitMs();
        qInfo("date %s, waited %lld ms", qPrintable(QDate::currentDate().toString(Qt::ISODate)), waited);
        QVERIFY2(waited >= WaitMs - 10, qPrintable(QString("waited %1 ms of %2").arg(waited).arg(WaitMs)));
    }
};

QTEST_GUILESS_MAIN(TestFakedClocks)
#include "tst_fakedClocks.moc"
