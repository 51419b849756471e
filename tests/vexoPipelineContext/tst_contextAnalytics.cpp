// The analytics stages as the pipeline wires them: type texts, switched off
// at creation, start and stop, the age rule each stage applies to its input
// images, and the stages whose models are missing, which stay off and say why
// once.
#include "LogCapture.h"
#include "PlateModelFiles.h"
#include "Stages.h"
#include "ThreadStarted.h"
#include "TinyModels.h"
#include "analytics/FaceDescriptorNet.h"
#include "analytics/ModelStore.h"
#include "vexoRestreamer/producers/FaceDetectorProducer.h"
#include "vexoRestreamer/producers/FaceRecognizerProducer.h"
#include "vexoRestreamer/producers/LicplateDetectorProducer.h"
#include "vexoRestreamer/producers/LicplateRecognizerProducer.h"
#include "vexoRestreamer/producers/MotionDetectionProducer.h"
#include "vexoRestreamer/producers/ObjectsDetectorProducer.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>

using namespace VexoStreamer;
using namespace PipelineTest;

namespace
{
template <class T> std::unique_ptr<T> started(const QString& key)
{
    auto stage = std::make_unique<T>(key);
    ThreadStarted::startAndWait(stage.get());
    return stage;
}

// Runs the start signal through the stage's thread and waits for it.
void startAndSettle(AnalyticsProducerBase* stage)
{
    emit stage->startSignal();
    QMetaObject::invokeMethod(
        stage, []() {}, Qt::BlockingQueuedConnection);
}

// The face recognition models, made once per run: the packaged landmark
// model and a seeded descriptor network.
QString faceModels()
{
    static QTemporaryDir dir;
    static const bool written = AnalyticsTest::TinyModels::writeDlibFolder(dir.path(), 25);
    return written ? dir.path() : QString();
}

// A current directory from which the model folder resolves into a temporary
// tree; restores the old one when destroyed. The face recognition models are
// real ones in their "dlib" folder, the others placeholders.
class ModelFolder
{
public:
    explicit ModelFolder(const QStringList& files)
    {
        QDir root(m_dir.path());
        root.mkpath("work");
        root.mkpath("lib/3rdparty/detectors/dlib");
        for (const auto& name : files)
        {
            if (name == "shape_predictor_68_face_landmarks.dat" ||
                name == "dlib_face_recognition_resnet_model_v1.dat")
            {
                QFile::link(faceModels() + "/" + name, root.filePath("lib/3rdparty/detectors/dlib/" + name));
                continue;
            }
            QFile file(root.filePath("lib/3rdparty/detectors/" + name));
            file.open(QIODevice::WriteOnly);
            file.write("model");
        }
        m_old = QDir::currentPath();
        QDir::setCurrent(root.filePath("work"));
    }
    ~ModelFolder() { QDir::setCurrent(m_old); }

    QString detectors() const { return m_dir.filePath("lib/3rdparty/detectors"); }

private:
    QTemporaryDir m_dir;
    QString m_old;
};
using Image = VexoCore::TimedSharedPointer<const cv::Mat>;
using StageFactory = std::function<std::unique_ptr<AnalyticsProducerBase>()>;

// An object-detection network that loads: one identity layer.
SpNnet identityNet()
{
    cv::dnn::Net net;
    cv::dnn::LayerParams identity;
    net.addLayerToPrev("pass", "Identity", identity);
    return SpNnet(new cv::dnn::Net(net));
}

template <class T> StageFactory factoryOf()
{
    return []() { return std::unique_ptr<AnalyticsProducerBase>(new T("{k}")); };
}

// Hands the image to the stage's input slot and waits until it has run.
void feed(AnalyticsProducerBase* stage, const char* slot, const Image& image)
{
    QVERIFY(QMetaObject::invokeMethod(stage, slot, Qt::BlockingQueuedConnection,
                                      Q_ARG(VexoCore::TimedSharedPointer<const cv::Mat>, image)));
}
} // namespace

Q_DECLARE_METATYPE(StageFactory)

class ContextAnalyticsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerPipelineMetaTypes(); }
    void typeTexts();
    void imageAgeRulePerStage_data();
    void imageAgeRulePerStage();
    void startEmittedBeforeTheThreadRunsIsKept_data() { imageAgeRulePerStage_data(); }
    void startEmittedBeforeTheThreadRunsIsKept();
    void createdOffAndSwitchedByStartAndStop();
    void missingRecognitionModelsKeepOnlyThatStageOff();
    void recognitionModelsPresentAllowStart();
    void emptyObjectNetworkKeepsObjectDetectionOff();
    void personList();
    void modelsAreReadAtFirstStartOnceForAllPipelines();
};

void ContextAnalyticsTest::typeTexts()
{
    QCOMPARE(MotionDetectionProducer("{k}").type(), QString("motionDetector"));
    QCOMPARE(ObjectsDetectorProducer("{k}").type(), QString());
    QCOMPARE(FaceDetectorProducer("{k}").type(), QString("faceDetector"));
    QCOMPARE(FaceRecognizerProducer("{k}").type(), QString("faceRecognizers"));
    QCOMPARE(LicplateDetectorProducer("{k}").type(), QString("licplateDetector"));
    QCOMPARE(LicplateRecognizerProducer("{k}").type(), QString("licplateRecognizer"));
    QCOMPARE(MotionDetectionProducer("{k}").ctxProducerKey(), QString("{k}"));
}

void ContextAnalyticsTest::imageAgeRulePerStage_data()
{
    QTest::addColumn<StageFactory>("make");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("olderAdmitted");
    QTest::addColumn<bool>("olderLogged");
    QTest::newRow("motion") << factoryOf<MotionDetectionProducer>() << "onCvMatReadySlot" << false << true;
    QTest::newRow("objects") << StageFactory(
                                    []()
                                    {
                                        auto objects = std::make_unique<ObjectsDetectorProducer>("{k}");
                                        objects->setNnet(identityNet());
                                        return std::unique_ptr<AnalyticsProducerBase>(std::move(objects));
                                    })
                             << "onCvMatReady" << false << false;
    QTest::newRow("face detector") << factoryOf<FaceDetectorProducer>() << "personDetectedSlot" << false
                                   << true;
    QTest::newRow("face recognizer") << factoryOf<FaceRecognizerProducer>() << "faceDetectedSlot" << false
                                     << true;
    QTest::newRow("plate detector") << factoryOf<LicplateDetectorProducer>() << "carDetectedSlot" << false
                                    << true;
    QTest::newRow("plate recognizer")
        << factoryOf<LicplateRecognizerProducer>() << "licplateDetectedSlot" << true << false;
}

// An image exactly 1 s old is looked at; one 100 ns older is rejected with a
// logged error, dropped silently or (plate recognizer) still looked at. While
// the stage is off every image is released without a word.
void ContextAnalyticsTest::imageAgeRulePerStage()
{
    QFETCH(StageFactory, make);
    QFETCH(QString, slot);
    QFETCH(bool, olderAdmitted);
    QFETCH(bool, olderLogged);
    ModelFolder models(
        {"shape_predictor_68_face_landmarks.dat", "dlib_face_recognition_resnet_model_v1.dat"});
    QVERIFY(PlateTest::installPlateModels(models.detectors()));
    LogCapture log;
    const QByteArray slotName = slot.toLatin1();
    const Image image(std::make_shared<const cv::Mat>(48, 64, CV_8UC3, cv::Scalar(10, 20, 30)));
    std::atomic<std::int64_t> age{0};
    auto stage = make();
    stage->setClock([&]() { return agedBy(image, age.load()); });
    QVERIFY(startStage(*stage));
    startAndSettle(stage.get());
    QVERIFY(stage->isDetecting());

    age = AnalyticsProducerBase::ImageAgeLimitTicks;
    feed(stage.get(), slotName, image);
    QCOMPARE(stage->admittedImageCount(), std::int64_t(1));
    QCOMPARE(log.count("Pointer has been originated"), 0);

    age = AnalyticsProducerBase::ImageAgeLimitTicks + 1;
    feed(stage.get(), slotName, image);
    QCOMPARE(stage->admittedImageCount(), std::int64_t(olderAdmitted ? 2 : 1));
    const QString line("exception, , description: 'Pointer has been originated at '1000' ms. Limit 1s.'.");
    QCOMPARE(log.count(line), olderLogged ? 1 : 0);
    if (olderLogged)
        QVERIFY(log.lines().last().startsWith("[error]"));
    const int linesBefore = log.lines().size();

    emit stage->stopSignal();
    for (std::int64_t ticks : {std::int64_t(0), 5 * AnalyticsProducerBase::ImageAgeLimitTicks})
    {
        age = ticks;
        feed(stage.get(), slotName, image);
    }
    QCOMPARE(stage->admittedImageCount(), std::int64_t(olderAdmitted ? 2 : 1));
    QCOMPARE(log.lines().size(), linesBefore);
}

// The pipeline emits a stage's start right after starting its thread, with
// no wait: the start must not be lost even when it comes before run().
void ContextAnalyticsTest::startEmittedBeforeTheThreadRunsIsKept()
{
    QFETCH(StageFactory, make);
    ModelFolder models(
        {"shape_predictor_68_face_landmarks.dat", "dlib_face_recognition_resnet_model_v1.dat"});
    QVERIFY(PlateTest::installPlateModels(models.detectors()));
    auto stage = make();
    emit stage->startSignal();
    QVERIFY(startStage(*stage));
    QMetaObject::invokeMethod(
        stage.get(), []() {}, Qt::BlockingQueuedConnection);
    QVERIFY(stage->isDetecting());
}

void ContextAnalyticsTest::createdOffAndSwitchedByStartAndStop()
{
    ModelFolder folder({});
    QVERIFY(PlateTest::installPlateModels(folder.detectors()));
    auto motion = started<MotionDetectionProducer>("{k}");
    auto faces = started<FaceDetectorProducer>("{k}");
    auto plates = started<LicplateDetectorProducer>("{k}");
    for (AnalyticsProducerBase* stage :
         std::initializer_list<AnalyticsProducerBase*>{motion.get(), faces.get(), plates.get()})
    {
        QVERIFY(!stage->isDetecting());
        startAndSettle(stage);
        QVERIFY(stage->isDetecting());
        emit stage->stopSignal();
        QTRY_VERIFY_WITH_TIMEOUT(!stage->isDetecting(), 5000);
    }
}

void ContextAnalyticsTest::missingRecognitionModelsKeepOnlyThatStageOff()
{
    ModelFolder folder({});
    LogCapture log;
    auto faces = started<FaceRecognizerProducer>("{k}");
    auto plates = started<LicplateRecognizerProducer>("{k}");
    QVERIFY(!faces->isModelReady());
    QVERIFY(!plates->isModelReady());
    // Not switched on: nothing is logged, the reasons are kept.
    QCOMPARE(log.count("disabled"), 0);
    QVERIFY(faces->disabledReason().contains("not found ../lib/3rdparty/detectors/"));
    QCOMPARE(plates->disabledReason(),
             QString("Haar cascade file haarcascade_russian_plate_number.xml not found. "
                     "LicplateRecognizerProducer: Haar cascade file not found!"));

    // Switched on: each start is refused with an error line that says why.
    startAndSettle(faces.get());
    startAndSettle(plates.get());
    QVERIFY(!faces->isDetecting());
    QVERIFY(!plates->isDetecting());
    QCOMPARE(log.count("start refused"), 2);
    QCOMPARE(log.count("FaceRecognizerProducer is disabled"), 1);
    QVERIFY(log.contains("not found ../lib/3rdparty/detectors/"));
    QCOMPARE(log.count("LicplateRecognizerProducer is disabled"), 1);
    QVERIFY(log.contains("LicplateRecognizerProducer: Haar cascade file not found!"));
    QVERIFY(!log.contains("Graph file"));
    // Still a working thread: the stage answers queued calls.
    QVERIFY(faces->isRunning() && plates->isRunning());

    // Only the graph missing: the second reason.
    ModelFolder cascadeOnly({});
    QVERIFY(QDir(cascadeOnly.detectors()).mkpath("tensorflow"));
    QVERIFY(QFile::copy(PlateTest::packagedCascadePath(),
                        cascadeOnly.detectors() + "/tensorflow/haarcascade_russian_plate_number.xml"));
    LicplateRecognizerProducer noGraph("{k}");
    QCOMPARE(
        noGraph.disabledReason(),
        QString("Graph file graph.pb not imported. LicplateRecognizerProducer: Graph file not imported!"));

    // A graph file that is no graph counts as not imported: known when the
    // stage is first switched on, which is refused with the reason.
    QFile junk(cascadeOnly.detectors() + "/tensorflow/graph.pb");
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("model");
    junk.close();
    auto junkGraph = started<LicplateRecognizerProducer>("{k}");
    QVERIFY(junkGraph->isModelReady());
    startAndSettle(junkGraph.get());
    QVERIFY(!junkGraph->isModelReady());
    QVERIFY(!junkGraph->isDetecting());
    QCOMPARE(
        junkGraph->disabledReason(),
        QString("Graph file graph.pb not imported. LicplateRecognizerProducer: Graph file not imported!"));
    QCOMPARE(log.count("LicplateRecognizerProducer is disabled"), 2);

    // The detector's own cascade: "Failed to load " and its path.
    LicplateDetectorProducer noCascade("{k}");
    QVERIFY(!noCascade.isModelReady());
    QCOMPARE(
        noCascade.disabledReason(),
        QString(
            "Failed to load ../lib/3rdparty/detectors/OpenCvCascad/haarcascade_russian_plate_number.xml"));
}

void ContextAnalyticsTest::recognitionModelsPresentAllowStart()
{
    ModelFolder folder(
        {"shape_predictor_68_face_landmarks.dat", "dlib_face_recognition_resnet_model_v1.dat"});
    QVERIFY(PlateTest::installPlateModels(folder.detectors()));
    LogCapture log;
    auto faces = started<FaceRecognizerProducer>("{k}");
    auto plates = started<LicplateRecognizerProducer>("{k}");
    QVERIFY(faces->isModelReady());
    QVERIFY(plates->isModelReady());
    startAndSettle(faces.get());
    startAndSettle(plates.get());
    QVERIFY(faces->isDetecting());
    QVERIFY(plates->isDetecting());
    QCOMPARE(log.count("disabled"), 0);
}

void ContextAnalyticsTest::emptyObjectNetworkKeepsObjectDetectionOff()
{
    LogCapture log;
    auto objects = started<ObjectsDetectorProducer>("{k}");
    QCOMPARE(log.count("disabled"), 0); // no network given yet: nothing to report
    objects->setNnet(SpNnet(new cv::dnn::Net()));
    QCOMPARE(log.count("disabled"), 0); // off: its missing network is no error yet
    QCOMPARE(objects->disabledReason(), QString("the object-detection network is empty"));
    startAndSettle(objects.get());
    QVERIFY(!objects->isDetecting());
    QCOMPARE(log.count("start refused"), 1);
    QCOMPARE(log.count("ObjectsDetectorProducer is disabled"), 1);

    objects->setNnet(identityNet());
    QVERIFY(objects->isModelReady());
    startAndSettle(objects.get());
    QVERIFY(objects->isDetecting());
}

void ContextAnalyticsTest::personList()
{
    auto faces = started<FaceRecognizerProducer>("{k}");
    emit faces->appendPersonList(1, "Ann", QVector<float>(128, 0.5f));
    emit faces->appendPersonList(2, "Bob", QVector<float>(128, 0.1f));
    emit faces->removeFromPersonList(1);
    QTRY_COMPARE_WITH_TIMEOUT(faces->personCount(), 1, 5000);
}

// Stages read no model before they are switched on; a face photo is
// computed while the recogniser is off, with a network read for that call
// only. Switched on, the stages of two pipelines read each model file once
// and use the one copy, whose descriptors are a network of its own's. When
// no stage holds a model any more it is freed and read again.
void ContextAnalyticsTest::modelsAreReadAtFirstStartOnceForAllPipelines()
{
    ModelFolder folder(
        {"shape_predictor_68_face_landmarks.dat", "dlib_face_recognition_resnet_model_v1.dat"});
    QVERIFY(PlateTest::installPlateModels(folder.detectors()));
    QString error;
    QVERIFY2(AnalyticsTest::TinyModels::writeSsd(folder.detectors() + "/MobileNetSSD",
                                                 {{15, 0.9f, 0.1f, 0.1f, 0.5f, 0.5f}}, std::nullopt, &error),
             qPrintable(error));
    ModelStore& store = ModelStore::instance();
    const QStringList files{FaceRecognizerProducer::shapePredictorPath(),
                            FaceRecognizerProducer::recognitionNetworkPath(),
                            LicplateRecognizerProducer::plateModelFolder() + "/graph.pb",
                            ObjectsDetectorProducer::caffemodelPath()};
    QVector<int> before;
    for (const QString& file : files)
        before << store.loadCount(file);
    const auto readsSince = [&]()
    {
        QVector<int> reads;
        for (int k = 0; k < files.size(); ++k)
            reads << store.loadCount(files[k]) - before[k];
        return reads;
    };

    cv::Mat face(90, 80, CV_8UC3);
    cv::randu(face, cv::Scalar::all(0), cv::Scalar::all(255));
    QVector<float> expected;
    {
        FaceDescriptorNet own(FaceRecognizerProducer::recognitionNetworkPath());
        expected = own.descriptors(face).front();
    }
    {
        auto facesA = started<FaceRecognizerProducer>("{a}");
        auto facesB = started<FaceRecognizerProducer>("{b}");
        auto platesA = started<LicplateRecognizerProducer>("{a}");
        auto platesB = started<LicplateRecognizerProducer>("{b}");
        auto objectsA = started<ObjectsDetectorProducer>("{a}");
        auto objectsB = started<ObjectsDetectorProducer>("{b}");
        const std::initializer_list<AnalyticsProducerBase*> stages{
            facesA.get(), facesB.get(), platesA.get(), platesB.get(), objectsA.get(), objectsB.get()};
        for (AnalyticsProducerBase* stage : stages)
            QVERIFY2(stage->isModelReady(), qPrintable(stage->disabledReason()));
        QCOMPARE(readsSince(), (QVector<int>{0, 0, 0, 0}));
        QVERIFY(objectsA->nnet().isNull());

        // A person's photo while the stage is off: the network alone, not
        // kept after the call.
        QCOMPARE(facesA->computeFaceFeatures(face), expected);
        QCOMPARE(facesB->computeFaceFeatures(face), expected);
        QCOMPARE(readsSince(), (QVector<int>{0, 2, 0, 0}));

        for (AnalyticsProducerBase* stage : stages)
        {
            startAndSettle(stage);
            QVERIFY2(stage->isDetecting(), qPrintable(stage->disabledReason()));
        }
        QCOMPARE(readsSince(), (QVector<int>{1, 3, 1, 1}));
        QVERIFY(!objectsA->nnet().isNull());
        QCOMPARE(objectsA->nnet().data(), objectsB->nnet().data());
        // Off again and on: the stage keeps its model.
        emit facesA->stopSignal();
        startAndSettle(facesA.get());
        QVERIFY(facesA->isDetecting());
        QCOMPARE(facesA->computeFaceFeatures(face), expected);
        QCOMPARE(facesB->computeFaceFeatures(face), expected);
        QCOMPARE(readsSince(), (QVector<int>{1, 3, 1, 1}));
    }
    auto again = started<FaceRecognizerProducer>("{c}");
    QCOMPARE(readsSince(), (QVector<int>{1, 3, 1, 1}));
    startAndSettle(again.get());
    QVERIFY(again->isDetecting());
    QCOMPARE(readsSince(), (QVector<int>{2, 4, 1, 1}));
}

QTEST_GUILESS_MAIN(ContextAnalyticsTest)
#include "tst_contextAnalytics.moc"
