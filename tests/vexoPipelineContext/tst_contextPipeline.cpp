// One camera's pipeline under its manager, on the RTSP test server and on
// generated files: registration once the reader is ready, pass-through versus
// re-encoding, the analytics gates, shutdown and erase by key with every
// stage thread joined, the video base path, and a pipeline without any model
// file.
#include "DayFolders.h"
#include "FfmpegLogCapture.h"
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
#include "vexoRestreamer/consumers/RtpSenderStreamConsumer.h"
#include "vexoRestreamer/producers/CvMatStreamProducer.h"
#include "vexoRestreamer/producers/EventProducer.h"
#include "vexoRestreamer/producers/FaceDetectorProducer.h"
#include "vexoRestreamer/producers/FaceRecognizerProducer.h"
#include "vexoRestreamer/producers/LicplateDetectorProducer.h"
#include "vexoRestreamer/producers/LicplateRecognizerProducer.h"
#include "vexoRestreamer/producers/MotionDetectionProducer.h"
#include "vexoRestreamer/producers/ObjectsDetectorProducer.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"
#include "vexoRestreamer/producers/YouTubeStreamProducer.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSemaphore>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>
#include <atomic>
#include <ctime>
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

// How many of this process's threads bear the name.
int threadsNamed(const QByteArray& name)
{
    int count = 0;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        QFile comm(QString("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

using Manager = VexoCore::SharedPointerEx<ContextProducerManager>;

// How long the G.711 camera's event records.
constexpr int RecordedSeconds = 14;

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
    void erasingAStalledCameraHoldsUpNoOtherCamera();
    void stalledCamerasEndTogetherWithTheManager();
    void sizeChangeMidStreamIsRecordedAndAnalysed_data();
    void sizeChangeMidStreamIsRecordedAndAnalysed();
    void g711AudioIsReencodedInStepWithTheVideo();
    void g711CameraSoundIsRecordedWithoutHoles();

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
    QSignalSpy timelapseFinished(manager.data(), &ContextProducerManager::timelapseFinished);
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
    // No model file exists here: those stages are off and keep why; none
    // of them is switched on, so none says so.
    QCOMPARE(log.count("is disabled"), 0);
    QVERIFY(!pipeline->objectsDetectorProducer()->disabledReason().isEmpty());
    QVERIFY(!pipeline->faceRecognizerProducer()->disabledReason().isEmpty());
    QVERIFY(pipeline->licplateRecognizerProducer()->disabledReason().contains(
        "LicplateRecognizerProducer: Haar cascade file not found!"));
    QCOMPARE(
        pipeline->licplateDetectorProducer()->disabledReason(),
        QString(
            "Failed to load ../lib/3rdparty/detectors/OpenCvCascad/haarcascade_russian_plate_number.xml"));
    QCOMPARE(pipeline->readerStartCount(), qint64(1));

    // The event timelapse records between events: its file comes first.
    QTRY_VERIFY_WITH_TIMEOUT(DayFolders::flvFiles(base + "/tmlps") >= 1, 60000);
    QCOMPARE(DayFolders::flvFiles(base + "/events"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(timelapseStarted.count() >= 1, 10000);
    // Thirteen stage threads: the event recorder has joined once the
    // timelapse was ready; no encoder.
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() >= baseline + 13, 10000);

    // A motion report starts an event recording.
    emit pipeline->motionDetectedSignal();
    QTRY_VERIFY_WITH_TIMEOUT(eventStarted.count() >= 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(DayFolders::flvFiles(base + "/events") == 1, 30000);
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
    // Every timelapse segment that began was announced finished, the full
    // one open at the shutdown included; the event's end opened none.
    QTRY_COMPARE_WITH_TIMEOUT(timelapseFinished.count(), timelapseStarted.count(), 10000);
    QStringList began, ended;
    for (const auto& args : timelapseStarted)
        began << args.first().value<SpDto>()->value("archiveUuid").toString();
    for (const auto& args : timelapseFinished)
        ended << args.first().value<SpDto>()->value("archiveUuid").toString();
    began.sort();
    ended.sort();
    QCOMPARE(ended, began);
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
    const int trimmers = threadsNamed("heapTrimmer");
    {
        // The manager's thread never runs: the reader's ready notice is never
        // handled and the pipeline stays pending.
        Manager manager(new ContextProducerManager(m_dir.filePath("archive4")));
        // The heap is trimmed from the first pipeline on, until the manager ends.
        QCOMPARE(threadsNamed("heapTrimmer"), trimmers);
        auto pipeline = manager->createContextProducer(
            QJsonObject{{"source", m_server.url()}, {"deviceTypeCode", ReaderStreamProducer::RtspCamera}});
        QTRY_COMPARE_WITH_TIMEOUT(threadsNamed("heapTrimmer"), trimmers + 1, 5000);
        QCOMPARE(manager->pendingCount(), 1);
        QVERIFY(!manager->producerByKey(pipeline->key()));
        QTRY_VERIFY_WITH_TIMEOUT(pipeline->readerStreamProducer()->isRunning(), 5000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= baseline, 15000);
    QCOMPARE(threadsNamed("heapTrimmer"), trimmers);
}

void ContextPipelineTest::reopenedSourceKeepsOnePathPerStream()
{
    RtspTestServer camera;
    RtspTestServer::Options options = RtspTestServer::Options::small();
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
    QTRY_VERIFY_WITH_TIMEOUT(
        [&]
        {
            QMutexLocker lock(&mutex);
            return stamps.size() > 25;
        }(),
        30000);
    QMutexLocker lock(&mutex);
    // Every packet reaches the pipeline's packet signal exactly once.
    QVector<std::int64_t> sorted = stamps;
    std::sort(sorted.begin(), sorted.end());
    QVERIFY(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
    QVERIFY(!pipeline->hasEncoder());
}

namespace
{
// Presentation times (s) of the packets of one stream ("v:0", "a:0") of a
// recorded file; with ends, each packet's end (pts + duration) instead.
QVector<double> videoPacketTimes(const QString& file, const QString& stream = "v:0", bool ends = false)
{
    QProcess probe;
    probe.start("ffprobe",
                {"-v", "error", "-select_streams", stream, "-show_entries",
                 ends ? "packet=pts_time,duration_time" : "packet=pts_time", "-of", "csv=p=0", file});
    probe.waitForFinished(30000);
    QVector<double> times;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n'))
    {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.first().isEmpty())
            continue;
        times << fields.first().toDouble() + (ends && fields.size() > 1 ? fields.at(1).toDouble() : 0.0);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// CPU time of the calling thread, in nanoseconds.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The packets of one stream of a recorded file in the order the file holds
// them: presentation time and duration (s).
QVector<QPair<double, double>> packetsInFileOrder(const QString& file, const QString& stream)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                            "packet=pts_time,duration_time", "-of", "csv=p=0", file});
    probe.waitForFinished(30000);
    QVector<QPair<double, double>> packets;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n'))
    {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() >= 2)
            packets << qMakePair(fields.at(0).toDouble(), fields.at(1).toDouble());
    }
    return packets;
}

double largestStep(const QVector<double>& values)
{
    double step = 0;
    for (int i = 1; i < values.size(); ++i)
        step = std::max(step, values[i] - values[i - 1]);
    return step;
}
} // namespace

void ContextPipelineTest::erasingAStalledCameraHoldsUpNoOtherCamera()
{
    // Camera B accepts the connection and never answers: its reader sits in
    // the open, whose time-out is 20 s.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    const QString base = m_dir.filePath("archive6");
    Manager manager = startedManager(base);
    auto recorded = manager->createContextProducer(
        QJsonObject{{"source", m_server.url()}, {"deviceTypeCode", ReaderStreamProducer::RtspCamera}});
    auto stalled = manager->createContextProducer(
        QJsonObject{{"source", QString("rtsp://127.0.0.1:%1/never").arg(silent.serverPort())},
                    {"deviceTypeCode", ReaderStreamProducer::RtspCamera}});
    const QString stalledKey = QString::fromStdString(stalled->key());
    QTRY_VERIFY_WITH_TIMEOUT(!recorded->outputParams().isNull(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
    QTcpSocket* stalledConnection = silent.nextPendingConnection();

    // Camera A streams live to a UDP receiver here and records an event.
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), quint16(0)));
    receiver.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
    const int port = receiver.localPort();
    auto consumer = std::make_shared<RtpSenderStreamConsumer>(recorded->key());
    consumer->setNetParams(
        {{"remoteIP", "127.0.0.1"}, {"remoteRtpVideoPort", port}, {"remoteRtcpVideoPort", port + 1}});
    consumer->onReaderStartedSlot(recorded->outputParams());
    connect(recorded.get(), &ContextProducer::videoPacketReadySignal, consumer.get(),
            &RtpSenderStreamConsumer::videoPacketReadySlot);
    consumer->start(QThread::InheritPriority);
    QElapsedTimer clock;
    clock.start();
    // Arrival (ms) and RTP sequence number of every datagram.
    QVector<std::pair<qint64, quint16>> arrivals;
    connect(&receiver, &QUdpSocket::readyRead, &receiver,
            [&]()
            {
                while (receiver.hasPendingDatagrams())
                {
                    const QByteArray data = receiver.receiveDatagram().data();
                    if (data.size() >= 12)
                        arrivals.append({clock.elapsed(), quint16((quint8(data[2]) << 8) | quint8(data[3]))});
                }
            });
    QSignalSpy eventStarted(manager.data(), &ContextProducerManager::eventStartedSignal);
    QSignalSpy eventFinished(manager.data(), &ContextProducerManager::eventFinishedSignal);
    // The camera's pictures as the pipeline hands them on (25 a second).
    std::atomic<int> pictures{0};
    QObject counting;
    connect(
        recorded.get(), &ContextProducer::videoPacketReadySignal, &counting,
        [&pictures](VexoCore::TimedSharedPointer<const fpp::Packet>) { ++pictures; }, Qt::DirectConnection);
    QTRY_VERIFY_WITH_TIMEOUT(arrivals.size() > 50, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(recorded->eventProducer()->isRunning(), 20000);
    emit recorded->motionDetectionProducer()->motionDetectedSignal();
    QTRY_VERIFY_WITH_TIMEOUT(eventStarted.count() == 1, 20000);
    // A second of A's live stream (25 pictures) goes by.
    const int picturesAtEvent = pictures;
    QTRY_VERIFY_WITH_TIMEOUT(pictures.load() >= picturesAtEvent + 25, 30000);

    // One of B's stage threads is kept busy by the test until it says so:
    // a thread that joined B's stages would wait for it as long.
    // (The state the other threads touch is shared, and the stage is let go
    // however the test ends.)
    struct Hold
    {
        QSemaphore held;
        QSemaphore release;
    };
    const auto hold = std::make_shared<Hold>();
    const std::shared_ptr<void> letGo(nullptr, [hold](void*) { hold->release.release(); });
    QThread* heldStage = stalled->youTubeStreamProducer().data();
    QMetaObject::invokeMethod(
        heldStage,
        [hold]()
        {
            hold->held.release();
            hold->release.acquire();
        },
        Qt::QueuedConnection);
    QVERIFY(hold->held.tryAcquire(1, 10000));

    // The erase runs in the manager's thread, between two marks that read
    // that thread's CPU clock; A's packets pass through the same thread.
    struct Marks
    {
        std::atomic<qint64> cpuBefore{-1};
        std::atomic<qint64> cpuAfter{-1};
        std::atomic<qint64> wallBefore{-1};
        std::atomic<qint64> wallAfter{-1};
    };
    const auto marks = std::make_shared<Marks>();
    QMetaObject::invokeMethod(
        manager.data(),
        [marks, clock]()
        {
            marks->cpuBefore = threadCpuNs();
            marks->wallBefore = clock.nsecsElapsed();
        },
        Qt::QueuedConnection);
    const qint64 erasedAt = clock.elapsed();
    emit manager->eraseByProducerKeySignal(stalledKey);
    QMetaObject::invokeMethod(
        manager.data(),
        [marks, clock]()
        {
            marks->cpuAfter = threadCpuNs();
            marks->wallAfter = clock.nsecsElapsed();
        },
        Qt::QueuedConnection);
    // The manager's thread is done with the erase, and relays A's packets,
    // while B's stage is still held: it never waits for an erased camera's
    // stages, whatever holds them up.
    QTRY_VERIFY_WITH_TIMEOUT(marks->cpuAfter >= 0, 10000);
    QVERIFY(!manager->contains(stalledKey));
    // Two seconds of A's pictures while B's stage is held.
    const int relayedBefore = arrivals.size();
    const int picturesBefore = pictures;
    QTRY_VERIFY2_WITH_TIMEOUT(arrivals.size() > relayedBefore + 25 && pictures.load() >= picturesBefore + 50,
                              qPrintable(QString::number(arrivals.size() - relayedBefore)), 30000);
    // What the erase costs that thread is its own work, far below 200 ms.
    const double eraseCpuMs = (marks->cpuAfter - marks->cpuBefore) / 1e6;
    qInfo() << "the erase held the manager's thread for" << eraseCpuMs << "ms of CPU,"
            << (marks->wallAfter - marks->wallBefore) / 1e6 << "ms of wall time";
    QVERIFY2(eraseCpuMs < 200, qPrintable(QString::number(eraseCpuMs)));

    // Let B's stage go: B's stages end away from the manager, its reader
    // gives up its open at once.
    hold->release.release();
    QTRY_COMPARE_WITH_TIMEOUT(stalledConnection->state(), QAbstractSocket::UnconnectedState, 5000);
    // A's live stream goes on: a second more of it, and until two seconds
    // after the erase.
    const int picturesAfterRelease = pictures;
    QTRY_VERIFY_WITH_TIMEOUT(
        pictures.load() >= picturesAfterRelease + 25 && arrivals.last().first > erasedAt + 2000, 30000);
    stalled.reset();

    // A's live stream lost nothing around the erase: every datagram from a
    // second before it to now came, in sequence.
    int lost = 0;
    qint64 longestPause = 0;
    for (int i = 1; i < arrivals.size(); ++i)
        if (arrivals[i].first > erasedAt - 1000)
        {
            lost += quint16(arrivals[i].second - arrivals[i - 1].second - 1);
            longestPause = std::max(longestPause, arrivals[i].first - arrivals[i - 1].first);
        }
    // (Wall-clock pauses depend on the machine's load: printed here, measured
    // by bench_pipelineContext.)
    qInfo() << "longest RTP pause around the erase:" << longestPause << "ms";
    QCOMPARE(lost, 0);
    QVERIFY(arrivals.last().first > erasedAt + 2000);

    // A's event file holds every frame from before to after the erase.
    const QString file = eventStarted.first().first().value<SpDto>()->value("filePath").toString();
    // The recorder takes the pictures queued, in its own thread.
    const auto taken = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        recorded->eventProducer().data(), [taken] { *taken = true; }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(taken->load(), 30000);
    emit recorded->eventProducer()->shutdownSignal();
    QTRY_VERIFY_WITH_TIMEOUT(eventFinished.count() == 1, 10000);
    const QVector<double> times = videoPacketTimes(file);
    QVERIFY2(times.size() > 25 * 4, qPrintable(QString::number(times.size())));
    QVERIFY2(largestStep(times) < 0.5, qPrintable(QString::number(largestStep(times))));
    // The camera's wall-clock stamps are shifted: the file starts at 0 (its
    // first packet may be audio, a little before the first key frame).
    QVERIFY2(times.first() < 1.0, qPrintable(QString::number(times.first())));
    consumer.reset();
    recorded.reset();
}

void ContextPipelineTest::stalledCamerasEndTogetherWithTheManager()
{
    // Three cameras that accept and never answer, each reader in its 20 s
    // open, when the server stops: one short wait, not three time-outs.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    int accepted = 0;
    connect(&silent, &QTcpServer::newConnection, &silent,
            [&]()
            {
                while (silent.hasPendingConnections())
                {
                    silent.nextPendingConnection();
                    ++accepted;
                }
            });
    Manager manager = startedManager(m_dir.filePath("archive7"));
    for (int i = 0; i < 3; ++i)
        manager->createContextProducer(
            QJsonObject{{"source", QString("rtsp://127.0.0.1:%1/cam%2").arg(silent.serverPort()).arg(i)},
                        {"deviceTypeCode", ReaderStreamProducer::RtspCamera}});
    QTRY_COMPARE_WITH_TIMEOUT(accepted, 3, 15000);
    QElapsedTimer clock;
    clock.start();
    manager.reset();
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

void ContextPipelineTest::sizeChangeMidStreamIsRecordedAndAnalysed_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("container");
    // Passed through (H.264) and re-encoded (MJPEG, as USB cameras send).
    QTest::newRow("h264 passed through") << "libx264"
                                         << "ts";
    QTest::newRow("mjpeg re-encoded") << "mjpeg"
                                      << "avi";
}

void ContextPipelineTest::sizeChangeMidStreamIsRecordedAndAnalysed()
{
    QFETCH(QString, codec);
    QFETCH(QString, container);
    // A file whose picture goes from 640x360 to 320x240 after 3 s, with
    // continuous time stamps.
    QTemporaryDir dir;
    QString error;
    QStringList parts;
    for (const auto& [size, offset] : {std::pair<QString, int>{"640x360", 0}, {"320x240", 3}})
    {
        const QString part = dir.filePath(QString("part%1.%2").arg(offset).arg(container));
        QVERIFY2(TestMedia::ffmpeg({"-y", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-t",
                                    "3", "-c:v", codec, "-g", "25", "-pix_fmt",
                                    codec == "mjpeg" ? "yuvj420p" : "yuv420p", "-output_ts_offset",
                                    QString::number(offset), part},
                                   &error),
                 qPrintable(error));
        parts << part;
    }
    const QString clip = dir.filePath("changing." + container);
    {
        QFile list(dir.filePath("list.txt"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        for (const QString& part : parts)
            list.write(("file '" + part + "'\n").toUtf8());
    }
    QVERIFY2(
        TestMedia::ffmpeg(
            {"-y", "-f", "concat", "-safe", "0", "-i", dir.filePath("list.txt"), "-c", "copy", clip}, &error),
        qPrintable(error));

    LogCapture log;
    Manager manager = startedManager(dir.filePath("archive"));
    auto pipeline =
        manager->createContextProducer(QJsonObject{{"source", clip},
                                                   {"deviceTypeCode", ReaderStreamProducer::VideoFile},
                                                   {"producersForRun", QJsonArray{"isDetectMotion"}}});
    QTRY_VERIFY_WITH_TIMEOUT(!pipeline->outputParams().isNull(), 30000);
    QObject context;
    QMutex mutex;
    QSet<QString> imageSizes;
    int images = 0;
    connect(
        pipeline->cvMatStreamProducer().data(), &CvMatStreamProducer::scaledCvMatReadySignal, &context,
        [&](VexoCore::TimedSharedPointer<const cv::Mat> image)
        {
            QMutexLocker lock(&mutex);
            imageSizes << QString("%1x%2").arg(image->cols).arg(image->rows);
            ++images;
        },
        Qt::DirectConnection);
    QSignalSpy eventStarted(manager.data(), &ContextProducerManager::eventStartedSignal);
    QSignalSpy eventFinished(manager.data(), &ContextProducerManager::eventFinishedSignal);
    QTRY_VERIFY_WITH_TIMEOUT(pipeline->eventProducer()->isRunning(), 20000);
    emit pipeline->motionDetectionProducer()->motionDetectedSignal();
    QTRY_VERIFY_WITH_TIMEOUT(eventStarted.count() == 1, 20000);
    // Analysis goes on past the change (more images than the first part
    // gives at the analytics' rate). Passed through, the images follow the
    // camera's size; re-encoded, the decoder gives every frame the output size
    // (motion alone: a third of it).
    const auto count = [&]()
    {
        QMutexLocker lock(&mutex);
        return images;
    };
    QTRY_VERIFY_WITH_TIMEOUT(count() > 3 * ContextProducer::AnalyticsImagesPerSecond + 4, 30000);
    {
        QMutexLocker lock(&mutex);
        if (codec == "mjpeg")
            QCOMPARE(imageSizes, QSet<QString>{"211x119"});
        else
            QCOMPARE(imageSizes, (QSet<QString>{"211x119", "106x79"}));
    }
    QVERIFY(log.contains("Video changed mid-stream to 320x240"));
    // A second more of analysis (and of the recording) past that point.
    const int analysedAtCheck = count();
    QTRY_VERIFY_WITH_TIMEOUT(count() > analysedAtCheck + ContextProducer::AnalyticsImagesPerSecond, 30000);
    emit pipeline->eventProducer()->shutdownSignal();
    QTRY_VERIFY_WITH_TIMEOUT(eventFinished.count() == 1, 10000);
    // The recording holds pictures from after the change: decodable, and
    // (re-encoded) all at the pipeline's one output size.
    const QString file = eventStarted.first().first().value<SpDto>()->value("filePath").toString();
    const QJsonArray frames = TestMedia::frames(file, 0);
    QSet<QString> recordedSizes;
    for (const QJsonValue& frame : frames)
        recordedSizes << QString("%1x%2")
                             .arg(frame.toObject().value("width").toInt())
                             .arg(frame.toObject().value("height").toInt());
    if (codec == "mjpeg")
        QCOMPARE(recordedSizes, QSet<QString>{"640x360"});
    else
        QVERIFY2(recordedSizes.contains("320x240"),
                 qPrintable(QStringList(recordedSizes.values()).join(',')));
    QVERIFY2(frames.size() > 50, qPrintable(QString::number(frames.size())));
    // (A clip without audio has no audio decoder: that line is expected.)
    const QStringList faults =
        log.lines().filter("exception").filter(QRegularExpression("^((?!output audio params).)*$"));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    pipeline.reset();
}

void ContextPipelineTest::g711AudioIsReencodedInStepWithTheVideo()
{
    // The most common IP-camera audio: G.711 (mu-law, 8 kHz, mono) beside
    // H.264, in a container counting in milliseconds.
    QTemporaryDir dir;
    const QString clip = dir.filePath("g711.mkv");
    QString error;
    QVERIFY2(TestMedia::ffmpeg({"-y",
                                "-f",
                                "lavfi",
                                "-i",
                                "testsrc2=size=320x240:rate=25",
                                "-f",
                                "lavfi",
                                "-i",
                                "sine=frequency=700:sample_rate=8000",
                                "-t",
                                "12",
                                "-c:v",
                                "libx264",
                                "-preset",
                                "ultrafast",
                                "-g",
                                "5",
                                "-pix_fmt",
                                "yuv420p",
                                "-c:a",
                                "pcm_mulaw",
                                "-ac",
                                "1",
                                clip},
                               &error),
             qPrintable(error));

    LogCapture log;
    Manager manager = startedManager(dir.filePath("archive"));
    auto pipeline = manager->createContextProducer(
        QJsonObject{{"source", clip}, {"deviceTypeCode", ReaderStreamProducer::VideoFile}});
    QSignalSpy eventStarted(manager.data(), &ContextProducerManager::eventStartedSignal);
    QSignalSpy eventFinished(manager.data(), &ContextProducerManager::eventFinishedSignal);
    std::atomic<int> audioPackets{0};
    // Where the last packet of each stream the pipeline hands on ends (s).
    std::atomic<double> videoEnd{0};
    std::atomic<double> audioEnd{0};
    const auto end = [](const fpp::Packet& packet)
    { return double(packet.pts() + packet.duration()) * packet.timeBase().num / packet.timeBase().den; };
    connect(
        pipeline.get(), &ContextProducer::audioPacketReadySignal, pipeline.get(),
        [&](VexoCore::TimedSharedPointer<const fpp::Packet> packet)
        {
            ++audioPackets;
            audioEnd = end(*packet);
        },
        Qt::DirectConnection);
    connect(
        pipeline.get(), &ContextProducer::videoPacketReadySignal, pipeline.get(),
        [&](VexoCore::TimedSharedPointer<const fpp::Packet> packet) { videoEnd = end(*packet); },
        Qt::DirectConnection);
    QTRY_VERIFY_WITH_TIMEOUT(pipeline->hasEncoder(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(pipeline->eventProducer()->isRunning(), 20000);
    // The event starts once the pre-buffer (its packets count, not time)
    // reaches back no further than a second after the audio began: the
    // first audio frames, set up after the passed-through video, are not
    // what this test looks at.
    const double audioPerSecond = 44100.0 / 1024;
    const double bufferSeconds = EventProducer::PacketBufferCapacity / (25 + audioPerSecond);
    QTRY_VERIFY_WITH_TIMEOUT(audioPackets >= int((bufferSeconds + 1) * audioPerSecond), 30000);
    emit pipeline->motionDetectionProducer()->motionDetectedSignal();
    QTRY_VERIFY_WITH_TIMEOUT(eventStarted.count() == 1, 20000);
    // The rest of the clip goes into the event (pre-buffer, then live), up
    // to its end, where the reader pauses before playing it again.
    // The clip's last audio, re-encoded, trails its video: once the pipeline
    // has handed it on, a call queued to the recorder after it runs once the
    // recorder has taken it.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("About to restart reader"), 30000);
    const double audioFrame = 1024.0 / 44100;
    QTRY_VERIFY2_WITH_TIMEOUT(audioEnd >= videoEnd - audioFrame,
                              qPrintable(QString("video to %1 s, audio to %2 s").arg(videoEnd).arg(audioEnd)),
                              30000);
    QMetaObject::invokeMethod(
        pipeline->eventProducer().data(), [] {}, Qt::BlockingQueuedConnection);
    emit pipeline->eventProducer()->shutdownSignal();
    QTRY_VERIFY_WITH_TIMEOUT(eventFinished.count() == 1, 10000);
    const QString file = eventStarted.first().first().value<SpDto>()->value("filePath").toString();
    const QJsonArray streams = TestMedia::probe(file).value("streams").toArray();
    QCOMPARE(streams.size(), 2);
    QCOMPARE(streams.at(1).toObject().value("codec_name").toString(), QString("aac"));

    const QVector<double> video = videoPacketTimes(file, "v:0");
    const QVector<double> audio = videoPacketTimes(file, "a:0");
    const QVector<double> videoEnds = videoPacketTimes(file, "v:0", true);
    const QVector<double> audioEnds = videoPacketTimes(file, "a:0", true);
    QVERIFY2(video.size() >= 200 && audio.size() >= 340,
             qPrintable(QString("%1 video, %2 audio packets").arg(video.size()).arg(audio.size())));
    const QString report = QString("video %1..%2, audio %3..%4")
                               .arg(video.first())
                               .arg(videoEnds.last())
                               .arg(audio.first())
                               .arg(audioEnds.last());
    qInfo() << report;
    // The file starts at 0, and both streams start and last alike.
    QVERIFY2(std::min(video.first(), audio.first()) < 0.05, qPrintable(report));
    // Within two audio frames: on a machine with every core busy the audio
    // frame that covered the first key frame was once gone from the
    // count-bounded pre-buffer (31 ms between the two starts).
    QVERIFY2(std::abs(video.first() - audio.first()) <= 2 * audioFrame + 0.005, qPrintable(report));
    // The clip's end reached the file whole: what the decoder, the
    // resampler and the encoder held when the input ended went out with it.
    QVERIFY2(std::abs((videoEnds.last() - video.first()) - (audioEnds.last() - audio.first())) <=
                 audioFrame + 0.005,
             qPrintable(report));
    pipeline.reset();
}

// A camera that sends G.711 beside its H.264 (160 samples a packet, as IP
// cameras do) has its sound re-encoded for the event file: the file's sound
// runs on without going back or leaving holes over the whole span of its
// video, and the muxer refuses none of it.
void ContextPipelineTest::g711CameraSoundIsRecordedWithoutHoles()
{
    FfmpegLogCapture ffmpegLog;
    LogCapture log;
    RtspTestServer camera;
    RtspTestServer::Options options = RtspTestServer::Options::small(25);
    options.g711 = true;
    QVERIFY2(camera.start(options), qPrintable(camera.errorText()));
    QTemporaryDir dir;
    Manager manager = startedManager(dir.filePath("archive"));
    auto pipeline = manager->createContextProducer(
        QJsonObject{{"source", camera.url()}, {"deviceTypeCode", ReaderStreamProducer::RtspCamera}});
    // The test decides when motion is reported.
    QVERIFY(QObject::disconnect(pipeline->motionDetectionProducer().data(),
                                &MotionDetectionProducer::motionDetectedSignal, pipeline.get(),
                                &ContextProducer::motionDetectedSignal));
    QSignalSpy eventStarted(manager.data(), &ContextProducerManager::eventStartedSignal);
    QSignalSpy eventFinished(manager.data(), &ContextProducerManager::eventFinishedSignal);
    std::atomic<int> audioPackets{0};
    std::atomic<double> videoEnd{0};
    std::atomic<double> audioEnd{0};
    const auto end = [](const fpp::Packet& packet)
    { return double(packet.pts() + packet.duration()) * packet.timeBase().num / packet.timeBase().den; };
    connect(
        pipeline.get(), &ContextProducer::audioPacketReadySignal, pipeline.get(),
        [&](VexoCore::TimedSharedPointer<const fpp::Packet> packet)
        {
            ++audioPackets;
            audioEnd = end(*packet);
        },
        Qt::DirectConnection);
    connect(
        pipeline.get(), &ContextProducer::videoPacketReadySignal, pipeline.get(),
        [&](VexoCore::TimedSharedPointer<const fpp::Packet> packet) { videoEnd = end(*packet); },
        Qt::DirectConnection);
    QTRY_VERIFY_WITH_TIMEOUT(pipeline->hasEncoder(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(pipeline->eventProducer()->isRunning(), 20000);
    // Sound re-encoded to AAC at 44.1 kHz: some 43 packets a second. The
    // event starts once the pre-buffer (its packets count, not time) no
    // longer reaches back to the pictures from before the sound began (its
    // encoder is set up after the video flows).
    const double audioPerSecond = 44100.0 / 1024;
    const double bufferSeconds = EventProducer::PacketBufferCapacity / (25 + audioPerSecond);
    QTRY_VERIFY_WITH_TIMEOUT(audioPackets >= int((bufferSeconds + 1) * audioPerSecond), 30000);
    emit pipeline->motionDetectedSignal();
    QTRY_VERIFY_WITH_TIMEOUT(eventStarted.count() == 1, 20000);
    // Past the 18 s or so after which frames timed on the camera's 8 kHz
    // clock had once gone back a whole frame.
    const int atStart = audioPackets;
    QTRY_VERIFY_WITH_TIMEOUT(audioPackets >= atStart + int(RecordedSeconds * audioPerSecond),
                             RecordedSeconds * 3000);
    // The sound handed on has caught up with the video (the encoder runs
    // in a thread of its own), and the recorder has taken it.
    QTRY_VERIFY2_WITH_TIMEOUT(audioEnd >= videoEnd - 0.1,
                              qPrintable(QString("video to %1 s, audio to %2 s").arg(videoEnd).arg(audioEnd)),
                              20000);
    QMetaObject::invokeMethod(
        pipeline->eventProducer().data(), [] {}, Qt::BlockingQueuedConnection);
    emit pipeline->eventProducer()->shutdownSignal();
    QTRY_VERIFY_WITH_TIMEOUT(eventFinished.count() == 1, 10000);
    const QString file = eventStarted.first().first().value<SpDto>()->value("filePath").toString();
    pipeline.reset();

    const QJsonArray streams = TestMedia::probe(file).value("streams").toArray();
    QCOMPARE(streams.size(), 2);
    QCOMPARE(streams.at(1).toObject().value("codec_name").toString(), QString("aac"));
    const QVector<QPair<double, double>> audio = packetsInFileOrder(file, "a:0");
    const QVector<QPair<double, double>> video = packetsInFileOrder(file, "v:0");
    QVERIFY2(audio.size() >= int(RecordedSeconds * audioPerSecond),
             qPrintable(QString("%1 audio packets").arg(audio.size())));
    QVERIFY(video.size() >= RecordedSeconds * 25 / 2);
    double videoFirst = video.first().first;
    double videoLast = video.first().first + video.first().second;
    for (const auto& packet : video)
    {
        videoFirst = std::min(videoFirst, packet.first);
        videoLast = std::max(videoLast, packet.first + packet.second);
    }
    // Each sound packet follows the one before, without going back and
    // without a hole of more than 100 ms.
    QStringList faults;
    for (int i = 1; i < audio.size(); ++i)
    {
        const double previousEnd = audio[i - 1].first + audio[i - 1].second;
        if (audio[i].first <= audio[i - 1].first || audio[i].first - previousEnd > 0.1)
            faults << QString("packet %1 at %2 s after one at %3 s (to %4 s)")
                          .arg(i)
                          .arg(audio[i].first)
                          .arg(audio[i - 1].first)
                          .arg(previousEnd);
    }
    const QString report = QString("video %1..%2 s, audio %3..%4 s, %5 audio packets")
                               .arg(videoFirst)
                               .arg(videoLast)
                               .arg(audio.first().first)
                               .arg(audio.last().first + audio.last().second)
                               .arg(audio.size());
    // The muxer took every packet.
    faults << ffmpegLog.matching("non monotonically increasing dts");
    QVERIFY2(faults.isEmpty(), qPrintable(report + "\n" + faults.mid(0, 20).join('\n')));
    // The sound spans the video: from its first picture on, and to its end
    // but for what the encoder still held when the event was cut (on a busy
    // machine its thread may trail the pictures by a few frames).
    QVERIFY2(std::abs(audio.first().first - videoFirst) <= 0.1, qPrintable(report));
    QVERIFY2(audio.last().first + audio.last().second >= videoLast - 0.5, qPrintable(report));
}

QTEST_GUILESS_MAIN(ContextPipelineTest)
#include "tst_contextPipeline.moc"
