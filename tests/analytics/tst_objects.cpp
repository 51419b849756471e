// Object detection: the N x 7 rows of the network output as detection
// entries, the cut-out rectangles, and the whole routine on a small SSD
// network of the product's shape.
#include "Latch.h"
#include "TinyModels.h"
#include "analytics/ModelStore.h"
#include "analytics/VexoOpenCvUtils.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <opencv2/dnn/dnn.hpp>
#include <optional>
#include <thread>

using namespace VexoStreamer;
using namespace AnalyticsTest;

namespace
{
using Row = QVector<float>;

cv::Mat rowsMat(const QVector<Row>& rows)
{
    cv::Mat mat(rows.size(), 7, CV_32F);
    for (int i = 0; i < rows.size(); ++i)
        for (int j = 0; j < 7; ++j)
            mat.at<float>(i, j) = rows[i][j];
    return mat;
}

// "name percent x y width height" per entry, numbers to 4 decimals.
QStringList summary(const QJsonArray& entries)
{
    QStringList out;
    for (const QJsonValue& value : entries)
    {
        const QJsonObject e = value.toObject();
        const QJsonObject c = e.value("coord").toObject();
        out << QString("%1 %2 %3 %4 %5 %6")
                   .arg(e.value("objectName").toString())
                   .arg(e.value("percent").toDouble(), 0, 'f', 4)
                   .arg(c.value("x").toDouble(), 0, 'f', 4)
                   .arg(c.value("y").toDouble(), 0, 'f', 4)
                   .arg(c.value("width").toDouble(), 0, 'f', 4)
                   .arg(c.value("height").toDouble(), 0, 'f', 4);
    }
    return out;
}

SpNnet loadNet(const QString& folder)
{
    cv::dnn::Net net = cv::dnn::readNetFromCaffe((folder + "/MobileNetSSD_deploy.prototxt").toStdString(),
                                                 (folder + "/MobileNetSSD_deploy.caffemodel").toStdString());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_OPENCL);
    return SpNnet(new cv::dnn::Net(net));
}

// A pool's source that reads the two files on each call and counts its calls.
ObjectNetPool::Source countedSource(const QString& prototxt, const QString& caffemodel,
                                    std::shared_ptr<std::atomic<int>> calls)
{
    return [prototxt, caffemodel, calls]()
    {
        ++*calls;
        return cv::dnn::readNetFromCaffe(prototxt.toStdString(), caffemodel.toStdString());
    };
}

// An SSD whose probe reports the blue level of the picture, the pictures at
// four levels, and each picture's detections by a network of its own.
struct ProbeFixture
{
    QTemporaryDir dir;
    QString prototxt;
    QString caffemodel;
    std::vector<cv::Mat> images;
    std::vector<QStringList> expected;

    bool make(QString* error)
    {
        const SsdBox probe{12, 0, 0.70f, 0.50f, 0.90f, 0.55f};
        if (!TinyModels::writeSsd(dir.path(), {{15, 0.9f, 0.10f, 0.05f, 0.30f, 0.40f}}, probe, error))
            return false;
        prototxt = dir.filePath("MobileNetSSD_deploy.prototxt");
        caffemodel = dir.filePath("MobileNetSSD_deploy.caffemodel");
        const SpNnet own = loadNet(dir.path());
        for (int level : {0, 90, 180, 255})
        {
            images.emplace_back(720, 1280, CV_8UC3, cv::Scalar(level, 30, 60));
            QJsonArray out;
            VexoOpenCvUtils().detectObjects(images.back(), own, out);
            expected.push_back(summary(out));
        }
        return expected[0] != expected[3];
    }
};
} // namespace

class ObjectsTest : public QObject
{
    Q_OBJECT
private slots:
    void parsesRows_data();
    void parsesRows();
    void refusesOtherRowWidths();
    void cutOutRects_data();
    void cutOutRects();
    void detectsWithSmallSsdOnWideImage();
    void emptyNetworkThrows();
    void storeLoadsEachNetworkOnceAndShares();
    void storeRunsOverlappingDetectionsOnCopiesOfOneRead();
    void storeReadsAFileReplacedWhileHeld();
    void poolWaitsAtItsCapForACopyToComeBack();
};

void ObjectsTest::parsesRows_data()
{
    QTest::addColumn<QVector<Row>>("rows");
    QTest::addColumn<float>("sx");
    QTest::addColumn<float>("sy");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("inside, square image") << QVector<Row>{{0, 15, 0.9f, 0.1f, 0.2f, 0.3f, 0.6f}} << 1.0f
                                          << 1.0f << QStringList{"person 0.9000 0.1000 0.2000 0.2000 0.4000"};
    QTest::newRow("confidence exactly 0.3 skipped, just above kept")
        << QVector<Row>{{0, 7, 0.3f, 0.1f, 0.1f, 0.2f, 0.2f},
                        {0, 7, std::nextafter(0.3f, 1.0f), 0.1f, 0.1f, 0.2f, 0.2f}}
        << 1.0f << 1.0f << QStringList{"car 0.3000 0.1000 0.1000 0.1000 0.1000"};
    QTest::newRow("left edge outside keeps its width")
        << QVector<Row>{{0, 7, 0.8f, -0.1f, 0.1f, 0.5f, 0.3f}} << 1.0f << 1.0f
        << QStringList{"car 0.8000 0.0000 0.1000 0.6000 0.2000"};
    QTest::newRow("top edge outside keeps its height")
        << QVector<Row>{{0, 2, 0.8f, 0.1f, -0.2f, 0.3f, 0.3f}} << 1.0f << 1.0f
        << QStringList{"bicycle 0.8000 0.1000 0.0000 0.2000 0.5000"};
    QTest::newRow("right edge outside cut at 1")
        << QVector<Row>{{0, 12, 0.5f, 0.7f, 0.1f, 1.2f, 0.3f}} << 1.0f << 1.0f
        << QStringList{"dog 0.5000 0.7000 0.1000 0.3000 0.2000"};
    QTest::newRow("1280x720: y scaled by 16/9, past the bottom")
        << QVector<Row>{{0, 15, 0.5f, 0.3f, 0.45f, 0.5f, 0.6f}} << 1.0f << 1280.0f / 720.0f
        << QStringList{"person 0.5000 0.3000 0.8000 0.2000 0.2667"};
    QTest::newRow("720x1280: x scaled")
        << QVector<Row>{{0, 8, 0.7f, 0.1f, 0.1f, 0.4f, 0.2f}} << 1280.0f / 720.0f << 1.0f
        << QStringList{"cat 0.7000 0.1778 0.1000 0.5333 0.1000"};
    QTest::newRow("unreported classes are entries too, order kept")
        << QVector<Row>{{0, 9, 0.6f, 0.1f, 0.1f, 0.2f, 0.2f}, {0, 1, 0.4f, 0.3f, 0.3f, 0.4f, 0.4f}} << 1.0f
        << 1.0f
        << QStringList{"chair 0.6000 0.1000 0.1000 0.1000 0.1000",
                       "aeroplane 0.4000 0.3000 0.3000 0.1000 0.1000"};
    QTest::newRow("class ids outside the label table skipped")
        << QVector<Row>{{0, 21, 0.9f, 0.1f, 0.1f, 0.2f, 0.2f},
                        {0, -1, 0.9f, 0.1f, 0.1f, 0.2f, 0.2f},
                        {0, 20, 0.9f, 0.1f, 0.1f, 0.2f, 0.2f}}
        << 1.0f << 1.0f << QStringList{"tvmonitor 0.9000 0.1000 0.1000 0.1000 0.1000"};
    QTest::newRow("no rows") << QVector<Row>{} << 1.0f << 1.0f << QStringList{};
}

void ObjectsTest::parsesRows()
{
    QFETCH(QVector<Row>, rows);
    QFETCH(float, sx);
    QFETCH(float, sy);
    QFETCH(QStringList, expected);
    QCOMPARE(summary(VexoOpenCvUtils::parseDetections(rowsMat(rows), sx, sy)), expected);
}

void ObjectsTest::refusesOtherRowWidths()
{
    QVERIFY_EXCEPTION_THROWN(VexoOpenCvUtils::parseDetections(cv::Mat(2, 5, CV_32F, cv::Scalar(0.9)), 1, 1),
                             std::runtime_error);
}

void ObjectsTest::cutOutRects_data()
{
    QTest::addColumn<QJsonObject>("coord");
    QTest::addColumn<QRect>("expected");
    auto coord = [](double x, double y, double w, double h) {
        return QJsonObject{{"x", x}, {"y", y}, {"width", w}, {"height", h}};
    };
    // Image 1280 x 720.
    QTest::newRow("inside, truncated") << coord(0.1, 0.2, 0.25, 0.5) << QRect(128, 144, 320, 360);
    QTest::newRow("reaching the bottom: one row short")
        << coord(0.3, 0.8, 0.2, 0.2667) << QRect(384, 576, 256, 143);
    QTest::newRow("exactly to the right edge: one column short")
        << coord(0.5, 0.0, 0.5, 0.5) << QRect(640, 0, 639, 360);
    QTest::newRow("starting at the last column: nothing") << coord(1279.5 / 1280, 0.1, 0.1, 0.1) << QRect();
    QTest::newRow("starting below the image: nothing") << coord(0.1, 1.05, 0.1, 0.2) << QRect();
    QTest::newRow("negative start moved in") << coord(-0.1, -0.1, 0.2, 0.2) << QRect(0, 0, 256, 144);
}

void ObjectsTest::cutOutRects()
{
    QFETCH(QJsonObject, coord);
    QFETCH(QRect, expected);
    const cv::Rect rect = VexoOpenCvUtils::cutOutRect(coord, 1280, 720);
    if (expected.isNull())
        QVERIFY2(rect.empty(),
                 qPrintable(QString("%1,%2 %3x%4").arg(rect.x).arg(rect.y).arg(rect.width).arg(rect.height)));
    else
        QCOMPARE(QRect(rect.x, rect.y, rect.width, rect.height), expected);
}

void ObjectsTest::detectsWithSmallSsdOnWideImage()
{
    QTemporaryDir dir;
    QString error;
    // The network gives its detections by falling score.
    const QVector<SsdBox> boxes{
        {15, 0.9f, 0.10f, 0.05f, 0.30f, 0.40f}, {15, 0.8f, 0.60f, 0.05f, 0.80f, 0.40f},
        {7, 0.7f, -0.10f, 0.30f, 0.50f, 0.55f}, {9, 0.6f, 0.40f, 0.10f, 0.50f, 0.20f},
        {2, 0.3f, 0.10f, 0.60f, 0.20f, 0.70f},  {15, 0.5f, 0.30f, 0.45f, 0.50f, 0.60f}};
    const SsdBox probe{12, 0, 0.70f, 0.50f, 0.90f, 0.55f};
    QVERIFY2(TinyModels::writeSsd(dir.path(), boxes, probe, &error), qPrintable(error));
    const SpNnet net = loadNet(dir.path());
    QVERIFY(!net->empty());

    // Blue and some green over the whole 1280 x 720 frame: the probe reads
    // the first (blue) channel of the padded square, so a stretched image or
    // swapped channels would show in its score.
    const cv::Mat image(720, 1280, CV_8UC3, cv::Scalar(255, 128, 0));
    const cv::Mat before = image.clone();
    QJsonArray out{QJsonObject{{"stale", true}}};
    VexoOpenCvUtils utils;
    utils.detectObjects(image, net, out);
    QCOMPARE(cv::norm(image, before, cv::NORM_INF), 0.0); // input untouched

    const QStringList got = summary(out);
    QCOMPARE(got.size(), 6);
    QCOMPARE(got.at(0), QString("person 0.9000 0.1000 0.0889 0.2000 0.6222"));
    QCOMPARE(got.at(1), QString("person 0.8000 0.6000 0.0889 0.2000 0.6222"));
    QCOMPARE(got.at(2), QString("car 0.7000 0.0000 0.5333 0.6000 0.4444"));
    QCOMPARE(got.at(3), QString("chair 0.6000 0.4000 0.1778 0.1000 0.1778"));
    QVERIFY2(got.at(4).startsWith("dog 0.56"), qPrintable(got.at(4)));
    // White (blue channel 255) on 720/1280 of the square, black below:
    // mean 0.125 of the normalised channel, score 0.5625.
    QVERIFY2(qAbs(out.at(4).toObject().value("percent").toDouble() - 0.5625) < 0.005, qPrintable(got.at(4)));
    // Reaches into the padding: y + height above 1.
    QCOMPARE(got.at(5), QString("person 0.5000 0.3000 0.8000 0.2000 0.2667"));

    // A black frame: the probe stays under every threshold.
    const cv::Mat black(720, 1280, CV_8UC3, cv::Scalar(0, 0, 0));
    utils.detectObjects(black, net, out);
    QCOMPARE(out.size(), 5);
    for (const QString& line : summary(out))
        QVERIFY(!line.startsWith("dog"));
}

void ObjectsTest::emptyNetworkThrows()
{
    QJsonArray out;
    const cv::Mat image(100, 100, CV_8UC3, cv::Scalar(1, 2, 3));
    try
    {
        VexoOpenCvUtils().detectObjects(image, SpNnet(), out);
        QFAIL("no exception");
    }
    catch (const std::runtime_error& e)
    {
        QVERIFY2(QString(e.what()).contains("Pointer is null!"), e.what());
    }
    bool thrown = false;
    try
    {
        VexoOpenCvUtils().detectObjects(image, SpNnet(new cv::dnn::Net()), out);
    }
    catch (const std::exception&)
    {
        thrown = true;
    }
    QVERIFY(thrown);
}

// The object stages of several cameras take the network from the process's
// store: one read of the files while anyone holds it, one network for all,
// run from several threads at once with the detections of a network of its
// own.
void ObjectsTest::storeLoadsEachNetworkOnceAndShares()
{
    QTemporaryDir dir;
    QString error;
    const SsdBox probe{12, 0, 0.70f, 0.50f, 0.90f, 0.55f};
    QVERIFY2(TinyModels::writeSsd(dir.path(), {{15, 0.9f, 0.10f, 0.05f, 0.30f, 0.40f}}, probe, &error),
             qPrintable(error));
    const QString prototxt = dir.filePath("MobileNetSSD_deploy.prototxt");
    const QString caffemodel = dir.filePath("MobileNetSSD_deploy.caffemodel");
    ModelStore& store = ModelStore::instance();
    VexoOpenCvUtils utils;
    // Pictures whose blue level the probe reports, so that a run that read
    // another thread's input would show.
    std::vector<cv::Mat> images;
    std::vector<QStringList> expected;
    const SpNnet own = loadNet(dir.path());
    for (int level : {0, 90, 180, 255})
    {
        images.emplace_back(720, 1280, CV_8UC3, cv::Scalar(level, 30, 60));
        QJsonArray out;
        utils.detectObjects(images.back(), own, out);
        expected.push_back(summary(out));
    }
    QVERIFY(expected[0] != expected[3]);
    {
        const SpNnet first = store.objectNet(prototxt, caffemodel, cv::dnn::DNN_TARGET_OPENCL);
        const SpNnet second = store.objectNet(prototxt, caffemodel, cv::dnn::DNN_TARGET_OPENCL);
        QVERIFY(!first->empty());
        QCOMPARE(first.data(), second.data());
        QCOMPARE(store.loadCount(caffemodel), 1);

        std::atomic<int> differing{0};
        std::vector<std::thread> stages;
        for (int s = 0; s < 3; ++s)
            stages.emplace_back(
                [&, s]()
                {
                    const SpNnet net = s % 2 ? first : second;
                    for (int round = 0; round < 20; ++round)
                    {
                        const std::size_t k = static_cast<std::size_t>(round + s) % images.size();
                        QJsonArray out;
                        utils.detectObjects(images[k], net, out);
                        if (summary(out) != expected[k])
                            ++differing;
                    }
                });
        for (auto& stage : stages)
            stage.join();
        QCOMPARE(differing.load(), 0);
    }
    // Held by nobody: read again on the next request.
    QVERIFY(!store.objectNet(prototxt, caffemodel, cv::dnn::DNN_TARGET_OPENCL)->empty());
    QCOMPARE(store.loadCount(caffemodel), 2);
    // Missing files: an empty network.
    QVERIFY(store.objectNet(dir.filePath("none.prototxt"), caffemodel, cv::dnn::DNN_TARGET_OPENCL)->empty());
}

// A model file replaced on disk while a stage holds its network: the next
// pipeline gets the new file's network, read anew; the stage keeps its own.
void ObjectsTest::storeReadsAFileReplacedWhileHeld()
{
    QTemporaryDir dir;
    QString error;
    QVERIFY2(TinyModels::writeSsd(dir.path(), {{15, 0.9f, 0.10f, 0.05f, 0.30f, 0.40f}}, std::nullopt, &error),
             qPrintable(error));
    const QString prototxt = dir.filePath("MobileNetSSD_deploy.prototxt");
    const QString caffemodel = dir.filePath("MobileNetSSD_deploy.caffemodel");
    ModelStore& store = ModelStore::instance();
    const cv::Mat image(720, 1280, CV_8UC3, cv::Scalar(90, 30, 60));
    const auto detected = [&image](const SpNnet& net)
    {
        QJsonArray out;
        VexoOpenCvUtils().detectObjects(image, net, out);
        return summary(out);
    };

    const SpNnet held = store.objectNet(prototxt, caffemodel, cv::dnn::DNN_TARGET_OPENCL);
    QCOMPARE(store.loadCount(caffemodel), 1);
    const QStringList before = detected(held);
    QCOMPARE(before.size(), 1);
    QVERIFY2(before.first().startsWith("person "), qPrintable(before.first()));

    // Replaced in place: other weights, and a time stamp of its own even
    // when the copy lands within the same clock tick.
    const QDateTime written = QFileInfo(caffemodel).lastModified();
    QVERIFY2(TinyModels::writeSsd(dir.path(), {{7, 0.8f, 0.50f, 0.30f, 0.70f, 0.60f}}, std::nullopt, &error),
             qPrintable(error));
    for (const QString& path : {prototxt, caffemodel})
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(written.addSecs(2), QFileDevice::FileModificationTime));
    }

    const SpNnet next = store.objectNet(prototxt, caffemodel, cv::dnn::DNN_TARGET_OPENCL);
    QCOMPARE(store.loadCount(caffemodel), 2);
    QVERIFY(next.data() != held.data());
    const QStringList after = detected(next);
    QCOMPARE(after.size(), 1);
    QVERIFY2(after.first().startsWith("car "), qPrintable(after.first()));
    QCOMPARE(detected(held), before);
    // The held network makes no copy of the new files for an overlapping
    // run: that run waits for the copy there is, whose network it keeps.
    const std::shared_ptr<ObjectNetPool> heldPool = store.objectNetPool(held.data());
    QVERIFY(heldPool);
    if (heldPool->cap() >= 2)
    {
        QCOMPARE(heldPool->copies(), 1);
        std::optional<ObjectNetPool::Lease> lent(heldPool->borrow());
        QStringList overlapping;
        std::thread run([&]() { overlapping = detected(held); });
        QTRY_VERIFY_WITH_TIMEOUT(heldPool->waiting() == 1, 30000);
        QCOMPARE(heldPool->cap(), 1);
        QCOMPARE(heldPool->copies(), 1);
        lent.reset();
        run.join();
        QCOMPARE(overlapping, before);
    }
    // Asked again, the new file's network is shared, not read a third time.
    QCOMPARE(store.objectNet(prototxt, caffemodel, cv::dnn::DNN_TARGET_OPENCL).data(), next.data());
    QCOMPARE(store.loadCount(caffemodel), 2);
}

// Overlapping runs of the store's network get copies of their own up to the
// store's cap (and past it take turns), all built from the one read of the
// files; a caller alone keeps using one copy; the copies go with the last
// handle.
void ObjectsTest::storeRunsOverlappingDetectionsOnCopiesOfOneRead()
{
    ProbeFixture fixture;
    QString error;
    QVERIFY2(fixture.make(&error), qPrintable(error));
    ModelStore& store = ModelStore::instance();
    const int liveBefore = ObjectNetPool::liveCopies();
    {
        const SpNnet net = store.objectNet(fixture.prototxt, fixture.caffemodel, cv::dnn::DNN_TARGET_OPENCL);
        const std::shared_ptr<ObjectNetPool> pool = store.objectNetPool(net.data());
        QVERIFY(pool);
        QCOMPARE(pool->first(), net.data());
        QCOMPARE(pool->cap(), ObjectNetPool::storeCap());
        QVERIFY(!store.objectNetPool(loadNet(fixture.dir.path()).data()));

        // One caller at a time, from one thread and then another: one copy.
        const auto detectAll = [&]()
        {
            int differing = 0;
            for (std::size_t k = 0; k < fixture.images.size(); ++k)
            {
                QJsonArray out;
                VexoOpenCvUtils().detectObjects(fixture.images[k], net, out);
                differing += summary(out) != fixture.expected[k];
            }
            return differing;
        };
        QCOMPARE(detectAll(), 0);
        int otherThread = -1;
        std::thread([&]() { otherThread = detectAll(); }).join();
        QCOMPARE(otherThread, 0);
        QCOMPARE(pool->copies(), 1);
        QCOMPARE(ObjectNetPool::liveCopies(), liveBefore + 1);

        if (pool->cap() < 2)
            QSKIP("one core: a single copy serves every run");
        // The first copy stays on loan here, so every run below overlaps
        // with one: the stages, let go together, need copies of their own.
        {
            const ObjectNetPool::Lease held = pool->borrow();
            QCOMPARE(&held.net(), net.data());
            constexpr int Stages = 4;
            AnalyticsTest::Latch start(Stages);
            std::atomic<int> differing{0};
            std::vector<std::thread> stages;
            for (int s = 0; s < Stages; ++s)
                stages.emplace_back(
                    [&, s]()
                    {
                        start.arriveAndWait();
                        for (int round = 0; round < 12; ++round)
                        {
                            const std::size_t k = static_cast<std::size_t>(round + s) % fixture.images.size();
                            QJsonArray out;
                            VexoOpenCvUtils().detectObjects(fixture.images[k], net, out);
                            if (summary(out) != fixture.expected[k])
                                ++differing;
                        }
                    });
            for (auto& stage : stages)
                stage.join();
            QCOMPARE(differing.load(), 0);
            QVERIFY2(pool->copies() >= 2 && pool->copies() <= std::min(pool->cap(), Stages + 1),
                     qPrintable(QString::number(pool->copies())));
        }
        // Idle copies are kept while the network is held; the files were
        // read once for all of them.
        const int copies = pool->copies();
        QCOMPARE(detectAll(), 0);
        QCOMPARE(pool->copies(), copies);
        QCOMPARE(ObjectNetPool::liveCopies(), liveBefore + copies);
        QCOMPARE(store.loadCount(fixture.prototxt), 1);
        QCOMPARE(store.loadCount(fixture.caffemodel), 1);
    }
    QCOMPARE(ObjectNetPool::liveCopies(), liveBefore);
}

// Past the cap a run waits for a copy to come back instead of building one.
// Each copy is read from the files by the pool's source, once per copy.
void ObjectsTest::poolWaitsAtItsCapForACopyToComeBack()
{
    ProbeFixture fixture;
    QString error;
    QVERIFY2(fixture.make(&error), qPrintable(error));
    const int liveBefore = ObjectNetPool::liveCopies();
    const auto reads = std::make_shared<std::atomic<int>>(0);
    {
        ObjectNetPool pool(countedSource(fixture.prototxt, fixture.caffemodel, reads),
                           cv::dnn::DNN_TARGET_CPU, 2);
        QCOMPARE(pool.copies(), 1);
        std::optional<ObjectNetPool::Lease> first(pool.borrow());
        const ObjectNetPool::Lease second = pool.borrow();
        QCOMPARE(&first->net(), pool.first());
        QVERIFY(&second.net() != pool.first());
        QCOMPARE(pool.copies(), 2);
        QCOMPARE(reads->load(), 2);

        // The copy read again detects as the network of its own.
        const SpNnet unowned(&second.net(), [](cv::dnn::Net*) {});
        QJsonArray out;
        VexoOpenCvUtils().detectObjects(fixture.images[2], unowned, out);
        QCOMPARE(summary(out), fixture.expected[2]);

        cv::dnn::Net* got = nullptr;
        std::thread third(
            [&]()
            {
                const ObjectNetPool::Lease lease = pool.borrow();
                got = &lease.net();
            });
        QTRY_COMPARE(pool.waiting(), 1);
        QCOMPARE(pool.copies(), 2);
        first.reset();
        third.join();
        QCOMPARE(got, pool.first());
        QCOMPARE(pool.copies(), 2);
        QCOMPARE(reads->load(), 2);
        QCOMPARE(pool.waiting(), 0);
        QCOMPARE(ObjectNetPool::liveCopies(), liveBefore + 2);
    }
    QCOMPARE(ObjectNetPool::liveCopies(), liveBefore);
}

QTEST_APPLESS_MAIN(ObjectsTest)
#include "tst_objects.moc"
