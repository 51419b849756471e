// The store's object network runs on copies that share the first copy's
// weights. On a network of the real layer shapes (the benchmarks' seeded
// MobileNet-SSD, hundreds of detections over the pictures), every copy
// gives, picture by picture, exactly the detections of a network read
// whole of its own, also when stages run on the copies at once.
#include "Latch.h"
#include "RealSizeModels.h"
#include "analytics/ModelStore.h"
#include "analytics/VexoOpenCvUtils.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <opencv2/dnn/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

using namespace VexoStreamer;

namespace
{
cv::dnn::Net readNet(const QString& folder)
{
    cv::dnn::Net net = cv::dnn::readNetFromCaffe((folder + "/MobileNetSSD_deploy.prototxt").toStdString(),
                                                 (folder + "/MobileNetSSD_deploy.caffemodel").toStdString());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

// A copy lent by the pool as a network handle that does not own it (and is
// not the store's, so that a run takes it as it is).
SpNnet unowned(cv::dnn::Net& net)
{
    return SpNnet(&net, [](cv::dnn::Net*) {});
}
} // namespace

class ObjectCopiesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void copiesShareTheFirstCopysWeightsAndDetectAlike();
    void stagesAtOnceGetTheirOwnDetections();

private:
    SpNnet storeNet() const
    {
        return ModelStore::instance().objectNet(m_dir.path() + "/MobileNetSSD_deploy.prototxt",
                                                m_dir.path() + "/MobileNetSSD_deploy.caffemodel",
                                                cv::dnn::DNN_TARGET_CPU);
    }

    QTemporaryDir m_dir;
    std::vector<cv::Mat> m_pictures;
    std::vector<QJsonArray> m_expected;
};

void ObjectCopiesTest::initTestCase()
{
    QString error;
    QVERIFY2(BenchModels::writeMobileNetSsd(m_dir.path(), 7, &error), qPrintable(error));
    // Camera-sized pictures of coarse seeded noise (so that the network,
    // which sees them at 300 pixels a side, finds many boxes), some over a
    // gradient, one portrait (padded at the right).
    cv::RNG random(74);
    for (int i = 0; i < 8; ++i)
    {
        const cv::Size size = i == 7 ? cv::Size(480, 640) : cv::Size(1280, 720);
        cv::Mat coarse(size.height * 300 / std::max(size.width, size.height),
                       size.width * 300 / std::max(size.width, size.height), CV_8UC3);
        random.fill(coarse, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
        cv::Mat picture;
        cv::resize(coarse, picture, size, 0, 0, cv::INTER_NEAREST);
        if (i % 2)
        {
            cv::Mat ramp(picture.size(), CV_8UC3);
            for (int y = 0; y < ramp.rows; ++y)
                ramp.row(y).setTo(cv::Scalar(y * 255 / ramp.rows, 40 * i, 255 - y * 255 / ramp.rows));
            cv::addWeighted(picture, 0.85, ramp, 0.15, 0, picture);
        }
        m_pictures.push_back(picture);
    }
    // Each picture's detections by a network of its own, run alone.
    const SpNnet own(new cv::dnn::Net(readNet(m_dir.path())));
    VexoOpenCvUtils utils;
    for (const cv::Mat& picture : m_pictures)
    {
        QJsonArray out;
        utils.detectObjects(picture, own, out);
        m_expected.push_back(out);
    }
    int boxes = 0;
    for (const QJsonArray& found : m_expected)
    {
        QVERIFY(!found.isEmpty());
        boxes += found.size();
    }
    QVERIFY2(boxes >= 100, qPrintable(QString::number(boxes)));
}

// Every copy of the store's pool, built after the first one ran, holds the
// first one's weights (the same memory) and detects each picture as a
// network read whole.
void ObjectCopiesTest::copiesShareTheFirstCopysWeightsAndDetectAlike()
{
    const SpNnet net = storeNet();
    const std::shared_ptr<ObjectNetPool> pool = ModelStore::instance().objectNetPool(net.data());
    QVERIFY(pool);
    QVERIFY(pool->sharesWeights());
    QJsonArray out;
    VexoOpenCvUtils().detectObjects(m_pictures[0], net, out);
    QCOMPARE(out, m_expected[0]);
    if (pool->cap() < 2)
        QSKIP("one core: a single copy serves every run");

    std::vector<std::unique_ptr<ObjectNetPool::Lease>> leases;
    for (int c = 0; c < pool->cap(); ++c)
        leases.push_back(std::make_unique<ObjectNetPool::Lease>(pool->borrow()));
    QCOMPARE(pool->copies(), pool->cap());
    cv::dnn::Net& first = *pool->first();
    int shared = 0;
    for (const auto& lease : leases)
    {
        cv::dnn::Net& copy = lease->net();
        if (&copy == &first)
            continue;
        for (const std::string& name : first.getLayerNames())
        {
            const cv::Ptr<cv::dnn::Layer> from = first.getLayer(first.getLayerId(name));
            const cv::Ptr<cv::dnn::Layer> to = copy.getLayer(copy.getLayerId(name));
            QCOMPARE(to->blobs.size(), from->blobs.size());
            for (std::size_t b = 0; b < from->blobs.size(); ++b)
            {
                QCOMPARE(to->blobs[b].data, from->blobs[b].data);
                ++shared;
            }
        }
        VexoOpenCvUtils utils;
        for (std::size_t k = 0; k < m_pictures.size(); ++k)
        {
            utils.detectObjects(m_pictures[k], unowned(copy), out);
            QVERIFY2(out == m_expected[k], qPrintable(QString("picture %1").arg(k)));
        }
    }
    QVERIFY(shared > 0);
}

// Stages detecting at once, each its own sequence of pictures, on the
// store's network: whichever copy a run gets, each picture gets its own
// detections.
void ObjectCopiesTest::stagesAtOnceGetTheirOwnDetections()
{
    const SpNnet net = storeNet();
    constexpr int Stages = 6;
    AnalyticsTest::Latch start(Stages);
    std::atomic<int> differing{0};
    std::atomic<int> compared{0};
    std::vector<std::thread> threads;
    for (int s = 0; s < Stages; ++s)
        threads.emplace_back(
            [&, s]()
            {
                VexoOpenCvUtils utils;
                start.arriveAndWait();
                for (int round = 0; round < 4; ++round)
                {
                    const std::size_t k = static_cast<std::size_t>(s * 3 + round) % m_pictures.size();
                    QJsonArray out;
                    utils.detectObjects(m_pictures[k], net, out);
                    differing += out != m_expected[k];
                    ++compared;
                }
            });
    for (auto& thread : threads)
        thread.join();
    QCOMPARE(compared.load(), Stages * 4);
    QCOMPARE(differing.load(), 0);
    const std::shared_ptr<ObjectNetPool> pool = ModelStore::instance().objectNetPool(net.data());
    QVERIFY(pool->copies() >= 1 && pool->copies() <= pool->cap());
}

QTEST_APPLESS_MAIN(ObjectCopiesTest)
#include "tst_objectCopies.moc"
