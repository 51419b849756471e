// The consumer registry and the consumer base: keys, registering, erasing by
// key in the manager's thread, the frame age rule and the end of the threads.
#include "LogCapture.h"
#include "ThreadStarted.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoRestreamer/consumers/ConsumerManager.h"

#include <QtTest>
#include <atomic>
#include <thread>

using namespace VexoStreamer;
using namespace PipelineTest;

namespace
{
// The tests put consumers with real threads into a ConsumerManager and watch them through a shared
// counter. TestConsumer raises the counter when built and lowers it once its thread has been told
// to quit, so the count shows when the last shared_ptr has gone. The tests reach the manager from
// the main thread, from a second thread and by queued calls, and set the clock by hand to check
// frame ages.
class TestConsumer : public ConsumerBase
{
    Q_OBJECT
public:
    explicit TestConsumer(std::string ctxKey, std::atomic<int>* alive = nullptr)
        : ConsumerBase(std::move(ctxKey)), m_alive(alive)
    {
        if (m_alive)
            ++*m_alive;
    }
    ~TestConsumer() override
    {
        // Has to come first in this destructor: run() is overridden here, so the thread must end
        // while this part of the object still exists, and Qt aborts when a running QThread is
        // destroyed.
        quitAndWait();
        if (m_alive)
            --*m_alive;
    }

protected:
    void run() override
    {
        ConsumerBase::run();
        // Emitted before exec(), so a listener may act before the event loop turns; calls queued
        // in between wait until exec() delivers them.
        emit initFinished();
        exec();
    }

private:
    std::atomic<int>* m_alive;
};

std::shared_ptr<TestConsumer> startedConsumer(std::atomic<int>* alive = nullptr)
{
    auto consumer = std::make_shared<TestConsumer>("{ctx}", alive);
    ThreadStarted::startAndWait(consumer.get());
    return consumer;
}
} // namespace

class ConsumerManagerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The queued call in frameAgeLimit() copies its argument, which Qt can do only for a
        // registered type; the text must match the one Q_ARG produces.
        qRegisterMetaType<VexoCore::TimedSharedPointer<const fpp::Frame>>(
            "VexoCore::TimedSharedPointer<const fpp::Frame>");
    }
    void keysAreBracedUuids();
    void registeringAKeyTwiceKeepsTheFirst();
    void eraseByKeyRunsInTheManagerThread();
    void frameAgeLimit_data();
    void frameAgeLimit();
    void destroyingTheManagerStopsEveryConsumer();
    void singletonAccess();
};

void ConsumerManagerTest::keysAreBracedUuids()
{
    TestConsumer a("{pipeline}");
    TestConsumer b("{pipeline}");
    QVERIFY(a.key() != b.key());
    for (const auto& key : {a.key(), b.key()})
    {
        // A UUID has 32 hex digits and 4 hyphens, and the braces add 2: 38.
        QCOMPARE(key.size(), size_t(38));
        QCOMPARE(key.front(), '{');
        QCOMPARE(key.back(), '}');
    }
    QCOMPARE(a.ctxProducerKey(), std::string("{pipeline}"));
    QVERIFY(!a.isRunning());
}

void ConsumerManagerTest::registeringAKeyTwiceKeepsTheFirst()
{
    ConsumerManager manager;
    manager.appendConsumer(nullptr);
    QCOMPARE(manager.count(), 0);
    auto first = std::make_shared<TestConsumer>("{p}");
    manager.appendConsumer(first);
    manager.appendConsumer(first);
    QCOMPARE(manager.count(), 1);
    QCOMPARE(manager.consumerByKey(first->key()).get(), first.get());
    QVERIFY(!manager.consumerByKey("{unknown}"));
}

void ConsumerManagerTest::eraseByKeyRunsInTheManagerThread()
{
    // Declared before the manager so that it outlives it: the consumer still registered at the end
    // lowers the counter while the manager is destroyed.
    std::atomic<int> alive{0};
    ConsumerManager manager;
    QSignalSpy managerReady(&manager, &VexoCore::VexoThreadBase::initFinished);
    manager.start();
    QTRY_VERIFY_WITH_TIMEOUT(!managerReady.isEmpty(), 10000);

    std::string key;
    {
        // The inner scope drops the test's own pointer; otherwise the erase could not bring the
        // counter down.
        auto consumer = startedConsumer(&alive);
        key = consumer->key();
        manager.appendConsumer(consumer);
    }
    QCOMPARE(alive.load(), 1);

    // Emitted from another thread; an unknown key changes nothing.
    std::thread other(
        [&]()
        {
            emit manager.eraseByKeySignal(QStringLiteral("{not-registered}"));
            emit manager.eraseByKeySignal(QString::fromStdString(key));
            // Registering right after the erase request works whether or not the
            // erase has run yet.
            manager.appendConsumer(std::make_shared<TestConsumer>("{p}", &alive));
        });
    other.join();
    QTRY_COMPARE_WITH_TIMEOUT(manager.consumerByKey(key), std::shared_ptr<ConsumerBase>(), 10000);
    // Two were registered and one erased, so 2 - 1 = 1 remains.
    QCOMPARE(manager.count(), 1);
    QCOMPARE(alive.load(), 1);
    // A second erase of the same key does nothing.
    emit manager.eraseByKeySignal(QString::fromStdString(key));
    // A call queued to the manager's thread after it has run once the erase has.
    const auto done = std::make_shared<std::atomic<bool>>(false);
    // The lambda shares ownership of the flag, so it stays valid even if the wait times out and
    // the test returns first.
    QMetaObject::invokeMethod(
        &manager, [done] { *done = true; }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(done->load(), 30000);
    QCOMPARE(manager.count(), 1);
}

void ConsumerManagerTest::frameAgeLimit_data()
{
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<bool>("ends");
    QTest::newRow("fresh") << qint64(0) << false;
    // The limit itself still passes: 20000 ms keeps the thread running, 20500 ms ends it.
    QTest::newRow("exactly 20 s") << qint64(20000) << false;
    QTest::newRow("20.5 s") << qint64(20500) << true;
}

void ConsumerManagerTest::frameAgeLimit()
{
    QFETCH(qint64, ageMs);
    QFETCH(bool, ends);
    LogCapture log;
    auto consumer = startedConsumer();
    const VexoCore::TimedSharedPointer<const fpp::Frame> frame;
    // The clock is frozen at creation time plus the age, which makes the boundary exact and spares
    // a 20 s wait.
    const auto at = frame.createdAt() + std::chrono::milliseconds(ageMs);
    consumer->setClock([at]() { return at; });
    QSignalSpy finished(consumer.get(), &QThread::finished);
    QMetaObject::invokeMethod(consumer.get(), "onVideoFrameReadySlot", Qt::QueuedConnection,
                              Q_ARG(VexoCore::TimedSharedPointer<const fpp::Frame>, frame));
    if (ends)
    {
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(log.count(QString("Pointer has been originated at '%1' ms. Limit 20s.").arg(ageMs)), 1);
    }
    else
    {
        QVERIFY(!finished.wait(300));
        QVERIFY(consumer->isRunning());
        QCOMPARE(log.count("Pointer has been originated"), 0);
    }
}

void ConsumerManagerTest::destroyingTheManagerStopsEveryConsumer()
{
    std::atomic<int> alive{0};
    std::vector<QThread*> threads;
    {
        ConsumerManager manager;
        manager.start();
        for (int i = 0; i < 3; ++i)
        {
            auto consumer = startedConsumer(&alive);
            threads.push_back(consumer.get());
            manager.appendConsumer(consumer);
        }
        QCOMPARE(alive.load(), 3);
    }
    // Checked without polling, so the manager's destructor must have released all three consumers
    // before it returns.
    QCOMPARE(alive.load(), 0);
}

void ConsumerManagerTest::singletonAccess()
{
    ConsumerManager* first = SpSingleton<ConsumerManager>::instance();
    QCOMPARE(SpSingleton<ConsumerManager>::instance(), first);
    SpSingleton<ConsumerManager>::resetForTests();
}

// Provides a QCoreApplication, whose event loop the spies and timed waits use, without needing a
// display.
QTEST_GUILESS_MAIN(ConsumerManagerTest)
#include "tst_consumerManager.moc"
