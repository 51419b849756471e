// The common stage thread: identity, shutdown hook, destruction and the
// payload age rule.
#include "LogCapture.h"
#include "vexoRestreamer/producers/ProducerBase.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QtTest>
#include <atomic>

using namespace VexoStreamer;
using namespace PipelineTest;

namespace
{
// Smallest concrete stage: its slots and shutdown hook write their names into one list, so a test
// can compare the order in which the stage's thread ran them.
class Stage : public ProducerBase
{
    Q_OBJECT
public:
    Stage(const QString& key, const QString& type) : ProducerBase(key, type) {}
    // Stops the thread while this class's semaphore, mutex and list still exist; a slot still
    // running uses them, and they are gone by the time the base destructor runs.
    ~Stage() override { quitAndWait(); }

    // Released when a work slot begins.
    QSemaphore began;

    QStringList order() const
    {
        QMutexLocker lock(&m_mutex);
        return m_order;
    }

    void shutdownSlot() override
    {
        // The base hook runs first, so "shutdown" in the list means that it has returned.
        ProducerBase::shutdownSlot();
        note("shutdown");
    }

public slots:
    void work(int sleepMs)
    {
        // Released before the sleep, so the test can queue more calls while this slot is still
        // busy.
        began.release();
        QThread::msleep(sleepMs);
        note(QString("work%1").arg(sleepMs));
    }

protected:
    void run() override
    {
        ProducerBase::run();
        emit initFinished();
        exec();
    }

private:
    void note(const QString& what)
    {
        QMutexLocker lock(&m_mutex);
        m_order << what;
    }
    // Guards m_order, which the stage's thread appends to while the test thread polls it; mutable
    // because order() is const.
    mutable QMutex m_mutex;
    QStringList m_order;
};
} // namespace

class ProducerBaseTest : public QObject
{
    Q_OBJECT
private slots:
    void identityAndNoStartOnConstruction();
    void neverStartedStageIsDestroyedAtOnce();
    void shutdownWaitsForTheRunningSlotAndKeepsTheThread();
    void shutdownLineNamesTypeAndKey_data();
    void shutdownLineNamesTypeAndKey();
    void payloadAgeIsCountedInTicksOfTheInjectedClock();
};

void ProducerBaseTest::identityAndNoStartOnConstruction()
{
    Stage stage("{key}", "reader");
    QCOMPARE(stage.type(), QString("reader"));
    QCOMPARE(stage.ctxProducerKey(), QString("{key}"));
    QVERIFY(!stage.isRunning());
    // A QThread normally belongs to the thread that created it; this one belongs to itself, so
    // queued slots run in the stage's thread.
    QCOMPARE(stage.thread(), static_cast<QThread*>(&stage));
}

void ProducerBaseTest::neverStartedStageIsDestroyedAtOnce()
{
    QElapsedTimer timer;
    timer.start();
    {
        // The inner scope makes the destructor, with its wait, run before the time is checked.
        Stage stage("k", "decoder");
    }
    QVERIFY(timer.elapsed() < 1000);
}

void ProducerBaseTest::shutdownWaitsForTheRunningSlotAndKeepsTheThread()
{
    Stage stage("k", "event");
    // Connected before start(), or the signal could be missed.
    QSignalSpy ready(&stage, &Stage::initFinished);
    stage.start();
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);

    QMetaObject::invokeMethod(&stage, "work", Qt::QueuedConnection, Q_ARG(int, 400));
    QVERIFY(stage.began.tryAcquire(1, 10000)); // the long slot is running now
    // Emitted during the 400 ms slot, so the hook has to wait its turn; work1, queued after it,
    // shows that the event loop outlives the shutdown.
    emit stage.shutdownSignal();
    QMetaObject::invokeMethod(&stage, "work", Qt::QueuedConnection, Q_ARG(int, 1));
    QTRY_COMPARE_WITH_TIMEOUT(stage.order(), (QStringList{"work400", "shutdown", "work1"}), 10000);
    QVERIFY(stage.isRunning());

    QElapsedTimer timer;
    timer.start();
    // The destructor calls this again, on a thread that has already finished.
    stage.quitAndWait();
    QVERIFY(!stage.isRunning());
    QVERIFY(timer.elapsed() < 5000);
}

void ProducerBaseTest::shutdownLineNamesTypeAndKey_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("typed") << "timelapse";
    QTest::newRow("empty type") << "";
}

void ProducerBaseTest::shutdownLineNamesTypeAndKey()
{
    QFETCH(QString, type);
    LogCapture log;
    Stage stage("{k-1}", type);
    QSignalSpy ready(&stage, &Stage::initFinished);
    stage.start();
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
    emit stage.shutdownSignal();
    const QString expected =
        QString("About to shutdown context producer. typeProducer: '%1', ctxProducerKey: '{k-1}'").arg(type);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(expected), 10000);
    // Waits until the hook is through before the last log line is examined.
    QTRY_COMPARE(stage.order(), QStringList{"shutdown"});
    QVERIFY(log.lines().last().startsWith("[info]"));
}

void ProducerBaseTest::payloadAgeIsCountedInTicksOfTheInjectedClock()
{
    Stage stage("k", "encoder");
    VexoCore::TimedSharedPointer<const int> payload(std::make_shared<const int>(7));
    // The age is clock minus creation time, here exactly 20000001 ticks; the trailing 1 would be
    // lost in a coarser unit.
    stage.setClock([&]() { return payload.createdAt() + ProducerBase::Ticks(20000001); });
    QCOMPARE(stage.payloadAgeTicks(payload), qint64(20000001));
    // Without an injected clock the exact age is unknown, so only its bounds are checked.
    stage.setClock({});
    QVERIFY(stage.payloadAgeTicks(payload) >= 0);
    QVERIFY(stage.payloadAgeTicks(payload) < 5 * ProducerBase::TicksPerSecond);
}

QTEST_GUILESS_MAIN(ProducerBaseTest)
#include "tst_producerBase.moc"
