#include "vexoCore/VexoThreadBase.h"

#include <QElapsedTimer>
#include <QtTest>
#include <atomic>

namespace
{
class Worker : public VexoCore::VexoThreadBase
{
    Q_OBJECT
public:
    ~Worker() override { quitAndWait(); }
    std::atomic<QThread*> slotThread{nullptr};
    std::atomic<bool>* loopEnded = nullptr;

public slots:
    void work() { slotThread = QThread::currentThread(); }

protected:
    void run() override
    {
        VexoThreadBase::run();
        emit initFinished();
        exec();
        QThread::msleep(150);
        if (loopEnded)
            *loopEnded = true;
    }
};
} // namespace

class TestThreadBase : public QObject
{
    Q_OBJECT
private slots:
    void paramsBehave()
    {
        Worker w;
        QVERIFY(!w.paramsValue("nothing").isValid());
        QCOMPARE(w.paramsValue("nothing").toBool(), false);
        QCOMPARE(w.paramsValue("nothing").toUInt(), 0u);
        w.setParam("port", 1);
        w.setParam("port", 2);
        QCOMPARE(w.params().size(), 1);
        QCOMPARE(w.paramsValue("port").toInt(), 2);
        QCOMPARE(w.logName(), std::string("main"));
    }

    void queuedSlotRunsInWorkerThreadAndDestructorJoins()
    {
        auto* w = new Worker;
        QSignalSpy finished(w, &VexoCore::VexoThreadBase::initFinished);
        QSignalSpy started(w, &VexoCore::VexoThreadBase::initStarted);
        w->start();
        QVERIFY(finished.wait(5000));
        QCOMPARE(started.count(), 1);
        QMetaObject::invokeMethod(w, "work", Qt::QueuedConnection);
        QTRY_VERIFY(w->slotThread.load() != nullptr);
        QCOMPARE(w->slotThread.load(), static_cast<QThread*>(w));
        QVERIFY(w->slotThread.load() != QThread::currentThread());
        std::atomic<bool> ended{false};
        w->loopEnded = &ended;
        delete w; // returns only after run() has finished, sleep included
        QVERIFY(ended.load());
    }

    void destroyingUnstartedReturnsAtOnce()
    {
        QElapsedTimer t;
        t.start();
        {
            Worker w;
        }
        QVERIFY(t.elapsed() < 1000);
    }
};

QTEST_GUILESS_MAIN(TestThreadBase)
#include "tst_threadbase.moc"
