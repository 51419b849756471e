// The gate of calls posted into a thread: a post before the close runs in
// the receiver's thread; one after it is refused and never runs, also when
// the thread has ended and the gate was closed by its finished handler; and
// posts from another thread that race the close are each either run or
// refused, never accepted once the close has returned.
#include "vexoCore/ThreadPostGate.h"

#include <QtTest>

#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using VexoCore::ThreadPostGate;

namespace
{
// A receiver in a thread of its own with a running event loop.
struct ReceiverThread
{
    QThread thread;
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();

    ReceiverThread()
    {
        receiver->moveToThread(&thread);
        thread.start();
    }
    ~ReceiverThread()
    {
        stop();
        receiver.reset();
    }
    void stop()
    {
        thread.quit();
        thread.wait();
    }
    // Waits until every call queued into the thread before this one has run.
    bool drain()
    {
        std::atomic<bool> reached{false};
        if (!QMetaObject::invokeMethod(
                receiver.get(), [&reached] { reached = true; }, Qt::QueuedConnection))
            return false;
        QDeadlineTimer deadline(30000);
        while (!reached && !deadline.hasExpired())
            std::this_thread::yield();
        return reached;
    }
};
} // namespace

class TestThreadPostGate : public QObject
{
    Q_OBJECT

private slots:
    // Before the close a post runs in the receiver's thread; after it every
    // post is refused and its call never runs (a call queued in the same
    // thread after it has run), a second close changing nothing.
    void postAfterTheCloseIsRefusedAndNeverRuns()
    {
        // What the calls touch outlives the thread.
        std::atomic<QThread*> ranIn{nullptr};
        std::atomic<int> ranAfter{0};
        ThreadPostGate gate;
        ReceiverThread target;
        QVERIFY(gate.post(target.receiver.get(), [&ranIn] { ranIn = QThread::currentThread(); }));
        QTRY_VERIFY_WITH_TIMEOUT(ranIn.load() != nullptr, 30000);
        QCOMPARE(ranIn.load(), &target.thread);

        gate.close();
        QVERIFY(!gate.post(target.receiver.get(), [&ranAfter] { ++ranAfter; }));
        gate.close();
        QVERIFY(!gate.post(target.receiver.get(), [&ranAfter] { ++ranAfter; }));
        QVERIFY(target.drain());
        QCOMPARE(ranAfter.load(), 0);
    }

    // As a connection uses it: the gate closed by the thread's finished
    // handler, in that thread. Once the thread has ended a post is refused,
    // and its call never runs, not even when the thread runs again.
    void postIntoAnEndedThreadIsRefused()
    {
        std::atomic<QThread*> closedIn{nullptr};
        std::atomic<int> ran{0};
        ThreadPostGate gate;
        ReceiverThread target;
        QObject::connect(
            &target.thread, &QThread::finished, &target.thread,
            [&]
            {
                closedIn = QThread::currentThread();
                gate.close();
            },
            Qt::DirectConnection);
        QVERIFY(gate.post(target.receiver.get(), [&ran] { ++ran; }));
        QVERIFY(target.drain());
        QCOMPARE(ran.load(), 1);

        target.stop();
        QVERIFY(target.thread.isFinished());
        QCOMPARE(closedIn.load(), &target.thread);
        QVERIFY(!gate.post(target.receiver.get(), [&ran] { ++ran; }));
        target.thread.start();
        QVERIFY(target.drain());
        QCOMPARE(ran.load(), 1);
    }

    // Another thread posts without pause while the gate closes, in rounds
    // that close after more and more posts: a post that began after the
    // close returned is refused, every accepted call runs once, and no
    // refused call ever runs.
    void postsRacingTheCloseAreEitherRunOrRefused()
    {
        constexpr int Rounds = 20;
        constexpr int PostsAfterClose = 200;
        for (int round = 0; round < Rounds; ++round)
        {
            std::mutex mutex;
            std::set<int> accepted;
            std::set<int> ran;
            std::atomic<int> posted{0};
            std::atomic<bool> closed{false};
            std::atomic<int> acceptedAfterClose{0};
            ThreadPostGate gate;
            ReceiverThread target;
            std::thread poster(
                [&]
                {
                    int afterClose = 0;
                    for (int i = 0; afterClose < PostsAfterClose && i < 10000000; ++i)
                    {
                        const bool wasClosed = closed;
                        const bool ok = gate.post(target.receiver.get(),
                                                  [&mutex, &ran, i]
                                                  {
                                                      std::lock_guard<std::mutex> lock(mutex);
                                                      ran.insert(i);
                                                  });
                        if (ok)
                        {
                            std::lock_guard<std::mutex> lock(mutex);
                            accepted.insert(i);
                        }
                        if (wasClosed)
                        {
                            ++afterClose;
                            if (ok)
                                ++acceptedAfterClose;
                        }
                        ++posted;
                    }
                });
            // The close comes after a number of posts that grows with the round.
            QDeadlineTimer deadline(30000);
            while (posted < 1 + round * 50 && !deadline.hasExpired())
                std::this_thread::yield();
            gate.close();
            closed = true;
            poster.join();
            QVERIFY(target.drain());
            std::lock_guard<std::mutex> lock(mutex);
            const QString at = QString("round %1 (%2 posts)").arg(round).arg(posted.load());
            QVERIFY2(acceptedAfterClose == 0,
                     qPrintable(at + QString(": %1 posts accepted after the close").arg(acceptedAfterClose)));
            QVERIFY2(!accepted.empty(), qPrintable(at));
            QVERIFY2(accepted.size() < std::size_t(posted.load()), qPrintable(at));
            QVERIFY2(
                ran == accepted,
                qPrintable(at +
                           QString(": %1 accepted, %2 ran").arg(int(accepted.size())).arg(int(ran.size()))));
        }
    }
};

QTEST_GUILESS_MAIN(TestThreadPostGate)
#include "tst_threadPostGate.moc"
