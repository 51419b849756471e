// The detection stages at work: object detection on a small SSD network of
// the product's shape, face detection on real photos, and face recognition
// with the packaged landmark model and a seeded descriptor network.
#include "LogCapture.h"
#include "Stages.h"
#include "TinyModels.h"
#include "analytics/Base64.h"
#include "analytics/VexoOpenCvUtils.h"
#include "vexoRestreamer/PipelineTypes.h"
#include "vexoRestreamer/producers/FaceDetectorProducer.h"
#include "vexoRestreamer/producers/FaceRecognizerProducer.h"
#include "vexoRestreamer/producers/ObjectsDetectorProducer.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>
#include <mutex>
#include <opencv2/imgcodecs.hpp>

using namespace VexoStreamer;
using namespace PipelineTest;
using namespace AnalyticsTest;

namespace
{
using Image = VexoCore::TimedSharedPointer<const cv::Mat>;

// Copying a cv::Mat copies its header and shares the reference-counted pixels, so the image handed
// to a stage has the same buffer as the test's own Mat. The pointer comparisons in the tests below
// rest on this.
Image image(const cv::Mat& mat)
{
    return Image(std::make_shared<const cv::Mat>(mat));
}

// What a stage emitted, in the order it emitted it (recorded in the stage's
// own thread).
struct Emitted
{
    // The image stays an empty Mat for reports, and the report stays empty for cut-outs. A stored
    // Mat shares its pixels, so its data pointer can still be compared with the source image
    // afterwards.
    struct Item
    {
        QString kind;
        QJsonObject report;
        cv::Mat image;
    };
    // Mutable because kinds() is const and still has to lock.
    mutable std::mutex mutex;
    QList<Item> items;

    void add(const QString& kind, const QJsonObject& report, const cv::Mat& mat = cv::Mat())
    {
        std::lock_guard<std::mutex> lock(mutex);
        items.append(Item{kind, report, mat});
    }
    // Takes the lock, so it may be called while the stage is emitting. The tests also read items
    // directly, without the lock; that holds only after inStage() has returned and no further
    // image is queued.
    QStringList kinds() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList out;
        for (const Item& item : items)
            out << item.kind;
        return out;
    }
};

// Runs one call in the stage's thread and waits for it.
template <class F> void inStage(QObject* stage, F call)
{
    // Blocks until the call has run, so lambdas may capture the test's locals by reference and
    // their results can be read straight afterwards. The stage must live in another, running
    // thread: a blocking queued call to the caller's own thread deadlocks.
    QMetaObject::invokeMethod(stage, call, Qt::BlockingQueuedConnection);
}

// The empty call queues up behind whatever the start signal posted to the stage's thread, so when
// it returns the start has been handled. Without it a test could look at the stage's state too
// early.
void startAndSettle(AnalyticsProducerBase* stage)
{
    emit stage->startSignal();
    inStage(stage, []() {});
}

// True when the view's pixels lie inside the buffer of the image.
bool sharesPixels(const cv::Mat& view, const cv::Mat& image)
{
    // Checks the first pixel of the view only, which is enough for a rectangle cut from the image.
    // dataend is one past the last byte, hence the strict comparison. An empty view has a null
    // pointer and gives false.
    return view.data >= image.datastart && view.data < image.dataend;
}

// Loads the pair of files that TinyModels::writeSsd() put into the folder, so the folder must have
// been written before. The returned pointer owns its own Net object.
SpNnet ssdNet(const QString& folder)
{
    cv::dnn::Net net = cv::dnn::readNetFromCaffe((folder + "/MobileNetSSD_deploy.prototxt").toStdString(),
                                                 (folder + "/MobileNetSSD_deploy.caffemodel").toStdString());
    return SpNnet(new cv::dnn::Net(net));
}

// A current directory from which "../lib/3rdparty/detectors" is a temporary
// tree; restores the old one when destroyed.
class WorkFolder
{
public:
    // The current directory belongs to the whole process, so two of these must not overlap except
    // strictly nested. "work" has to exist before it can be entered, and it gives the relative
    // path's ".." a parent inside the temporary tree.
    WorkFolder()
    {
        QDir(m_dir.path()).mkpath("work");
        m_old = QDir::currentPath();
        QDir::setCurrent(m_dir.filePath("work"));
    }
    // Runs before the members are destroyed, so the process has left the temporary tree by the
    // time QTemporaryDir deletes it.
    ~WorkFolder() { QDir::setCurrent(m_old); }
    // The folder is not created here. A test makes it, or leaves it out to get a tree without
    // models.
    QString detectors() const { return m_dir.filePath("lib/3rdparty/detectors"); }

private:
    QTemporaryDir m_dir;
    QString m_old;
};

// Lines written with qDebug while it lives (any thread).
class DebugCapture
{
public:
    DebugCapture()
    {
        s_self = this;
        m_previous = qInstallMessageHandler(&DebugCapture::handle);
    }
    // The previous handler goes back in before the pointer is cleared, the reverse of the
    // constructor's order, so a message arriving between the two steps reaches a working handler.
    ~DebugCapture()
    {
        qInstallMessageHandler(m_previous);
        s_self = nullptr;
    }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    // The message type is ignored, so warnings are recorded as well as debug lines. Nothing is
    // passed on to the previous handler: the text does not show up in the test's output while the
    // capture lives.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (DebugCapture* self = s_self)
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_lines << text;
        }
    }
    // A Qt message handler is a plain function pointer without user data, so the instance has to
    // be found through a static. This allows one capture at a time.
    static inline DebugCapture* s_self = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};
} // namespace

// QtTest runs the private slots in the order of their declaration, with initTestCase() first. The
// tests share nothing but the face models written there; each builds its own stage and recorder.
class ContextDetectionTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void objectStageEmitsCutOutsThenOneReport();
    void objectStageReportsOnlyWhenTheNetworkFoundSomething();
    void objectStageOffRunsNoNetwork();
    void faceStageEmitsSnapshotThenFacePerFace();
    void faceStageWithoutFaceOrWithWrongImageEmitsNothing();
    void detectFacesOfPhotos();
    void recognizerReportsKnownPersons();
    void recognizerWithoutModels();
    void recognizerWithUnreadableNetwork();

private:
    // Set once in initTestCase(), a folder inside m_models. The recognizer tests link to it rather
    // than writing the models again.
    QString m_dlibModels;
    QTemporaryDir m_models;
};

void ContextDetectionTest::initTestCase()
{
    registerPipelineMetaTypes();
    QString error;
    m_dlibModels = m_models.filePath("dlib");
    // A failure here makes QtTest skip the test functions, so the recognizer tests can rely on the
    // models being there.
    QVERIFY2(TinyModels::writeDlibFolder(m_dlibModels, 25, &error), qPrintable(error));
}

void ContextDetectionTest::objectStageEmitsCutOutsThenOneReport()
{
    QTemporaryDir dir;
    QString error;
    // By falling score: person, person, car, chair, dog (probe), person.
    QVERIFY2(TinyModels::writeSsd(dir.path(),
                                  {{15, 0.9f, 0.10f, 0.05f, 0.30f, 0.40f},
                                   {15, 0.8f, 0.60f, 0.05f, 0.80f, 0.40f},
                                   {7, 0.7f, -0.10f, 0.30f, 0.50f, 0.55f},
                                   {9, 0.6f, 0.40f, 0.10f, 0.50f, 0.20f},
                                   {15, 0.5f, 0.30f, 0.45f, 0.50f, 0.60f}},
                                  SsdBox{12, 0, 0.70f, 0.50f, 0.90f, 0.55f}, &error),
             qPrintable(error));
    ObjectsDetectorProducer stage("{cam}");
    stage.setNnet(ssdNet(dir.path()));
    Emitted emitted;
    // The direct connection runs the lambda in the emitting thread, before the emission returns.
    // All signals thus land in one list in their true order, which queued connections to the
    // test's thread would not give while it is blocked in inStage().
    connect(
        &stage, &ObjectsDetectorProducer::personDetectedSignal, &stage,
        [&](Image cut) { emitted.add("person", {}, *cut); }, Qt::DirectConnection);
    connect(
        &stage, &ObjectsDetectorProducer::carDetectedSignal, &stage,
        [&](Image cut) { emitted.add("car", {}, *cut); }, Qt::DirectConnection);
    connect(
        &stage, &ObjectsDetectorProducer::objectDetectedSignal, &stage,
        [&](SpDto report) { emitted.add("report", *report); }, Qt::DirectConnection);
    QVERIFY(startStage(stage));
    startAndSettle(&stage);

    const cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(255, 128, 0));
    inStage(&stage, [&]() { stage.onCvMatReady(image(frame)); });

    // The dog gets no cut-out, as only persons and cars have a signal for one; it appears in the
    // report alone. The report comes after all cut-outs.
    QCOMPARE(emitted.kinds(), (QStringList{"person", "person", "car", "person", "report"}));
    const QJsonObject report = emitted.items.last().report;
    QCOMPARE(report.value("ctxProducerKey").toString(), QString("{cam}"));
    QStringList names;
    for (const QJsonValue& v : report.value("objects").toArray())
        names << v.toObject().value("objectName").toString();
    QCOMPARE(names, (QStringList{"person", "person", "car", "dog", "person"})); // no chair

    // Each cut-out is a view into the camera image under its entry's box.
    const QJsonArray objects = report.value("objects").toArray();
    // Maps the number of a cut-out to its entry in the report. Entry 3 is the dog, which has no
    // cut-out, so the fourth cut-out belongs to entry 4.
    const int entryOf[] = {0, 1, 2, 4};
    for (int i = 0; i < 4; ++i)
    {
        const cv::Mat cut = emitted.items.at(i).image;
        QVERIFY(sharesPixels(cut, frame));
        // The expected rectangle is computed from the reported box, so report and cut-out are
        // checked against each other. The two numbers must be the size of the frame above.
        const cv::Rect rect = VexoOpenCvUtils::cutOutRect(
            objects.at(entryOf[i]).toObject().value("coord").toObject(), 1280, 720);
        QCOMPARE(cut.cols, rect.width);
        QCOMPARE(cut.rows, rect.height);
        // step is the number of bytes in a row and each pixel has 3 bytes. Equal pointers prove
        // that the cut starts at the right pixel and that nothing was copied.
        QCOMPARE(cut.data, frame.data + rect.y * frame.step + rect.x * 3);
    }
    // The car starts left of the image: moved in, width kept (0.6 of 1280).
    QCOMPARE(emitted.items.at(2).image.cols, 768);
    // The last person reaches into the padding below the image: cut one row
    // short of the bottom.
    const cv::Mat low = emitted.items.at(3).image;
    // The integer division drops the column and leaves the first row: an offset of 576 * 3840 +
    // 384 * 3 bytes gives 576. The box is measured on the padded square of 1280, so its lower edge
    // at 0.60 is 768, beyond the 720 rows of the image.
    QCOMPARE(static_cast<int>((low.data - frame.data) / frame.step) + low.rows, 719);
}

void ContextDetectionTest::objectStageReportsOnlyWhenTheNetworkFoundSomething()
{
    QTemporaryDir chairOnly, nothing;
    QVERIFY(TinyModels::writeSsd(chairOnly.path(), {{9, 0.9f, 0.1f, 0.1f, 0.4f, 0.4f}}, std::nullopt));
    // The score equals the limit, which shows that a detection has to be above 0.3 and not merely
    // reach it.
    QVERIFY(TinyModels::writeSsd(nothing.path(), {{15, 0.3f, 0.1f, 0.1f, 0.4f, 0.4f}}, std::nullopt));
    ObjectsDetectorProducer stage("{cam}");
    Emitted emitted;
    connect(
        &stage, &ObjectsDetectorProducer::personDetectedSignal, &stage,
        [&](Image) { emitted.add("person", {}); }, Qt::DirectConnection);
    connect(
        &stage, &ObjectsDetectorProducer::objectDetectedSignal, &stage,
        [&](SpDto report) { emitted.add("report", *report); }, Qt::DirectConnection);
    QVERIFY(startStage(stage));
    const cv::Mat frame(360, 640, CV_8UC3, cv::Scalar(40, 40, 40));

    // Only a chair: one report with an empty list, no cut-out.
    stage.setNnet(ssdNet(chairOnly.path()));
    // One start serves both halves of the test; the network is exchanged later while the stage
    // stays on.
    startAndSettle(&stage);
    inStage(&stage, [&]() { stage.onCvMatReady(image(frame)); });
    QCOMPARE(emitted.kinds(), QStringList{"report"});
    QCOMPARE(emitted.items.first().report.value("objects").toArray().size(), 0);

    // A person at exactly 0.3: no detection at all, so no report either.
    stage.setNnet(ssdNet(nothing.path()));
    inStage(&stage, [&]() { stage.onCvMatReady(image(frame)); });
    // The recorder is not cleared in between, so the single entry is the one from the chair and
    // the second image added none.
    QCOMPARE(emitted.kinds(), QStringList{"report"});
    // Both images were admitted. The silence after the second one therefore comes from the
    // network's result and not from an image being turned away.
    QCOMPARE(stage.admittedImageCount(), std::int64_t(2));
}

void ContextDetectionTest::objectStageOffRunsNoNetwork()
{
    QTemporaryDir dir;
    QVERIFY(TinyModels::writeSsd(dir.path(), {{15, 0.9f, 0.1f, 0.1f, 0.4f, 0.4f}}, std::nullopt));
    ObjectsDetectorProducer stage("{cam}");
    stage.setNnet(ssdNet(dir.path()));
    Emitted emitted;
    connect(
        &stage, &ObjectsDetectorProducer::objectDetectedSignal, &stage,
        [&](SpDto report) { emitted.add("report", *report); }, Qt::DirectConnection);
    QVERIFY(startStage(stage));
    const cv::Mat frame(360, 640, CV_8UC3, cv::Scalar(40, 40, 40));
    inStage(&stage, [&]() { stage.onCvMatReady(image(frame)); }); // never started
    startAndSettle(&stage);
    // The stop is handled before the image that follows, since both go through the queue of the
    // stage's thread. Stopping ends the detection only: the thread still runs the call below.
    emit stage.stopSignal();
    inStage(&stage, [&]() { stage.onCvMatReady(image(frame)); });
    // The count is still zero, so both images were dropped before admission, the one before the
    // start and the one after the stop.
    QCOMPARE(stage.admittedImageCount(), std::int64_t(0));
    QVERIFY(emitted.kinds().isEmpty());
    // Started again: the network stays set.
    startAndSettle(&stage);
    inStage(&stage, [&]() { stage.onCvMatReady(image(frame)); });
    QCOMPARE(emitted.kinds(), QStringList{"report"});
}

void ContextDetectionTest::faceStageEmitsSnapshotThenFacePerFace()
{
    const QString grid = TinyModels::samplePhoto("facereg.jpg");
    if (grid.isEmpty())
        QSKIP("the sample photos of opencv-doc are not installed");
    const cv::Mat crop = cv::imread(grid.toStdString());
    FaceDetectorProducer stage("{cam}");
    Emitted emitted;
    // The signal has two overloads, one for the report and one for the image. qOverload picks one,
    // as the bare name would be ambiguous.
    connect(
        &stage, qOverload<SpDto>(&FaceDetectorProducer::faceDetectedSignal), &stage,
        [&](SpDto report) { emitted.add("snapshot", *report); }, Qt::DirectConnection);
    connect(
        &stage, qOverload<Image>(&FaceDetectorProducer::faceDetectedSignal), &stage,
        [&](Image face) { emitted.add("face", {}, *face); }, Qt::DirectConnection);
    QVERIFY(startStage(stage));
    startAndSettle(&stage);
    inStage(&stage, [&]() { stage.personDetectedSlot(image(crop)); });

    QCOMPARE(emitted.kinds(),
             (QStringList{"snapshot", "face", "snapshot", "face", "snapshot", "face", "snapshot", "face"}));
    // Runs the same detection again on this thread. The results are views into crop, whose pixels
    // the stage used too, so the pointers can be compared one by one.
    const std::vector<cv::Mat> expected = stage.detectFaces(crop);
    QCOMPARE(expected.size(), size_t(4));
    for (int i = 0; i < 4; ++i)
    {
        // Items alternate, so face i has its snapshot at 2 * i and its image at 2 * i + 1; the
        // last face uses items 6 and 7.
        const QJsonObject report = emitted.items.at(2 * i).report;
        // QJsonObject returns its keys sorted, so the comparison also proves that the report has
        // no further fields.
        QCOMPARE(report.keys(), (QStringList{"base64", "ctxProducerKey"}));
        QCOMPARE(report.value("ctxProducerKey").toString(), QString("{cam}"));
        const cv::Mat face = emitted.items.at(2 * i + 1).image;
        QVERIFY(sharesPixels(face, crop));
        QCOMPARE(face.data, expected[i].data); // the detector's order
        // The snapshot is a JPEG of the face alone.
        const std::string jpeg = base64Decode(report.value("base64").toString().toStdString());
        const cv::Mat decoded = cv::imdecode(std::vector<uchar>(jpeg.begin(), jpeg.end()), cv::IMREAD_COLOR);
        // JPEG is lossy, so the size is compared and not the pixels.
        QCOMPARE(decoded.cols, face.cols);
        QCOMPARE(decoded.rows, face.rows);
        // Guards against a snapshot of the whole photo, which would pass the size checks above as
        // long as both were equally wrong.
        QVERIFY(face.cols < crop.cols / 2);
    }
}

void ContextDetectionTest::faceStageWithoutFaceOrWithWrongImageEmitsNothing()
{
    FaceDetectorProducer stage("{cam}");
    Emitted emitted;
    connect(
        &stage, qOverload<SpDto>(&FaceDetectorProducer::faceDetectedSignal), &stage,
        [&](SpDto report) { emitted.add("snapshot", *report); }, Qt::DirectConnection);
    QVERIFY(startStage(stage));
    startAndSettle(&stage);
    LogCapture log;
    inStage(&stage,
            [&]() { stage.personDetectedSlot(image(cv::Mat(300, 200, CV_8UC3, cv::Scalar(30, 90, 160)))); });
    // An image without a face is a normal result and must not go through the error path.
    QCOMPARE(log.count("exception"), 0);
    // A single-channel image makes the detection throw. The stage catches this in its own thread
    // and logs it once; an exception leaving the slot would end the program.
    inStage(&stage, [&]() { stage.personDetectedSlot(image(cv::Mat(300, 200, CV_8UC1, cv::Scalar(30)))); });
    QCOMPARE(log.count("exception, , description:"), 1);
    QVERIFY(emitted.kinds().isEmpty());
    // The thread goes on.
    inStage(&stage,
            [&]() { stage.personDetectedSlot(image(cv::Mat(300, 200, CV_8UC3, cv::Scalar(0, 0, 0)))); });
    // The image that failed is counted as well, because admission comes before detection.
    QCOMPARE(stage.admittedImageCount(), std::int64_t(3));
}

void ContextDetectionTest::detectFacesOfPhotos()
{
    const QString one = TinyModels::samplePhoto("messi5.jpg");
    const QString four = TinyModels::samplePhoto("facereg.jpg");
    if (one.isEmpty() || four.isEmpty())
        QSKIP("the sample photos of opencv-doc are not installed");
    FaceDetectorProducer stage("{cam}"); // not started: the call needs no thread
    const cv::Mat photo = cv::imread(one.toStdString());
    const std::vector<cv::Mat> faces = stage.detectFaces(photo);
    QCOMPARE(faces.size(), size_t(1));
    QVERIFY(sharesPixels(faces[0], photo));
    QCOMPARE(stage.detectFaces(cv::imread(four.toStdString())).size(), size_t(4));
    QVERIFY(stage.detectFaces(cv::Mat(200, 200, CV_8UC3, cv::Scalar(200, 200, 200))).empty());
    // Called directly, the function lets the exception reach the caller; it is the slot that turns
    // it into a log line.
    QVERIFY_EXCEPTION_THROWN(stage.detectFaces(cv::Mat(200, 200, CV_8UC4, cv::Scalar(1))), std::exception);
}

void ContextDetectionTest::recognizerReportsKnownPersons()
{
    const QString grid = TinyModels::samplePhoto("facereg.jpg");
    if (grid.isEmpty())
        QSKIP("the sample photos of opencv-doc are not installed");
    // Must come before the recognizer, which looks for its models relative to the current
    // directory. Being declared first it is also destroyed last, so the path holds for the whole
    // life of the stage.
    WorkFolder work;
    QDir().mkpath(work.detectors());
    QVERIFY(QFile::link(m_dlibModels, work.detectors() + "/dlib"));
    const cv::Mat photo = cv::imread(grid.toStdString());
    // The faces are views that share ownership of the photo's pixels, so they outlive the
    // temporary producer.
    const std::vector<cv::Mat> faces = FaceDetectorProducer("{cam}").detectFaces(photo);
    QCOMPARE(faces.size(), size_t(4));

    FaceRecognizerProducer stage("{cam}");
    QVERIFY2(stage.isModelReady(), qPrintable(stage.disabledReason()));
    Emitted emitted;
    connect(
        &stage, &FaceRecognizerProducer::faceRecognizedSignal, &stage,
        [&](SpDto report) { emitted.add("recognized", *report); }, Qt::DirectConnection);
    QVERIFY(startStage(stage));
    startAndSettle(&stage);

    // The descriptors of an upload, computed on this thread.
    const QVector<float> ann = stage.computeFaceFeatures(faces[0]);
    const QVector<float> bob = stage.computeFaceFeatures(faces[1]);
    QCOMPARE(ann.size(), 64);
    QVERIFY(ann != bob);
    // 128 decoys come first, each 0.001 off Ann's descriptor in one value
    // (up or down): only a live descriptor within 0.0005 of Ann's in every
    // value picks Ann, so the stage computes what the upload computed.
    for (int i = 0; i < 64; ++i)
    {
        for (float step : {0.001f, -0.001f})
        {
            // QVector shares its data until it is written to; the change below detaches the copy
            // and leaves ann as it was.
            QVector<float> near = ann;
            // If the live descriptor were 0.0006 above Ann's in this value, it would be 0.0006
            // away from Ann but only 0.0004 from the decoy, and the report would say "Near".
            near[i] += step;
            emit stage.appendPersonList(9, "Near", near);
        }
    }
    // No wait is needed after these signals: the faces below are queued behind them, so the list
    // is complete when the first one is handled.
    emit stage.appendPersonList(1, "Ann", ann);
    emit stage.appendPersonList(2, "Bob", bob);
    // One value instead of 64. Such an entry must stay in the list, where it is counted below,
    // without ever matching or upsetting the comparison with the others.
    emit stage.appendPersonList(3, "Short", QVector<float>{0.0f}); // a photo without a face
    DebugCapture debug;
    inStage(&stage, [&]() { stage.faceDetectedSlot(image(faces[0])); });
    inStage(&stage, [&]() { stage.faceDetectedSlot(image(faces[1])); });
    inStage(&stage, [&]() { stage.faceDetectedSlot(image(faces[3])); }); // unknown

    // Three faces went in and two reports came out: an unknown person is logged but not signalled.
    QCOMPARE(emitted.kinds(), (QStringList{"recognized", "recognized"}));
    const QJsonObject first = emitted.items.at(0).report;
    QCOMPARE(first.value("ctxProducerKey").toString(), QString("{cam}"));
    // The live descriptor agrees with the stored one, and the report expresses this as percent 1,
    // not 100.
    const QJsonArray expectedObjects{QJsonObject{{"objectName", "name"}, {"text", "Ann"}, {"percent", 1}}};
    QCOMPARE(first.value("objects").toArray(), expectedObjects);
    QCOMPARE(emitted.items.at(1).report.value("objects").toArray().at(0).toObject().value("text").toString(),
             QString("Bob"));
    const QStringList lines = debug.lines();
    // 128 decoys and three named entries make 131. The line is written once for each face handled,
    // including the unknown one.
    QCOMPARE(lines.count("Person list: 131"), 3);
    QCOMPARE(lines.count("Person: Ann"), 1);
    QCOMPARE(lines.count("Person: UNKNOWN PERSON"), 1);

    // Same id twice, removed once: none left with it; the others keep order.
    emit stage.appendPersonList(2, "Bob again", bob);
    // Removes every entry with the id: the list had grown to 132 and falls to 130.
    emit stage.removeFromPersonList(2);
    // An unknown id changes nothing.
    emit stage.removeFromPersonList(77);
    // Lets the stage work off the queued changes before persons() is read from this thread.
    inStage(&stage, []() {});
    QStringList names;
    for (const Person& p : stage.persons())
        names << p.name;
    QCOMPARE(names.size(), 130);
    // Index 127 is the last decoy, so the slice shows that Ann and Short closed up behind it in
    // their old order.
    QCOMPARE(names.mid(127), (QStringList{"Near", "Ann", "Short"}));
}

void ContextDetectionTest::recognizerWithoutModels()
{
    WorkFolder work;
    LogCapture log;
    FaceRecognizerProducer stage("{cam}");
    QVERIFY(!stage.isModelReady());
    // The landmark file is named even when both are missing.
    QVERIFY(stage.disabledReason().contains(
        "not found ../lib/3rdparty/detectors/dlib/shape_predictor_68_face_landmarks.dat"));
    // The constructor only notes the reason. The log line belongs to a refused start, which the
    // next test checks.
    QCOMPARE(log.count("is disabled"), 0);
    try
    {
        // Without models the call throws instead of returning an empty descriptor. The exception
        // is caught by hand because its text is checked too.
        stage.computeFaceFeatures(cv::Mat(150, 150, CV_8UC3, cv::Scalar(1, 2, 3)));
        QFAIL("no exception");
    }
    catch (const std::runtime_error& e)
    {
        QVERIFY2(QString(e.what()).contains("not loaded"), e.what());
    }

    // Only the network missing: its path is named.
    QDir().mkpath(work.detectors() + "/dlib");
    // Links the single file and not the whole folder, so that the network stays absent.
    QVERIFY(QFile::link(m_dlibModels + "/shape_predictor_68_face_landmarks.dat",
                        work.detectors() + "/dlib/shape_predictor_68_face_landmarks.dat"));
    // A second producer is built because the first one was constructed while the tree was still
    // empty.
    FaceRecognizerProducer noNetwork("{cam}");
    QVERIFY(noNetwork.disabledReason().contains(
        "not found ../lib/3rdparty/detectors/dlib/dlib_face_recognition_resnet_model_v1.dat"));
}

void ContextDetectionTest::recognizerWithUnreadableNetwork()
{
    WorkFolder work;
    QDir().mkpath(work.detectors() + "/dlib");
    QVERIFY(QFile::link(m_dlibModels + "/shape_predictor_68_face_landmarks.dat",
                        work.detectors() + "/dlib/shape_predictor_68_face_landmarks.dat"));
    // The landmark file beside it is a good one, so the failure below can only come from this
    // file.
    QFile garbage(work.detectors() + "/dlib/dlib_face_recognition_resnet_model_v1.dat");
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("truncated");
    garbage.close();
    LogCapture log;
    FaceRecognizerProducer stage("{cam}");
    // The files are there: what they hold is known once they are read.
    QVERIFY(stage.isModelReady());
    // The pixels are left unset on purpose: reading the models fails whatever the image holds.
    QVERIFY_EXCEPTION_THROWN(stage.computeFaceFeatures(cv::Mat(150, 150, CV_8UC3)), std::runtime_error);
    // A failed call leaves the state as it was. It is the start below that marks the stage as
    // disabled.
    QVERIFY(stage.isModelReady());
    QVERIFY(startStage(stage));
    startAndSettle(&stage);
    // The start signal was handled but refused: the thread runs, yet the stage does not detect,
    // and the reason can now be read.
    QVERIFY(!stage.isDetecting());
    QVERIFY(!stage.isModelReady());
    QVERIFY(stage.disabledReason().contains("the face models could not be read"));
    QCOMPARE(log.count("FaceRecognizerProducer is disabled, start refused"), 1);
    QVERIFY_EXCEPTION_THROWN(stage.computeFaceFeatures(cv::Mat(150, 150, CV_8UC3)), std::runtime_error);
}

// Needs no display, as it creates a QCoreApplication without a GUI. The moc include below has to
// stay because the Q_OBJECT class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(ContextDetectionTest)
#include "tst_contextDetection.moc"
