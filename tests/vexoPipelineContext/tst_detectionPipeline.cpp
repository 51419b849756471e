// A whole camera pipeline with motion, object and face detection and face
// recognition switched on, on a generated clip of a moving picture of four
// faces: objects and faces reach the pipeline manager, the stages raise no
// error, and motion records an event. Without any model file the same
// pipeline still records and streams.
#include "LogCapture.h"
#include "Stages.h"
#include "TestMedia.h"
#include "TinyModels.h"
#include "analytics/Base64.h"
#include "analytics/ModelStore.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/PipelineTypes.h"
#include "vexoRestreamer/producers/EventProducer.h"
#include "vexoRestreamer/producers/FaceDetectorProducer.h"
#include "vexoRestreamer/producers/FaceRecognizerProducer.h"
#include "vexoRestreamer/producers/LicplateRecognizerProducer.h"
#include "vexoRestreamer/producers/MotionDetectionProducer.h"
#include "vexoRestreamer/producers/ObjectsDetectorProducer.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <unistd.h>

using namespace VexoStreamer;
using namespace PipelineTest;
using namespace AnalyticsTest;

namespace
{
// Reports of the pipeline manager, recorded in the emitting threads.
struct Reports
{
    std::mutex mutex;
    QList<QJsonObject> objects;
    QList<QJsonObject> faces;
    std::atomic<int> videoPackets{0};

    int count(QList<QJsonObject> Reports::*list)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return (this->*list).size();
    }
};

void watch(ContextProducerManager* manager, ContextProducer* pipeline, QObject* context, Reports& reports)
{
    QObject::connect(
        manager, &ContextProducerManager::objectDetectedSignal, context,
        [&reports](SpDto dto)
        {
            std::lock_guard<std::mutex> lock(reports.mutex);
            reports.objects << *dto;
        },
        Qt::DirectConnection);
    QObject::connect(
        manager, &ContextProducerManager::faceDetectedSignal, context,
        [&reports](SpDto dto)
        {
            std::lock_guard<std::mutex> lock(reports.mutex);
            reports.faces << *dto;
        },
        Qt::DirectConnection);
    QObject::connect(
        pipeline, &ContextProducer::videoPacketReadySignal, context,
        [&reports](VexoCore::TimedSharedPointer<const fpp::Packet>) { ++reports.videoPackets; },
        Qt::DirectConnection);
}

const QJsonArray AllAnalytics{"isDetectMotion", "isDetectObjects", "isDetectFace", "isRecognizeFace"};

// Writes the models under root ("lib/3rdparty/detectors": an SSD that sees
// one person over the whole frame, the face models) and makes root/bin the
// current directory, from which the stages find them.
bool installModels(const QTemporaryDir& root, QString* error)
{
    const QString detectors = root.filePath("lib/3rdparty/detectors");
    return QDir(root.path()).mkpath("bin") &&
           TinyModels::writeSsd(detectors + "/MobileNetSSD", {{15, 0.95f, 0.0f, 0.0f, 1.0f, 1.0f}},
                                std::nullopt, error) &&
           TinyModels::writeDlibFolder(detectors + "/dlib", 25, error) &&
           QDir::setCurrent(root.filePath("bin"));
}

// Lets the pipeline go and shuts it down; true once the manager has erased
// it. The delayed erase holds the manager until it returns (in the
// manager's thread): that is waited for too.
bool shutDown(const VexoCore::SharedPointerEx<ContextProducerManager>& manager,
              std::shared_ptr<ContextProducer>& pipeline)
{
    const QString key = QString::fromStdString(pipeline->key());
    pipeline.reset();
    emit manager->shutdownByProducerKeySignal(key);
    const bool erased = QTest::qWaitFor([&]() { return !manager->contains(key); }, 15000);
    QMetaObject::invokeMethod(
        manager.data(), []() {}, Qt::BlockingQueuedConnection);
    return erased;
}
} // namespace

class DetectionPipelineTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void detectsObjectsAndFacesOnTheClip();
    void withoutModelsStillRecordsAndStreams();
    void unreadableModelsKeepTheirStagesOff();
    void modelsAreReadWhenAStageIsSwitchedOn();

private:
    void runUntilEventRecorded(const QString& base, bool models);

    QTemporaryDir m_dir;
    QString m_clip;
    QString m_oldCurrent;
    bool m_faces = false;
};

void DetectionPipelineTest::initTestCase()
{
    registerPipelineMetaTypes();
    m_oldCurrent = QDir::currentPath();
    QString error;
    m_clip = m_dir.filePath("faces.mp4");
    const QString photo = TinyModels::samplePhoto("facereg.jpg");
    m_faces = !photo.isEmpty();
    if (m_faces)
    {
        // The 200 x 200 picture of four faces moves across a grey frame.
        QVERIFY2(TestMedia::ffmpeg({"-f",
                                    "lavfi",
                                    "-i",
                                    "color=c=0x606060:size=640x360:rate=25",
                                    "-loop",
                                    "1",
                                    "-i",
                                    photo,
                                    "-filter_complex",
                                    "[0][1]overlay=x='40+300*t/12':y=80:shortest=1",
                                    "-t",
                                    "12",
                                    "-c:v",
                                    "libx264",
                                    "-preset",
                                    "ultrafast",
                                    "-g",
                                    "25",
                                    "-pix_fmt",
                                    "yuv420p",
                                    m_clip},
                                   &error),
                 qPrintable(error));
    }
    else
    {
        QVERIFY2(TestMedia::movingSquareClip(m_clip, 640, 360, 25, 12, &error), qPrintable(error));
    }
}

void DetectionPipelineTest::cleanup()
{
    QDir::setCurrent(m_oldCurrent);
}

void DetectionPipelineTest::detectsObjectsAndFacesOnTheClip()
{
    QTemporaryDir root;
    QString error;
    QVERIFY2(installModels(root, &error), qPrintable(error));

    LogCapture log;
    const QString base = root.filePath("archive");
    const auto manager = startedManager(base);
    QSignalSpy eventStarted(manager.data(), &ContextProducerManager::eventStartedSignal);
    auto pipeline =
        manager->createContextProducer(QJsonObject{{"source", m_clip},
                                                   {"deviceTypeCode", ReaderStreamProducer::VideoFile},
                                                   {"producersForRun", AllAnalytics}});
    QObject context;
    Reports reports;
    watch(manager.data(), pipeline.get(), &context, reports);
    const auto recognizer = pipeline->faceRecognizerProducer();
    QVERIFY2(recognizer->isModelReady(), qPrintable(recognizer->disabledReason()));
    QVERIFY(pipeline->objectsDetectorProducer()->isModelReady());
    emit recognizer->appendPersonList(1, "Ann", QVector<float>(64, 0.0f));

    QTRY_VERIFY_WITH_TIMEOUT(reports.count(&Reports::objects) >= 3, 30000);
    {
        std::lock_guard<std::mutex> lock(reports.mutex);
        const QJsonObject first = reports.objects.first();
        QCOMPARE(first.value("ctxProducerKey").toString(), QString::fromStdString(pipeline->key()));
        const QJsonArray objects = first.value("objects").toArray();
        QCOMPARE(objects.size(), 1);
        QCOMPARE(objects.first().toObject().value("objectName").toString(), QString("person"));
    }
    if (m_faces)
    {
        QTRY_VERIFY_WITH_TIMEOUT(reports.count(&Reports::faces) >= 4, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(recognizer->admittedImageCount() >= 4, 30000);
        std::lock_guard<std::mutex> lock(reports.mutex);
        const QJsonObject face = reports.faces.first();
        QCOMPARE(face.keys(), (QStringList{"base64", "ctxProducerKey"}));
        const std::string jpeg = base64Decode(face.value("base64").toString().toStdString());
        const cv::Mat decoded = cv::imdecode(std::vector<uchar>(jpeg.begin(), jpeg.end()), cv::IMREAD_COLOR);
        // One face of the 200 x 200 picture, not the frame.
        QVERIFY2(decoded.cols > 20 && decoded.cols < 120, qPrintable(QString::number(decoded.cols)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(eventStarted.count() >= 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(reports.videoPackets.load() > 25, 30000);
    // No detection stage failed on the way. Stages that fall behind the
    // clip's pace reject images over 1 s old, as they should.
    QStringList failures;
    for (const QString& line : log.lines().filter("exception"))
        if ((line.contains("ObjectsDetectorProducer") || line.contains("FaceDetectorProducer") ||
             line.contains("FaceRecognizerProducer")) &&
            !line.contains("Pointer has been originated"))
            failures << line;
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    QCOMPARE(log.count("ObjectsDetectorProducer is disabled"), 0);
    QCOMPARE(log.count("FaceRecognizerProducer is disabled"), 0);

    QVERIFY(shutDown(manager, pipeline));
}

void DetectionPipelineTest::withoutModelsStillRecordsAndStreams()
{
    QTemporaryDir root;
    QDir(root.path()).mkpath("bin");
    QDir::setCurrent(root.filePath("bin"));

    LogCapture log;
    const QString base = root.filePath("archive");
    const auto manager = startedManager(base);
    QSignalSpy eventStarted(manager.data(), &ContextProducerManager::eventStartedSignal);
    QSignalSpy eventFinished(manager.data(), &ContextProducerManager::eventFinishedSignal);
    auto pipeline =
        manager->createContextProducer(QJsonObject{{"source", m_clip},
                                                   {"deviceTypeCode", ReaderStreamProducer::VideoFile},
                                                   {"producersForRun", AllAnalytics}});
    QObject context;
    Reports reports;
    watch(manager.data(), pipeline.get(), &context, reports);

    // Motion still starts an event; packets keep flowing to live consumers.
    QTRY_VERIFY_WITH_TIMEOUT(eventStarted.count() >= 1, 30000);
    const int packets = reports.videoPackets.load();
    QTRY_VERIFY_WITH_TIMEOUT(reports.videoPackets.load() > packets + 25, 10000);
    QCOMPARE(reports.count(&Reports::objects), 0);
    QCOMPARE(reports.count(&Reports::faces), 0);
    QVERIFY(!pipeline->objectsDetectorProducer()->isDetecting());
    QVERIFY(!pipeline->faceRecognizerProducer()->isDetecting());
    QVERIFY(pipeline->faceDetectorProducer()->isDetecting()); // runs, gets no person
    QCOMPARE(log.count("ObjectsDetectorProducer is disabled"), 1);
    QCOMPARE(log.count("FaceRecognizerProducer is disabled"), 1);
    QVERIFY(log.contains("not found ../lib/3rdparty/detectors/dlib/shape_predictor_68_face_landmarks.dat"));
    QCOMPARE(log.count("start refused"), 2);

    // The event file is whole.
    const QString filePath = eventStarted.first().first().value<SpDto>()->value("filePath").toString();
    emit pipeline->eventProducer()->shutdownSignal();
    QTRY_VERIFY_WITH_TIMEOUT(eventFinished.count() >= 1, 30000);
    const QJsonArray frames = TestMedia::frames(filePath, 0);
    QVERIFY2(frames.size() >= 10, qPrintable(QString::number(frames.size())));
    QCOMPARE(frames.first().toObject().value("key_frame").toInt(), 1);

    QVERIFY(shutDown(manager, pipeline));
}

// Model files that are there but hold no model: the object network's three
// lines on the standard error stream, each stage off and said so once.
void DetectionPipelineTest::unreadableModelsKeepTheirStagesOff()
{
    QTemporaryDir root;
    QDir(root.path()).mkpath("bin");
    const QString detectors = root.filePath("lib/3rdparty/detectors");
    QDir(detectors).mkpath("MobileNetSSD");
    QDir(detectors).mkpath("dlib");
    for (const QString& name :
         {"MobileNetSSD/MobileNetSSD_deploy.prototxt", "MobileNetSSD/MobileNetSSD_deploy.caffemodel",
          "dlib/shape_predictor_68_face_landmarks.dat", "dlib/dlib_face_recognition_resnet_model_v1.dat"})
    {
        QFile file(detectors + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("layer { this is not a model");
    }
    QDir::setCurrent(root.filePath("bin"));

    // The standard error stream goes to a file while the pipeline is built
    // and its stages are switched on.
    const QString errPath = root.filePath("stderr.txt");
    std::fflush(stderr);
    std::cerr.flush();
    const int savedErr = dup(2);
    const int errFile = ::open(errPath.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(errFile, 2);
    ::close(errFile);

    LogCapture log;
    const auto manager = startedManager(root.filePath("archive"));
    auto pipeline =
        manager->createContextProducer(QJsonObject{{"source", m_clip},
                                                   {"deviceTypeCode", ReaderStreamProducer::VideoFile},
                                                   {"producersForRun", AllAnalytics}});
    // The files are read when the stages are switched on, after the reader
    // starts.
    const bool refused = QTest::qWaitFor(
        [&]()
        {
            return !pipeline->objectsDetectorProducer()->isModelReady() &&
                   !pipeline->faceRecognizerProducer()->isModelReady();
        },
        30000);
    std::cerr.flush();
    std::fflush(stderr);
    dup2(savedErr, 2);
    ::close(savedErr);

    QVERIFY(refused);
    QFile err(errPath);
    QVERIFY(err.open(QIODevice::ReadOnly));
    const QString text = QString::fromLocal8Bit(err.readAll());
    QVERIFY2(
        text.contains("Can't load network by using the following files: \n"
                      "prototxt:   ../lib/3rdparty/detectors/MobileNetSSD/MobileNetSSD_deploy.prototxt\n"
                      "caffemodel: ../lib/3rdparty/detectors/MobileNetSSD/MobileNetSSD_deploy.caffemodel\n"),
        qPrintable(text));
    QCOMPARE(pipeline->objectsDetectorProducer()->disabledReason(),
             QString("the object-detection network is empty"));
    QVERIFY(
        pipeline->faceRecognizerProducer()->disabledReason().contains("the face models could not be read"));
    QTRY_COMPARE_WITH_TIMEOUT(log.count("ObjectsDetectorProducer is disabled, start refused"), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(log.count("FaceRecognizerProducer is disabled, start refused"), 1, 15000);
    // The rest of the pipeline is there and runs.
    QVERIFY(!pipeline->eventProducer().isNull());
    QTRY_VERIFY_WITH_TIMEOUT(manager->contains(QString::fromStdString(pipeline->key())), 15000);

    QVERIFY(shutDown(manager, pipeline));
}

// Two cameras with motion only read no model file, though all are there;
// switching a stage on in one reads its model, and the same stage of the
// other camera then uses that copy.
void DetectionPipelineTest::modelsAreReadWhenAStageIsSwitchedOn()
{
    QTemporaryDir root;
    QString error;
    QVERIFY2(installModels(root, &error), qPrintable(error));
    ModelStore& store = ModelStore::instance();
    const QStringList files{
        ObjectsDetectorProducer::prototxtPath(), ObjectsDetectorProducer::caffemodelPath(),
        FaceRecognizerProducer::shapePredictorPath(), FaceRecognizerProducer::recognitionNetworkPath()};
    // The landmark model may be the packaged file, read by an earlier case.
    const auto reads = [&]()
    {
        QVector<int> counts;
        for (const QString& file : files)
            counts << store.loadCount(file);
        return counts;
    };
    const QVector<int> before = reads();

    LogCapture log;
    const auto manager = startedManager(root.filePath("archive"));
    std::vector<std::shared_ptr<ContextProducer>> pipelines;
    for (int i = 0; i < 2; ++i)
        pipelines.push_back(
            manager->createContextProducer(QJsonObject{{"source", m_clip},
                                                       {"deviceTypeCode", ReaderStreamProducer::VideoFile},
                                                       {"producersForRun", QJsonArray{"isDetectMotion"}}}));
    // The analytics stages are all running, the last one started too.
    for (const auto& pipeline : pipelines)
    {
        QTRY_VERIFY_WITH_TIMEOUT(pipeline->motionDetectionProducer()->isDetecting(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(pipeline->licplateRecognizerProducer()->isRunning(), 30000);
        QVERIFY(pipeline->objectsDetectorProducer()->isModelReady());
        QVERIFY(pipeline->faceRecognizerProducer()->isModelReady());
    }
    QCOMPARE(reads(), before);

    for (const auto& pipeline : pipelines)
    {
        emit pipeline->objectsDetectorProducer()->startSignal();
        emit pipeline->faceRecognizerProducer()->startSignal();
        QTRY_VERIFY_WITH_TIMEOUT(pipeline->objectsDetectorProducer()->isDetecting(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(pipeline->faceRecognizerProducer()->isDetecting(), 30000);
        QVector<int> once = before;
        for (int& count : once)
            ++count;
        QCOMPARE(reads(), once);
    }
    QCOMPARE(pipelines[0]->objectsDetectorProducer()->nnet().data(),
             pipelines[1]->objectsDetectorProducer()->nnet().data());
    QCOMPARE(log.count("is disabled"), 0);

    for (auto& pipeline : pipelines)
        QVERIFY(shutDown(manager, pipeline));
}

QTEST_GUILESS_MAIN(DetectionPipelineTest)
#include "tst_detectionPipeline.moc"
