// The motion detection stage: sensitivity to area threshold, one detection
// per tick on the newest image, the fresh detector after a start or a
// sensitivity change, nothing while stopped; and a whole camera pipeline on a
// generated clip of a moving square, whose motion starts an event recording.
#include "LogCapture.h"
#include "Stages.h"
#include "TestMedia.h"
#include "fpp/Packet.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/CvMatStreamProducer.h"
#include "vexoRestreamer/producers/EventProducer.h"
#include "vexoRestreamer/producers/MotionDetectionProducer.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>
#include <opencv2/imgproc.hpp>

using namespace VexoStreamer;
using namespace PipelineTest;

namespace
{
using Image = VexoCore::TimedSharedPointer<const cv::Mat>;

// A grey 640x360 picture with a white square at x (none when x < 0).
Image picture(int x)
{
    auto image = std::make_shared<cv::Mat>(360, 640, CV_8UC3, cv::Scalar(96, 96, 96));
    if (x >= 0)
        cv::rectangle(*image, cv::Rect(x, 140, 80, 80), cv::Scalar(255, 255, 255), cv::FILLED);
    return Image(std::shared_ptr<const cv::Mat>(std::move(image)));
}

// A started motion stage whose timer never fires on its own: the test runs
// each detection tick itself, in the stage's thread.
class MotionRig
{
public:
    MotionRig()
        : stage(new MotionDetectionProducer("{cam}")),
          motions(stage.get(), &MotionDetectionProducer::motionDetectedSignal)
    {
        stage->setDetectionIntervalMs(3600 * 1000);
        stage->setClock([this]()
                        { return clockAt ? agedBy(reference, age.load()) : ProducerBase::Clock::now(); });
    }

    bool start()
    {
        if (!startStage(*stage))
            return false;
        emit stage->startSignal();
        settle();
        return stage->isDetecting();
    }
    void settle()
    {
        QMetaObject::invokeMethod(
            stage.get(), []() {}, Qt::BlockingQueuedConnection);
    }
    void feed(const Image& image)
    {
        QMetaObject::invokeMethod(
            stage.get(), [&]() { stage->onCvMatReadySlot(image); }, Qt::BlockingQueuedConnection);
    }
    // One detection; true when it reported motion.
    bool tick()
    {
        const int before = motions.count();
        QMetaObject::invokeMethod(
            stage.get(), [this]() { stage->onDetectionTimeout(); }, Qt::BlockingQueuedConnection);
        return motions.count() > before;
    }
    int motionAreaPercent()
    {
        int value = -1;
        QMetaObject::invokeMethod(
            stage.get(), [&]() { value = stage->motionAreaPercent(); }, Qt::BlockingQueuedConnection);
        return value;
    }

    std::unique_ptr<MotionDetectionProducer> stage;
    QSignalSpy motions;
    // With clockAt set, "now" is the reference image's creation plus age.
    std::atomic<bool> clockAt{false};
    std::atomic<std::int64_t> age{0};
    Image reference;
};

using Manager = VexoCore::SharedPointerEx<ContextProducerManager>;

} // namespace

class MotionDetectionTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sensitivityGivesAreaThreshold_data();
    void sensitivityGivesAreaThreshold();
    void eachTickComparesTheNewestImageWithThePreviousTick();
    void freshDetectorAfterSensitivityChangeAndStart();
    void stoppedStageHoldsNothingAndReportsNothing();
    void rejectedImageKeepsTheHeldOne();
    void cameraPipelineRecordsMotionEvent();

private:
    QTemporaryDir m_dir;
};

void MotionDetectionTest::initTestCase()
{
    registerPipelineMetaTypes();
    QVERIFY(m_dir.isValid());
}

void MotionDetectionTest::sensitivityGivesAreaThreshold_data()
{
    QTest::addColumn<QList<int>>("sensitivities");
    QTest::addColumn<int>("areaPercent");
    QTest::newRow("as created") << QList<int>{} << 1;
    QTest::newRow("99") << QList<int>{99} << 1;
    QTest::newRow("97 (the stored default)") << QList<int>{97} << 3;
    QTest::newRow("1") << QList<int>{1} << 99;
    QTest::newRow("100") << QList<int>{100} << 0;
    QTest::newRow("0") << QList<int>{0} << 100;
    QTest::newRow("above 100") << QList<int>{250} << 0;
    QTest::newRow("below 0") << QList<int>{-7} << 100;
    QTest::newRow("last one counts") << QList<int>{10, 60} << 40;
}

void MotionDetectionTest::sensitivityGivesAreaThreshold()
{
    QFETCH(QList<int>, sensitivities);
    QFETCH(int, areaPercent);
    MotionRig rig;
    QVERIFY(startStage(*rig.stage)); // switched off: sensitivity is still taken
    for (int sensitivity : sensitivities)
        emit rig.stage->setSensivity(sensitivity);
    QCOMPARE(rig.motionAreaPercent(), areaPercent);
}

void MotionDetectionTest::eachTickComparesTheNewestImageWithThePreviousTick()
{
    MotionRig rig;
    QVERIFY(rig.start());
    QVERIFY(!rig.tick()); // no image yet
    rig.feed(picture(100));
    QVERIFY(!rig.tick()); // a fresh detector primes
    rig.feed(picture(300));
    QVERIFY(rig.tick());
    // Images stop coming: the same image is compared with itself.
    QVERIFY(!rig.tick());
    QVERIFY(!rig.tick());
    // Only the newest image of many counts: the square went away and came
    // back between two ticks.
    rig.feed(picture(500));
    rig.feed(picture(-1));
    rig.feed(picture(300));
    QVERIFY(!rig.tick());
    rig.feed(picture(-1));
    QVERIFY(rig.tick());
    QCOMPARE(rig.motions.count(), 2);
}

void MotionDetectionTest::freshDetectorAfterSensitivityChangeAndStart()
{
    MotionRig rig;
    QVERIFY(rig.start());
    rig.feed(picture(100));
    QVERIFY(!rig.tick());
    rig.feed(picture(300));
    QVERIFY(rig.tick());

    // Motion goes on, but the new detector primes first.
    emit rig.stage->setSensivity(99);
    rig.feed(picture(100));
    QVERIFY(!rig.tick());
    rig.feed(picture(300));
    QVERIFY(rig.tick());
    QVERIFY(rig.stage->isDetecting()); // a sensitivity change does not switch

    // A start while running also begins again: no image, a fresh detector.
    emit rig.stage->startSignal();
    QVERIFY(!rig.tick());
    rig.feed(picture(100));
    QVERIFY(!rig.tick());
    rig.feed(picture(300));
    QVERIFY(rig.tick());
}

void MotionDetectionTest::stoppedStageHoldsNothingAndReportsNothing()
{
    MotionRig rig;
    QVERIFY(rig.start());
    rig.feed(picture(100));
    QVERIFY(!rig.tick());
    emit rig.stage->stopSignal();
    rig.settle();
    QVERIFY(!rig.stage->isDetecting());
    const auto admitted = rig.stage->admittedImageCount();
    for (int x : {300, 500, -1})
    {
        rig.feed(picture(x));
        QVERIFY(!rig.tick());
    }
    QCOMPARE(rig.stage->admittedImageCount(), admitted);
    QCOMPARE(rig.motions.count(), 0);

    // Started again with no image held: the image before the stop is gone.
    emit rig.stage->startSignal();
    rig.settle();
    QVERIFY(!rig.tick());
    rig.feed(picture(300));
    QVERIFY(!rig.tick());
    QCOMPARE(rig.motions.count(), 0);
}

void MotionDetectionTest::rejectedImageKeepsTheHeldOne()
{
    LogCapture log;
    MotionRig rig;
    QVERIFY(rig.start());
    rig.feed(picture(100));
    QVERIFY(!rig.tick());
    rig.feed(picture(300));
    QVERIFY(rig.tick());

    const Image late = picture(500);
    rig.reference = late;
    rig.age = MotionDetectionProducer::ImageAgeLimitTicks + 1;
    rig.clockAt = true;
    rig.feed(late);
    rig.clockAt = false;
    QCOMPARE(log.count("Pointer has been originated at '1000' ms. Limit 1s."), 1);
    QVERIFY(!rig.tick()); // the image at 300 once more
}

// A video file of a moving square as the camera, motion switched on: motion
// is reported within 1.5 s of the first image (made at a third of the
// camera's size, no full-size one), the event recorder writes an
// H.264 file that starts on a key frame and decodes to its end, and a stopped
// stage reports nothing more.
void MotionDetectionTest::cameraPipelineRecordsMotionEvent()
{
    const QString clip = m_dir.filePath("square.mp4");
    QString error;
    QVERIFY2(TestMedia::movingSquareClip(clip, 640, 360, 25, 20, &error), qPrintable(error));
    LogCapture log;
    const QString base = m_dir.filePath("archive");
    Manager manager = startedManager(base);
    QVERIFY(!manager.isNull());
    QSignalSpy eventStarted(manager.data(), &ContextProducerManager::eventStartedSignal);
    QSignalSpy eventFinished(manager.data(), &ContextProducerManager::eventFinishedSignal);
    auto pipeline =
        manager->createContextProducer(QJsonObject{{"source", clip},
                                                   {"deviceTypeCode", ReaderStreamProducer::VideoFile},
                                                   {"producersForRun", QJsonArray{"isDetectMotion"}}});
    const auto motion = pipeline->motionDetectionProducer();

    // Times taken in the emitting threads.
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> firstImageMs{-1};
    std::atomic<qint64> firstMotionMs{-1};
    std::atomic<int> motions{0};
    // With motion alone the pictures are made at the detector's scale only.
    std::atomic<int> fullImages{0};
    std::atomic<int> wrongSizes{0};
    std::atomic<int> packets{0};
    QObject context;
    connect(
        pipeline.get(), &ContextProducer::videoPacketReadySignal, &context,
        [&](VexoCore::TimedSharedPointer<const fpp::Packet>) { ++packets; }, Qt::DirectConnection);
    connect(
        pipeline->cvMatStreamProducer().data(), &CvMatStreamProducer::scaledCvMatReadySignal, &context,
        [&](Image image)
        {
            qint64 unset = -1;
            firstImageMs.compare_exchange_strong(unset, clock.elapsed());
            if (image->cols != 211 || image->rows != 119)
                ++wrongSizes;
        },
        Qt::DirectConnection);
    connect(
        pipeline->cvMatStreamProducer().data(), &CvMatStreamProducer::cvMatReadySignal, &context,
        [&](Image) { ++fullImages; }, Qt::DirectConnection);
    connect(
        motion.data(), &MotionDetectionProducer::motionDetectedSignal, &context,
        [&]()
        {
            qint64 unset = -1;
            firstMotionMs.compare_exchange_strong(unset, clock.elapsed());
            ++motions;
        },
        Qt::DirectConnection);

    QTRY_VERIFY_WITH_TIMEOUT(motions.load() > 0, 30000);
    QVERIFY(motion->isDetecting());
    const qint64 delay = firstMotionMs - firstImageMs;
    qInfo("first motion %lld ms after the first image", static_cast<long long>(delay));
    QVERIFY2(firstImageMs >= 0 && delay <= 1500, qPrintable(QString("motion after %1 ms").arg(delay)));
    QCOMPARE(fullImages.load(), 0);
    QCOMPARE(wrongSizes.load(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(eventStarted.count(), 1, 30000);
    const int packetsAtStart = packets;
    const QString filePath = eventStarted.first().first().value<SpDto>()->value("filePath").toString();
    QVERIFY(filePath.startsWith(base + "/events/"));

    // Stopped: a detection tick after the stop (run here, in the stage's
    // thread, behind whatever was queued to it) reports nothing.
    emit motion->stopSignal();
    QTRY_VERIFY_WITH_TIMEOUT(!motion->isDetecting(), 5000);
    const int reported = motions;
    const auto ticked = std::make_shared<std::atomic<bool>>(false);
    MotionDetectionProducer* stage = motion.data();
    QMetaObject::invokeMethod(
        stage,
        [stage, ticked]
        {
            stage->onDetectionTimeout();
            *ticked = true;
        },
        Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(ticked->load(), 30000);
    QCOMPARE(motions.load(), reported);

    // A second and a half of the camera's pictures go into the recording
    // (the recorder takes them queued, in its thread), then it ends.
    QTRY_VERIFY_WITH_TIMEOUT(packets.load() >= packetsAtStart + 38, 60000);
    const auto taken = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        pipeline->eventProducer().data(), [taken] { *taken = true; }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(taken->load(), 30000);
    emit pipeline->eventProducer()->shutdownSignal();
    QTRY_COMPARE_WITH_TIMEOUT(eventFinished.count(), 1, 30000);
    QCOMPARE(eventStarted.count(), 1);
    const QJsonObject probe = TestMedia::probe(filePath);
    const QJsonArray streams = probe.value("streams").toArray();
    QCOMPARE(streams.size(), 1);
    QCOMPARE(streams.first().toObject().value("codec_name").toString(), QString("h264"));
    const QJsonArray frames = TestMedia::frames(filePath, 0);
    QVERIFY2(frames.size() >= 25, qPrintable(QString::number(frames.size())));
    QCOMPARE(frames.first().toObject().value("key_frame").toInt(), 1);
    QVERIFY2(TestMedia::ffmpeg({"-xerror", "-i", filePath, "-f", "null", "-"}, &error), qPrintable(error));
    QCOMPARE(log.lines().filter("exception").filter("MotionDetectionProducer").size(), 0);
    QCOMPARE(log.count("Pointer has been originated"), 0);

    const std::string key = pipeline->key();
    pipeline.reset();
    emit manager->shutdownByProducerKeySignal(QString::fromStdString(key));
    QTRY_VERIFY_WITH_TIMEOUT(!manager->contains(QString::fromStdString(key)), 15000);
    // The delayed erase holds the manager until it returns (in the manager's
    // thread): let it return before the last handle goes here.
    QMetaObject::invokeMethod(
        manager.data(), []() {}, Qt::BlockingQueuedConnection);
}

QTEST_GUILESS_MAIN(MotionDetectionTest)
#include "tst_motionDetection.moc"
