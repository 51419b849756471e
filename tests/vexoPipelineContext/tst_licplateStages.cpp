// The two plate stages on drawn plates in car-sized crops, with the cascade
// of opencv-data and generated character networks: the detector's snapshot
// and plate image, its row limit and border clipping, the recognizer's
// report, debug line and printed lines, what either does when stopped or
// given a plate of another form, and both inside a whole camera pipeline.
#include "LogCapture.h"
#include "PlateImages.h"
#include "PlateModelFiles.h"
#include "Stages.h"
#include "TestMedia.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/PipelineTypes.h"
#include "vexoRestreamer/producers/LicplateDetectorProducer.h"
#include "vexoRestreamer/producers/LicplateRecognizerProducer.h"
#include "vexoRestreamer/producers/ObjectsDetectorProducer.h"
#include "vexoRestreamer/producers/ReaderStreamProducer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <unistd.h>

using namespace VexoStreamer;
using namespace PipelineTest;
using Image = VexoCore::TimedSharedPointer<const cv::Mat>;

namespace
{
// What a detector sent, in the order it sent it.
struct Detection
{
    SpDto params;
    Image image;
};

class DetectionLog : public QObject
{
public:
    explicit DetectionLog(LicplateDetectorProducer& detector)
    {
        connect(&detector, qOverload<SpDto>(&LicplateDetectorProducer::licplateDetectedSignal), this,
                [this](SpDto params) {
                    list.push_back({params, Image()});
                });
        connect(&detector, qOverload<Image>(&LicplateDetectorProducer::licplateDetectedSignal), this,
                [this](Image image) {
                    list.push_back({nullptr, image});
                });
    }
    // Delivers what the stage has sent so far.
    const std::vector<Detection>& settled()
    {
        QCoreApplication::sendPostedEvents(this);
        return list;
    }
    std::vector<Detection> list;
};

// Qt debug lines of any thread while the capture lives.
class DebugCapture
{
public:
    DebugCapture() { s_previous = qInstallMessageHandler(&DebugCapture::handle); }
    ~DebugCapture() { qInstallMessageHandler(s_previous); }
    static QStringList lines()
    {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtDebugMsg)
        {
            QMutexLocker lock(&s_mutex);
            s_lines << text;
        }
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
};

// What the process writes to its standard output while the capture lives.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        m_file.open();
        dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

void switchOn(AnalyticsProducerBase& stage)
{
    QVERIFY(startStage(stage));
    emit stage.startSignal();
    QMetaObject::invokeMethod(
        &stage, []() {}, Qt::BlockingQueuedConnection);
    QVERIFY(stage.isDetecting());
}

void feed(QObject* stage, const char* slot, const Image& image)
{
    QVERIFY(QMetaObject::invokeMethod(stage, slot, Qt::BlockingQueuedConnection,
                                      Q_ARG(VexoCore::TimedSharedPointer<const cv::Mat>, image)));
}

Image carImage(cv::Size size, double plateScale, int margin = 40)
{
    return Image(std::make_shared<const cv::Mat>(
        PlateTest::drawCar(PlateTest::drawPlate(plateScale, "A123BC45"), size, margin)));
}

cv::Size wholeSize(const cv::Mat& region)
{
    cv::Size whole;
    cv::Point offset;
    region.locateROI(whole, offset);
    return whole;
}
} // namespace

class LicplateStagesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void detectorSendsSnapshotThenPlate();
    void detectorRowLimit();
    void detectorClipsAtTheBorder();
    void detectorStaleOrStopped();
    void recognizerReadsWhatTheDetectorCuts();
    void recognizerIgnoresOtherFormsAndWhenStopped();
    void recognizerPrintsWhatItMisses();
    void cameraPipelineReadsThePlateOfACar();

private:
    // Model trees whose recognizer graphs read "A123BC45" and "A12BC45".
    void enter(const QString& tree) { QVERIFY(QDir::setCurrent(m_dir.filePath(tree + "/work"))); }
    QTemporaryDir m_dir;
    QString m_old;
};

void LicplateStagesTest::initTestCase()
{
    registerPipelineMetaTypes();
    QVERIFY(m_dir.isValid());
    m_old = QDir::currentPath();
    for (const auto& tree : {std::make_pair("plate", "A123BC45"), std::make_pair("short", "A12BC45")})
    {
        QDir root(m_dir.filePath(tree.first));
        QVERIFY(root.mkpath("work"));
        QString error;
        QVERIFY2(PlateTest::installPlateModels(root.filePath("lib/3rdparty/detectors"), tree.second, &error),
                 qPrintable(error));
    }
    enter("plate");
}

void LicplateStagesTest::cleanupTestCase()
{
    QDir::setCurrent(m_old);
}

void LicplateStagesTest::detectorSendsSnapshotThenPlate()
{
    LogCapture log;
    LicplateDetectorProducer detector("{k}");
    DetectionLog sent(detector);
    switchOn(detector);
    const Image car = carImage(cv::Size(480, 360), 1.0);
    feed(&detector, "carDetectedSlot", car);

    // One plate: the message, then the image.
    const auto& list = sent.settled();
    QCOMPARE(int(list.size()), 2);
    QVERIFY(list[0].params && list[1].image);
    QVERIFY(!list[0].image && !list[1].params);
    const QJsonObject message = *list[0].params;
    QCOMPARE(message.keys(), QStringList({"base64", "ctxProducerKey"}));
    QCOMPARE(message.value("ctxProducerKey").toString(), QString("{k}"));

    // The snapshot is the plate region as JPEG; the region shares the pixels
    // of the crop resized to about 650 x 650 (here 750 x 562).
    const QByteArray jpeg = QByteArray::fromBase64(message.value("base64").toString().toLatin1(),
                                                   QByteArray::AbortOnBase64DecodingErrors);
    const cv::Mat snapshot = cv::imdecode(std::vector<uchar>(jpeg.begin(), jpeg.end()), cv::IMREAD_COLOR);
    const cv::Mat& plate = *list[1].image;
    QCOMPARE(snapshot.size(), plate.size());
    QCOMPARE(wholeSize(plate), cv::Size(750, 562));
    QVERIFY(plate.cols > plate.rows && plate.rows > 20);
    QVERIFY(list[1].image.createdAt() >= car.createdAt());
    QCOMPARE(log.lines().size(), 0);
}

void LicplateStagesTest::detectorRowLimit()
{
    // The same picture with 130 rows is searched; without its last row it is
    // not, and nothing is said.
    LogCapture log;
    LicplateDetectorProducer detector("{k}");
    DetectionLog sent(detector);
    switchOn(detector);
    const Image tall = carImage(cv::Size(300, 130), 0.8, 10);
    const Image short129(std::make_shared<const cv::Mat>((*tall)(cv::Rect(0, 0, 300, 129))));
    feed(&detector, "carDetectedSlot", short129);
    QCOMPARE(int(sent.settled().size()), 0);
    QCOMPARE(detector.admittedImageCount(), std::int64_t(1));
    feed(&detector, "carDetectedSlot", tall);
    QVERIFY(sent.settled().size() >= 2);
    QCOMPARE(log.lines().size(), 0);
}

void LicplateStagesTest::detectorClipsAtTheBorder()
{
    // A plate close to the bottom edge: its enlarged rectangle would pass
    // the border and stops there.
    LicplateDetectorProducer detector("{k}");
    DetectionLog sent(detector);
    switchOn(detector);
    feed(&detector, "carDetectedSlot", carImage(cv::Size(480, 360), 1.0, 15));
    const auto& list = sent.settled();
    QVERIFY(list.size() >= 2);
    const cv::Mat& plate = *list[1].image;
    cv::Size whole;
    cv::Point offset;
    plate.locateROI(whole, offset);
    QCOMPARE(offset.y + plate.rows, whole.height);
}

void LicplateStagesTest::detectorStaleOrStopped()
{
    LogCapture log;
    LicplateDetectorProducer detector("{k}");
    DetectionLog sent(detector);
    const Image car = carImage(cv::Size(480, 360), 1.0);
    std::atomic<std::int64_t> age{12000000};
    detector.setClock([&]() { return agedBy(car, age.load()); });
    switchOn(detector);
    feed(&detector, "carDetectedSlot", car);
    QCOMPARE(log.count("description: 'Pointer has been originated at '1200' ms. Limit 1s.'."), 1);

    emit detector.stopSignal();
    age = 0;
    feed(&detector, "carDetectedSlot", car);
    QCOMPARE(int(sent.settled().size()), 0);
    QCOMPARE(log.lines().size(), 1);
}

void LicplateStagesTest::recognizerReadsWhatTheDetectorCuts()
{
    DebugCapture debug;
    LicplateDetectorProducer detector("{k}");
    LicplateRecognizerProducer recognizer("{k}");
    QVERIFY(recognizer.isModelReady());
    // As the pipeline wires them.
    connect(&detector, qOverload<Image>(&LicplateDetectorProducer::licplateDetectedSignal), &recognizer,
            &LicplateRecognizerProducer::licplateDetectedSlot);
    QSignalSpy reports(&recognizer, &LicplateRecognizerProducer::licplateRecognizedSignal);
    switchOn(detector);
    switchOn(recognizer);
    feed(&detector, "carDetectedSlot", carImage(cv::Size(480, 360), 1.0));

    QTRY_COMPARE_WITH_TIMEOUT(reports.count(), 1, 10000);
    const QJsonObject report = *reports.first().first().value<SpDto>();
    const QJsonObject expected{
        {"objects",
         QJsonArray{QJsonObject{{"objectName", "licplate"}, {"text", "A123BC45"}, {"percent", 1}}}},
        {"ctxProducerKey", "{k}"}};
    QCOMPARE(report, expected);
    QVERIFY(report.value("objects").toArray().first().toObject().value("percent").isDouble());
    QCOMPARE(debug.lines().count("LICPLATE IS: < A123BC45 >"), 1);
}

void LicplateStagesTest::recognizerIgnoresOtherFormsAndWhenStopped()
{
    LogCapture log;
    const Image plate = carImage(cv::Size(480, 360), 1.0);

    // The models are read when the stage is first switched on.
    enter("short");
    LicplateRecognizerProducer shortReader("{k}");
    QSignalSpy shortReports(&shortReader, &LicplateRecognizerProducer::licplateRecognizedSignal);
    switchOn(shortReader);
    enter("plate");
    feed(&shortReader, "licplateDetectedSlot", plate);
    QCOMPARE(shortReader.admittedImageCount(), std::int64_t(1));

    LicplateRecognizerProducer reader("{k}");
    QSignalSpy reports(&reader, &LicplateRecognizerProducer::licplateRecognizedSignal);
    switchOn(reader);
    emit reader.stopSignal();
    feed(&reader, "licplateDetectedSlot", plate);
    emit reader.startSignal();
    feed(&reader, "licplateDetectedSlot", plate);
    QCOMPARE(reader.admittedImageCount(), std::int64_t(1));
    QTRY_COMPARE_WITH_TIMEOUT(reports.count(), 1, 10000);

    QCOMPARE(shortReports.count(), 0);
    QCOMPARE(log.lines().size(), 0);
}

void LicplateStagesTest::recognizerPrintsWhatItMisses()
{
    // Every pipeline makes the stage: what it misses is told once per
    // process and model folder, in the log, never printed for each one.
    LogCapture log;
    const QString cascadeLine = "Haar cascade file haarcascade_russian_plate_number.xml not found";
    // No plate folder at all: the cascade line only, the graph is not tried.
    QVERIFY(QDir(m_dir.path()).mkpath("none/work"));
    enter("none");
    {
        StdoutCapture out;
        LicplateRecognizerProducer reader("{k}");
        LicplateRecognizerProducer another("{k2}");
        QVERIFY(out.text().count(cascadeLine.toUtf8()) <= 1);
    }
    QCOMPARE(log.count(cascadeLine), 1);
    QVERIFY(log.contains(QDir(m_dir.filePath("none/lib/3rdparty/detectors/tensorflow")).absolutePath()));
    // The cascade without the graph.
    QVERIFY(QDir(m_dir.path()).mkpath("cascadeOnly/work"));
    QVERIFY(QDir(m_dir.path()).mkpath("cascadeOnly/lib/3rdparty/detectors/tensorflow"));
    QVERIFY(QFile::copy(PlateTest::packagedCascadePath(),
                        m_dir.filePath("cascadeOnly/lib/3rdparty/detectors/tensorflow/"
                                       "haarcascade_russian_plate_number.xml")));
    enter("cascadeOnly");
    {
        StdoutCapture out;
        for (int i = 0; i < 3; ++i)
            LicplateRecognizerProducer reader(QString("{g%1}").arg(i));
        QVERIFY(out.text().count("Graph file graph.pb not imported") <= 1);
    }
    QCOMPARE(log.count("Graph file graph.pb not imported"), 1);
    QCOMPARE(log.count(cascadeLine), 1);
    enter("plate");
}

// A whole camera pipeline (a video file of a moving square, motion and both
// plate stages switched on, no object network): a car crop handed on as
// object detection does reaches the pipeline manager as a plate snapshot and
// as the plate's text, and the event being recorded lists the text.
void LicplateStagesTest::cameraPipelineReadsThePlateOfACar()
{
    const QString clip = m_dir.filePath("square.mp4");
    QString error;
    QVERIFY2(TestMedia::movingSquareClip(clip, 640, 360, 25, 20, &error), qPrintable(error));
    LogCapture log;
    auto manager = startedManager(m_dir.filePath("archive"));
    QVERIFY(!manager.isNull());
    QSignalSpy eventStarted(manager.data(), &ContextProducerManager::eventStartedSignal);
    QSignalSpy snapshots(manager.data(), &ContextProducerManager::licplateDetectedSignal);
    QSignalSpy texts(manager.data(), &ContextProducerManager::licplateRecognizedSignal);
    QSignalSpy eventObjects(manager.data(), &ContextProducerManager::mapOfDetectedObjectsSignal);
    auto pipeline = manager->createContextProducer(
        QJsonObject{{"source", clip},
                    {"deviceTypeCode", ReaderStreamProducer::VideoFile},
                    {"producersForRun", QJsonArray{"isDetectMotion", "isDetectObjects", "isDetectCarNumber",
                                                   "isRecognizeCarNumber"}}});
    const QString key = QString::fromStdString(pipeline->key());
    QTRY_VERIFY_WITH_TIMEOUT(pipeline->licplateDetectorProducer()->isDetecting() &&
                                 pipeline->licplateRecognizerProducer()->isDetecting(),
                             30000);
    QTRY_COMPARE_WITH_TIMEOUT(eventStarted.count(), 1, 30000);

    emit pipeline->objectsDetectorProducer()->carDetectedSignal(carImage(cv::Size(480, 360), 1.0));
    QTRY_COMPARE_WITH_TIMEOUT(texts.count(), 1, 15000);
    QCOMPARE(snapshots.count(), 1);
    QCOMPARE(snapshots.first().first().value<SpDto>()->value("ctxProducerKey").toString(), key);
    const QJsonObject read = *texts.first().first().value<SpDto>();
    QCOMPARE(read.value("ctxProducerKey").toString(), key);
    QCOMPARE(read.value("objects").toArray().first().toObject().value("text").toString(),
             QString("A123BC45"));
    QTRY_VERIFY_WITH_TIMEOUT(!eventObjects.isEmpty(), 15000);
    const QJsonObject objects = eventObjects.last().first().value<SpDto>()->value("objects").toObject();
    QCOMPARE(objects.value("A123BC45").toInt(), 1);
    QCOMPARE(log.lines().filter("exception").filter("Licplate").size(), 0);

    pipeline.reset();
    emit manager->shutdownByProducerKeySignal(key);
    QTRY_VERIFY_WITH_TIMEOUT(!manager->contains(key), 15000);
    QMetaObject::invokeMethod(
        manager.data(), []() {}, Qt::BlockingQueuedConnection);
}

QTEST_GUILESS_MAIN(LicplateStagesTest)
#include "tst_licplateStages.moc"
