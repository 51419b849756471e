// One camera's pipeline under its manager, on the RTSP test server and on
// generated files: registration once the reader is ready, pass-through versus
// re-encoding, the analytics gates, shutdown and erase by key with every
// stage thread joined, the video base path, and a pipeline without any model
// file.
#include "LogCapture.h"
#include "OutputParams.h"
#include "RtspTestServer.h"
#include "Stages.h"
#include "TestMedia.h"
#include "fpp/AudioParameters.h"
#include "fpp/Packet.h"
#include "fpp/VideoParameters.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/FaceDetectorProducer.h"
#include "vexoRestreamer/producers/MotionDetectionProducer.h"
#include "vexoRestreamer/producers/ObjectsDetectorProducer.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <opencv2/core/utility.hpp>

using namespace VexoStreamer;
using namespace PipelineTest;

namespace
{
int threadCount()
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

using Manager = VexoCore::SharedPointerEx<ContextProducerManager>;

} // namespace

class ContextPipelineTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void passThroughPipelineRegistersOnReaderReadyAndErasesAfterShutdown();
    void mjpegInputIsReencodedByOneEncoder();
    void unknownKeysAndBasePath();
    void pendingPipelineEndsWithItsManager();
    void reopenedSourceKeepsOnePathPerStream();

private:
    QTemporaryDir m_dir;
    RtspTestServer m_server;
};

void ContextPipelineTest::initTestCase()
{
    registerPipelineMetaTypes();
    // OpenCV's worker threads (the motion stage's image work) start when
    // work needs them and stay for the process: make all of them come before
    // any thread count, each slice waiting (at most 5 s) until every slice
    // runs at once.
    const int workers = cv::getNumThreads();
    std::atomic<int> running{0};
    cv::parallel_for_(
        cv::Range(0, workers),
        [&](const cv::Range& range)
        {
            running += range.size();
            QElapsedTimer waited;
            waited.start();
            while (running.load() < workers && waited.elapsed() < 5000)
                QThread::yieldCurrentThread();
        },
        workers);
    QVERIFY(m_dir.isValid());
    RtspTestServer::Options options;
    options.width = 640;
    options.height = 360;
    options.fps = 25;
    QVERIFY2(m_server.start(options), qPrintable(m_server.errorText()));
}

void ContextPipelineTest::cleanupTestCase()
{
    m_server.stop();
}

void ContextPipelineTest::passThroughPipelineRegistersOnReaderReadyAndErasesAfterShutdown()
{
    LogCapture log;
    const QString base = m_dir.filePath("archive");
    Manager manager = startedManager(base);
    for (const char* folder : {"events", "tmlps", "tmlpsLong"})
        QVERIFY(QDir(base + "/" + folder).exists());
    const int baseline = threadCount();

    // Hold the manager's thread so the reader's ready notice waits.
    QSemaphore hold;
    QMetaObject::invokeMethod(
        manager.data(), [&hold]() { hold.acquire(); }, Qt::QueuedConnection);

    QJsonObject config{{"source", m_server.url()},
                       {"deviceTypeCode", 256 + ReaderStreamProducer::RtspCamera},
                       {"producersForRun", QJsonArray{"isDetectMotion", "isDetectFace"}}};
    std::shared_ptr<ContextProducer> pipeline = manager->createContextProducer(config);
    // The test decides when motion is reported: the motion stage's own
    // reports (the ball moves) do not reach the event recorder.
    QVERIFY(QObject::disconnect(pipeline->motionDetectionProducer().data(),
                                &MotionDetectionProducer::motionDetectedSignal, pipeline.get(),
                                &ContextProducer::motionDetectedSignal));
    const std::string key = pipeline->key();
    QCOMPARE(key.size(), size_t(38));
    QVERIFY(key.front() == '{' && key.back() == '}');
    QVERIFY(pipeline->outputParams().isNull());
    QVERIFY(!pipeline->hasEncoder());
    QVERIFY(!pipeline->motionDetectionProducer().isNull());
    QVERIFY(!pipeline->youTubeStreamProducer().isNull());
    QVERIFY(!pipeline->licplateRecognizerProducer().isNull());
    QVERIFY(!manager->producerByKey(key));
    QVERIFY(!manager->contains(QString::fromStdString(key)));
    QCOMPARE(manager->pendingCount(), 1);

    QObject context;
    QVector<SpParamsList> outputParams;
    QVector<VexoCore::TimedSharedPointer<const fpp::Packet>> videoPackets;
    int audioPackets = 0;
    connect(pipeline.get(), &ContextProducer::outputParamsReadySignal, &context,
            [&](SpParamsList list) { outputParams << list; });
    connect(pipeline.get(), &ContextProducer::videoPacketReadySignal, &context,
            [&](VexoCore::TimedSharedPointer<const fpp::Packet> packet) { videoPackets << packet; });
    connect(pipeline.get(), &ContextProducer::audioPacketReadySignal, &context,
            [&](VexoCore::TimedSharedPointer<const fpp::Packet>) { ++audioPackets; });
    hold.release();

    QSignalSpy eventStarted(manager.data(), &ContextProducerManager::eventStartedSignal);
    QSignalSpy timelapseStarted(manager.data(), &ContextProducerManager::timelapseStarted);
    QTRY_VERIFY_WITH_TIMEOUT(manager->contains(QString::fromStdString(key)), 10000);
    QCOMPARE(manager->producerByKey(key).get(), pipeline.get());
    QCOMPARE(manager->pendingCount(), 0);

    // H.264 + AAC pass through: no encoder, completed copies of the input.
    QTRY_VERIFY_WITH_TIMEOUT(outputParams.count() >= 1, 30000);
    const auto list = outputParams.first();
    QCOMPARE(list->size(), 2);
    const auto video =
        std::static_pointer_cast<fpp::VideoParameters>(OutputParams::first(list, int(fpp::MediaType::Video)));
    QVERIFY(video);
    QCOMPARE(video->codecId(), AV_CODEC_ID_H264);
    QCOMPARE(video->width(), 640);
    QCOMPARE(OutputParams::first(list, int(fpp::MediaType::Audio))->codecId(), AV_CODEC_ID_AAC);
    QVERIFY(!pipeline->hasEncoder());
    QCOMPARE(pipeline->outputParams().data(), list.data());
    QTRY_VERIFY_WITH_TIMEOUT(videoPackets.count() > 25 && audioPackets > 10, 30000);
    QCOMPARE(videoPackets.first()->streamIndex(), std::int64_t(0));

    // The gate chain: motion on; objects (and so faces) off.
    QTRY_VERIFY_WITH_TIMEOUT(pipeline->motionDetectionProducer()->isDetecting(), 10000);
    QVERIFY(!pipeline->objectsDetectorProducer()->isDetecting());
    QVERIFY(!pipeline->faceDetectorProducer()->isDetecting());
    QVERIFY(pipeline->faceDetectorProducer()->isRunning());
    // No model file exists here: those stages are off and said so once.
    QCOMPARE(log.count("ObjectsDetectorProducer is disabled"), 1);
    QCOMPARE(log.count("FaceRecognizerProducer is disabled"), 1);
    QCOMPARE(log.count("LicplateRecognizerProducer is disabled"), 1);
    QCOMPARE(pipeline->readerStartCount(), qint64(1));

    // The event timelapse records between events: its file comes first.
    const QString date = QDateTime::currentDateTimeUtc().toString("yyyy_MM_dd");
    const auto flvFiles = [](const QString& folder)
    { return QDir(folder).entryList({"*.flv"}, QDir::Files).size(); };
    QTRY_VERIFY_WITH_TIMEOUT(flvFiles(base + "/tmlps/" + date) >= 1, 60000);
    QCOMPARE(flvFiles(base + "/events/" + date), 0);
    QTRY_VERIFY_WITH_TIMEOUT(timelapseStarted.count() >= 1, 10000);
    // Thirteen stage threads: the event recorder has joined once the
    // timelapse was ready; no encoder.
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() >= baseline + 13, 10000);

    // A motion report starts an event recording.
    emit pipeline->motionDetectedSignal();
    QTRY_VERIFY_WITH_TIMEOUT(eventStarted.count() >= 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(flvFiles(base + "/events/" + date) == 1, 30000);
    const SpDto started = eventStarted.first().first().value<SpDto>();
    QCOMPARE(started->value("ctxProducerKey").toString(), QString::fromStdString(key));
    QVERIFY(QFile::exists(started->value("filePath").toString()));
    std::atomic<int> eraseCount{0};
    QString erasedKey;
    QMutex erasedKeyMutex;
    connect(
        manager.data(), &ContextProducerManager::eraseByProducerKeySignal, &context,
        [&](const QString& erased)
        {
            QMutexLocker lock(&erasedKeyMutex);
            erasedKey = erased;
            ++eraseCount;
        },
        Qt::DirectConnection);
    QSignalSpy eventFinished(manager.data(), &ContextProducerManager::eventFinishedSignal);
    QElapsedTimer clock;
    clock.start();
    emit manager->shutdownByProducerKeySignal(QString::fromStdString(key));
    QTRY_VERIFY_WITH_TIMEOUT(pipeline->motionDetectionProducer().isNull(), 5000);
    QVERIFY(pipeline->cvMatStreamProducer().isNull());
    QVERIFY(!pipeline->eventProducer().isNull());
    pipeline.reset();
    // The erase request (and the destruction it runs) ends in the manager's
    // thread, which joins every stage thread.
    QTRY_VERIFY_WITH_TIMEOUT(eraseCount.load() == 1, 15000);
    const qint64 erasedAfter = clock.elapsed();
    QVERIFY(!manager->contains(QString::fromStdString(key)));
    QTRY_VERIFY_WITH_TIMEOUT(eventFinished.count() == 1, 10000);
    QVERIFY2(erasedAfter >= 1900 && erasedAfter < 10000, qPrintable(QString::number(erasedAfter)));
    QMutexLocker lock(&erasedKeyMutex);
    QCOMPARE(erasedKey, QString::fromStdString(key));
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= baseline, 15000);
}

void ContextPipelineTest::mjpegInputIsReencodedByOneEncoder()
{
    const QString clip = m_dir.filePath("usb.mkv");
    QString error;
    QVERIFY2(TestMedia::mjpegPcmClip(clip, 1600, 1200, 25, 4, &error), qPrintable(error));
    Manager manager = startedManager(m_dir.filePath("archive2"));
    auto pipeline = manager->createContextProducer(
        QJsonObject{{"source", clip}, {"deviceTypeCode", ReaderStreamProducer::VideoFile}});
    QObject context;
    QVector<SpParamsList> outputParams;
    connect(pipeline.get(), &ContextProducer::outputParamsReadySignal, &context,
            [&](SpParamsList list) { outputParams << list; });
    QTRY_VERIFY_WITH_TIMEOUT(outputParams.count() >= 1 || pipeline->hasEncoder(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(outputParams.count() >= 1, 30000);
    QVERIFY(pipeline->hasEncoder());
    const auto list = outputParams.first();
    const auto video =
        std::static_pointer_cast<fpp::VideoParameters>(OutputParams::first(list, int(fpp::MediaType::Video)));
    const auto audio =
        std::static_pointer_cast<fpp::AudioParameters>(OutputParams::first(list, int(fpp::MediaType::Audio)));
    QVERIFY(video && audio);
    QCOMPARE(video->codecId(), AV_CODEC_ID_H264);
    QCOMPARE(video->width(), 1280);
    QCOMPARE(video->height(), 720);
    QCOMPARE(video->pixelFormat(), int(AV_PIX_FMT_YUV420P));
    QCOMPARE(audio->codecId(), AV_CODEC_ID_AAC);
    QCOMPARE(audio->sampleRate(), 44100);
    // The announced list is a copy, not the encoder's own objects.
    QVERIFY(pipeline->outputParams().data() == list.data());
    const std::string key = pipeline->key();
    pipeline.reset();
    emit manager->eraseByProducerKeySignal(QString::fromStdString(key));
    emit manager->eraseByProducerKeySignal(QString::fromStdString(key));
    QTRY_VERIFY_WITH_TIMEOUT(!manager->contains(QString::fromStdString(key)), 15000);
}

void ContextPipelineTest::unknownKeysAndBasePath()
{
    LogCapture log;
    const QString base = m_dir.filePath("archive3");
    Manager manager = startedManager(base);
    emit manager->shutdownByProducerKeySignal("{not-there}");
    QTRY_COMPARE_WITH_TIMEOUT(log.count("Failed to find producer "), 1, 5000);
    emit manager->eraseByProducerKeySignal("{not-there}");

    // A new base path is kept for the pipelines made later.
    const QString moved = m_dir.filePath("moved");
    emit manager->setAbsBaseVideoPathSignal(VexoCore::DTO::makeShared(VexoCore::DTO{{"path", moved}}));
    QTRY_COMPARE_WITH_TIMEOUT(manager->absBaseVideoPath(), moved, 5000);

    Manager bare(new ContextProducerManager());
    QVERIFY(bare->absBaseVideoPath().isEmpty());
}

void ContextPipelineTest::pendingPipelineEndsWithItsManager()
{
    const int baseline = threadCount();
    {
        // The manager's thread never runs: the reader's ready notice is never
        // handled and the pipeline stays pending.
        Manager manager(new ContextProducerManager(m_dir.filePath("archive4")));
        auto pipeline = manager->createContextProducer(
            QJsonObject{{"source", m_server.url()}, {"deviceTypeCode", ReaderStreamProducer::RtspCamera}});
        QCOMPARE(manager->pendingCount(), 1);
        QVERIFY(!manager->producerByKey(pipeline->key()));
        QTRY_VERIFY_WITH_TIMEOUT(pipeline->readerStreamProducer()->isRunning(), 5000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= baseline, 15000);
}

void ContextPipelineTest::reopenedSourceKeepsOnePathPerStream()
{
    RtspTestServer camera;
    RtspTestServer::Options options;
    options.width = 320;
    options.height = 240;
    options.fps = 25;
    QVERIFY2(camera.start(options), qPrintable(camera.errorText()));
    Manager manager = startedManager(m_dir.filePath("archive5"));
    auto pipeline = manager->createContextProducer(
        QJsonObject{{"source", camera.url()}, {"deviceTypeCode", ReaderStreamProducer::RtspCamera}});
    pipeline->readerStreamProducer()->setPauses(300, 300);
    QObject context;
    int announcements = 0;
    QMutex mutex;
    QVector<std::int64_t> stamps;
    connect(pipeline.get(), &ContextProducer::outputParamsReadySignal, &context,
            [&](SpParamsList) { ++announcements; });
    connect(pipeline.get(), &ContextProducer::videoPacketReadySignal, &context,
            [&](VexoCore::TimedSharedPointer<const fpp::Packet> packet)
            {
                QMutexLocker lock(&mutex);
                stamps << packet->dts();
            });
    QTRY_COMPARE_WITH_TIMEOUT(announcements, 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(stamps.size() > 25, 30000);

    // The camera goes away and comes back on the same port: the reader
    // reopens it and the pipeline starts its streams again, once.
    QVERIFY(camera.restart());
    QTRY_COMPARE_WITH_TIMEOUT(pipeline->readerStartCount(), qint64(2), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(announcements, 2, 10000);
    {
        QMutexLocker lock(&mutex);
        stamps.clear();
    }
    QTest::qWait(2000);
    QMutexLocker lock(&mutex);
    QVERIFY(stamps.size() > 25);
    // Every packet reaches the pipeline's packet signal exactly once.
    QVector<std::int64_t> sorted = stamps;
    std::sort(sorted.begin(), sorted.end());
    QVERIFY(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
    QVERIFY(!pipeline->hasEncoder());
}

QTEST_GUILESS_MAIN(ContextPipelineTest)
#include "tst_contextPipeline.moc"
