// The server's tracked job threads and its one way of running a helper
// program: how a run ended (exit status, crash, stop, time limit) and how the
// stop waits for jobs within a bound.
#include "vexoDMS/jobs/HelperRun.h"
#include "vexoDMS/jobs/JobThreads.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <future>

using Corvane::HelperRun;
using Corvane::JobThreads;

// The tests run small shell commands through HelperRun and short lambdas through JobThreads.
// JobThreads is a single shared instance, so a stop asked for in one test would carry over into
// the next. Helper tests read the outcome from the returned result. Job tests pass it back through
// a promise or an atomic flag, because the work is done on another thread.
class TestJobs : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after each test function and data row. A set that was told to stop refuses
    // new jobs until it is reopened, so without this the next test's start would fail.
    void cleanup() { JobThreads::instance().reopen(); }

    void helperOutcomes_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // The outcome travels as int, which QtTest can store without the enum being registered as
        // a metatype; QFETCH must name the same type.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("exit 0") << "/bin/sh" << QStringList{"-c", "exit 0"} << int(HelperRun::Outcome::Exited)
                                << 0 << true;
        // A normal exit with a non-zero status: the outcome is still Exited, and only succeeded()
        // tells it from exit 0.
        QTest::newRow("exit 3") << "/bin/sh" << QStringList{"-c", "exit 3"} << int(HelperRun::Outcome::Exited)
                                << 3 << false;
        // The shell expands $$ to its own process id, so the program started here dies of the
        // signal itself instead of reporting a child's death as an exit status. With no status to
        // give, the exit code is -1.
        QTest::newRow("crash") << "/bin/sh" << QStringList{"-c", "kill -SEGV $$"}
                               << int(HelperRun::Outcome::Crashed) << -1 << false;
        QTest::newRow("missing program")
            << "/nonexistent/helper" << QStringList{} << int(HelperRun::Outcome::NotStarted) << -1 << false;
    }

    void helperOutcomes()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, outcome);
        QFETCH(int, exitCode);
        QFETCH(bool, succeeded);
        HelperRun run(program, arguments);
        run.setPollMs(20);
        const HelperRun::Result result = run.run();
        QCOMPARE(int(result.outcome), outcome);
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(result.succeeded(), succeeded);
    }

    void helperRunsInItsWorkingFolder()
    {
        QTemporaryDir folder;
        // The relative file name makes the check twofold: the file must appear in the folder set
        // below, and its text must name that folder.
        HelperRun run("/bin/sh", {"-c", "pwd > where.txt"});
        run.setWorkingFolder(folder.path());
        QVERIFY(run.run().succeeded());
        QFile where(folder.filePath("where.txt"));
        QVERIFY(where.open(QIODevice::ReadOnly));
        // canonicalPath() resolves symbolic links, so a temporary folder reached through one still
        // compares equal; trimmed() drops the newline pwd writes.
        QCOMPARE(QString::fromUtf8(where.readAll()).trimmed(), QDir(folder.path()).canonicalPath());
    }

    // The stop condition is checked between polls; the tick counts them, so
    // the program is ended after the third poll whatever the machine's speed.
    void stopConditionEndsALongRun()
    {
        int ticks = 0;
        HelperRun run("/bin/sleep", {"60"});
        run.setPollMs(20);
        run.setTick([&ticks] { ++ticks; });
        run.setStopCondition([&ticks] { return ticks >= 3; });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(int(run.run().outcome), int(HelperRun::Outcome::Stopped));
        // At 1 and 2 ticks the condition is false, at 3 it holds; an exact 3 shows that no further
        // tick follows.
        QCOMPARE(ticks, 3);
        // Half of the 60 s sleep: the program was cut short, with ample room for a slow machine.
        QVERIFY(clock.elapsed() < 30000);
    }

    void timeLimitEndsAHungProgram()
    {
        HelperRun run("/bin/sleep", {"60"});
        run.setPollMs(20);
        // With an empty stop condition, the time limit is what has to end this run.
        run.setStopCondition({});
        run.setTimeLimitMs(100);
        QCOMPARE(int(run.run().outcome), int(HelperRun::Outcome::TimedOut));
    }

    // A helper run inside a job ends with the job set's stop flag.
    void jobStopEndsItsHelper()
    {
        std::promise<HelperRun::Outcome> ended;
        auto outcome = ended.get_future();
        QVERIFY(JobThreads::instance().start("sleeper",
                                             [&ended]
                                             {
                                                 HelperRun run("/bin/sleep", {"60"});
                                                 run.setPollMs(20);
                                                 ended.set_value(run.run().outcome);
                                             }));
        QTRY_COMPARE(JobThreads::instance().running(), 1);
        QVERIFY(JobThreads::instance().stopAndJoin(std::chrono::milliseconds(20000)));
        // Does not block: the join above answered true, so the job has already set its value.
        QCOMPARE(outcome.get(), HelperRun::Outcome::Stopped);
        QCOMPARE(JobThreads::instance().running(), 0);
    }

    void noJobStartsOnceStopping()
    {
        // With no job running, even a bound of 0 ms is met; the call serves to put the set into
        // its stopping state.
        QVERIFY(JobThreads::instance().stopAndJoin(std::chrono::milliseconds(0)));
        std::atomic<bool> ran{false};
        QVERIFY(!JobThreads::instance().start("late", [&ran] { ran = true; }));
        JobThreads::instance().reopen();
        QVERIFY(JobThreads::instance().start("again", [&ran] { ran = true; }));
        QTRY_VERIFY(ran.load());
    }

    // A job that throws ends like any other; a job that ignores the stop
    // flag makes the bounded wait answer false and is left running.
    void throwingAndStubbornJobs()
    {
        // An exception that leaves a thread's function ends the whole process through
        // std::terminate, so it has to be caught within the job.
        QVERIFY(JobThreads::instance().start("throws", [] { throw std::runtime_error("boom"); }));
        QTRY_COMPARE(JobThreads::instance().running(), 0);

        std::promise<void> release;
        // The job holds its own copy of the shared future, while the flag is captured by reference
        // and must outlive the job's write.
        auto released = release.get_future().share();
        std::atomic<bool> finished{false};
        QVERIFY(JobThreads::instance().start("stubborn",
                                             [released, &finished]
                                             {
                                                 released.wait();
                                                 finished = true;
                                             }));
        // The job cannot finish within the 50 ms, since it is released only on the next line.
        QVERIFY(!JobThreads::instance().stopAndJoin(std::chrono::milliseconds(50)));
        release.set_value();
        // Waiting here keeps the flag on this stack alive until the job has written it.
        QTRY_VERIFY(finished.load());
    }
};

QTEST_GUILESS_MAIN(TestJobs)
#include "tst_jobs.moc"
