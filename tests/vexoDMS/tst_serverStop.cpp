// The orderly stop: steps newest first and each once, a failing or throwing
// step does not keep the others from running, bounded joins and ends of
// services run beside the stop within a bound, and a stop
// request from another thread (through the program services) ends the
// event loop with code 0 once.
#include "vexoDMS/Bootstrap.h"
#include "vexoDMS/ServerStop.h"
#include "vexoServerController/controller/ProgramServices.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace
{
// A thread whose body ignores quit() until it is released.
class StuckThread : public QThread
{
public:
    std::atomic<bool> release{false};

protected:
    void run() override
    {
        while (!release.load())
            QThread::msleep(5);
    }
};
// A thread object living in its own thread, as the server's workers do.
class WorkerThread : public QThread
{
public:
    WorkerThread() { moveToThread(this); }

protected:
    void run() override { exec(); }
};
} // namespace

class TestServerStop : public QObject
{
    Q_OBJECT
private slots:
    void stepsRunNewestFirstAndOnce()
    {
        QStringList order;
        for (const QString name : {"database", "listener", "pipelines"})
            Corvane::ServerStop::addStep(name,
                                         [&order, name](std::chrono::milliseconds budget)
                                         {
                                             order << name;
                                             return budget.count() > 0;
                                         });
        QVERIFY(Corvane::ServerStop::runSteps());
        QCOMPARE(order, (QStringList{"pipelines", "listener", "database"}));
        QVERIFY(Corvane::ServerStop::runSteps());
        QCOMPARE(order.size(), 3);
    }

    // A step registered later but fed by an earlier one runs right after
    // it: the upload threads after the recording handler, before the job
    // threads that the handler's last finishes may still start.
    void stepsNamingAnotherRunRightAfterIt()
    {
        QStringList order;
        const auto step = [&order](const QString& name)
        {
            return [&order, name](std::chrono::milliseconds)
            {
                order << name;
                return true;
            };
        };
        using Corvane::ServerStop;
        ServerStop::addStep("database", step("database"));
        ServerStop::addStep("jobs", step("jobs"));
        ServerStop::addStep("recording handler", step("recording handler"));
        ServerStop::addStep("pipelines", step("pipelines"));
        ServerStop::addStepAfter("recording handler", "video uploads", step("video uploads"));
        ServerStop::addStepAfter("recording handler", "chat uploads", step("chat uploads"));
        ServerStop::addStepAfter("chat uploads", "chat links", step("chat links"));
        ServerStop::addStepAfter("nothing of that name", "orphan", step("orphan"));
        ServerStop::addStep("TCP server", step("TCP server"));
        const QStringList expected{"TCP server",        "orphan",       "pipelines",
                                   "recording handler", "chat uploads", "chat links",
                                   "video uploads",     "jobs",         "database"};
        QCOMPARE(ServerStop::stepOrder(), expected);
        QVERIFY(ServerStop::runSteps());
        QCOMPARE(order, expected);
        QVERIFY(ServerStop::stepOrder().isEmpty());
    }

    void failingAndThrowingStepsDoNotStopTheRest()
    {
        QStringList order;
        Corvane::ServerStop::addStep("first",
                                     [&order](std::chrono::milliseconds)
                                     {
                                         order << "first";
                                         return true;
                                     });
        Corvane::ServerStop::addStep(
            "throws", [](std::chrono::milliseconds) -> bool { throw std::runtime_error("broken"); });
        Corvane::ServerStop::addStep("late",
                                     [&order](std::chrono::milliseconds)
                                     {
                                         order << "late";
                                         return false;
                                     });
        QVERIFY(!Corvane::ServerStop::runSteps());
        QCOMPARE(order, (QStringList{"late", "first"}));
    }

    void joinIsBounded()
    {
        QThread quick;
        quick.start();
        QVERIFY(Corvane::ServerStop::quitAndJoin(&quick, std::chrono::milliseconds(5000)));

        StuckThread stuck;
        stuck.start();
        QElapsedTimer t;
        t.start();
        QVERIFY(!Corvane::ServerStop::quitAndJoin(&stuck, std::chrono::milliseconds(200)));
        QVERIFY(t.elapsed() < 3000);
        stuck.release = true;
        QVERIFY(stuck.wait(10000));
        QVERIFY(Corvane::ServerStop::quitAndJoin(nullptr, std::chrono::milliseconds(0)));
    }

    // A service's end that waits for its threads without a bound is run
    // beside the stop: within its budget the stop waits for it (and what it
    // holds goes with it); past it the stop goes on, and the end goes on
    // alone until it is through.
    void runWithinBoundsAnEndThatWaits()
    {
        auto held = std::make_shared<int>(1);
        std::weak_ptr<int> watched = held;
        QVERIFY(Corvane::ServerStop::runWithin("quick end", std::chrono::milliseconds(30000),
                                               [held]() mutable { held.reset(); }));
        held.reset();
        QVERIFY(watched.expired());

        // The stuck end lets itself go after a bound of its own, so that a
        // wait without a bound fails here instead of waiting for good.
        constexpr qint64 stuckForMs = 20000;
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto ended = std::make_shared<std::atomic<bool>>(false);
        QElapsedTimer t;
        t.start();
        const bool within =
            Corvane::ServerStop::runWithin("stuck end", std::chrono::milliseconds(200),
                                           [release, ended]
                                           {
                                               QElapsedTimer stuck;
                                               stuck.start();
                                               while (!*release && stuck.elapsed() < stuckForMs)
                                                   QThread::msleep(5);
                                               *ended = true;
                                           });
        const qint64 waited = t.elapsed();
        QVERIFY2(!within && waited < 10000, qPrintable(QString("waited %1 ms").arg(waited)));
        QVERIFY(!*ended);
        *release = true;
        QTRY_VERIFY_WITH_TIMEOUT(*ended, 10000);

        // One that throws is logged and counts as ended.
        QVERIFY(Corvane::ServerStop::runWithin("throwing end", std::chrono::milliseconds(30000),
                                               [] { throw std::runtime_error("broken"); }));
    }

    // A worker's stop runs every call queued to it before its loop ends
    // (the recording handler's last finishes, the uploads they ask for).
    void drainRunsEveryQueuedCallFirst()
    {
        WorkerThread worker;
        worker.start();
        std::atomic<int> handled{0};
        for (int i = 0; i < 20; ++i)
            QMetaObject::invokeMethod(
                &worker,
                [&handled]
                {
                    QThread::msleep(5);
                    ++handled;
                },
                Qt::QueuedConnection);
        QVERIFY(Corvane::ServerStop::drainAndJoin(&worker, std::chrono::milliseconds(10000)));
        QCOMPARE(handled.load(), 20);
        QVERIFY(worker.isFinished());

        // A worker that never started, and none at all.
        WorkerThread idle;
        QVERIFY(Corvane::ServerStop::drainAndJoin(&idle, std::chrono::milliseconds(0)));
        QVERIFY(Corvane::ServerStop::drainAndJoin(nullptr, std::chrono::milliseconds(0)));
    }

    // Last: a request is honoured once per process. The first comes the way
    // a request controller asks for the stop: through the program services
    // that start-up installs, from a thread of its own. It leaves the local
    // client open (no stop notice), and a later stop that would close it is
    // not honoured again.
    void requestFromAnotherThreadEndsTheLoopOnce()
    {
        int notices = 0;
        Corvane::ServerStop::setClientStopNotice([&notices] { ++notices; });
        Corvane::Bootstrap::initProgramServices();
        std::thread(
            []
            {
                ServerController::ProgramServices::installed()->stopServer("test");
                Corvane::ServerStop::request("again", Corvane::ServerStop::Clients::Close);
            })
            .join();
        QTimer::singleShot(30000, [] { QCoreApplication::exit(7); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(notices, 0);
        // The orderly stop removes them again.
        QVERIFY(Corvane::ServerStop::runSteps());
        QVERIFY(ServerController::ProgramServices::installed().isNull());
    }
};

QTEST_GUILESS_MAIN(TestServerStop)
#include "tst_serverStop.moc"
