// The image conversion stage fed frames made in memory: BGR images at the
// sizes the stages take, the detection area, the age limit, a failed set-up
// and the reuse of buffers.
#include "LogCapture.h"
#include "OutputParams.h"
#include "Stages.h"
#include "TestFrames.h"
#include "fpp/AudioParameters.h"
#include "fpp/Packet.h"
#include "fpp/VideoParameters.h"
#include "vexoRestreamer/producers/CvMatStreamProducer.h"

#include <QSet>
#include <QtTest>
#include <functional>
#include <opencv2/core.hpp>

using namespace VexoStreamer;
using namespace PipelineTest;

namespace
{
using FramePtr = VexoCore::TimedSharedPointer<const fpp::Frame>;

// Starts the stage on 320x240 video at 25 frames a second; what it returns
// feeds it that many more frames, one after another by their own clock.
std::function<void(int)> startedOnSmallVideo(CvMatStreamProducer& stage)
{
    stage.onReaderStartedSlot(OutputParams::list({OutputParams::h264Video(320, 240, 25, {1, 90000})}));
    return [&stage, pts = std::int64_t(0)](int frames) mutable
    {
        for (int i = 0; i < frames; ++i)
            stage.onVideoFrameReadySlot(FramePtr(TestFrames::picture(320, 240, 90, pts++, {1, 25})));
    };
}
} // namespace

class ImageConversionTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerPipelineMetaTypes(); }
    void detectionArea_data();
    void detectionArea();
    void stageConvertsFramesToMaskedBgrImages();
    void stageAgeLimitAndMissingSetUp();
    void imagesOnlyAsTheAnalyticsTakeThemIntoReusedBuffers();
    void imagesAtTheSizesTheStagesTake_data();
    void imagesAtTheSizesTheStagesTake();
    void fullImagesHeldAreBounded();
};

void ImageConversionTest::detectionArea_data()
{
    QTest::addColumn<QVector<QPointF>>("area");
    QTest::addColumn<int>("firstKeptColumn");
    QTest::addColumn<bool>("throws");
    QTest::newRow("none") << QVector<QPointF>{} << 0 << false;
    QTest::newRow("whole image") << QVector<QPointF>{{0, 0}, {1, 0}, {1, 1}, {0, 1}} << 0 << false;
    QTest::newRow("right half") << QVector<QPointF>{{0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}} << 320 << false;
    QTest::newRow("three points") << QVector<QPointF>{{0, 0}, {1, 0}, {1, 1}} << 0 << true;
}

void ImageConversionTest::detectionArea()
{
    QFETCH(QVector<QPointF>, area);
    QFETCH(int, firstKeptColumn);
    QFETCH(bool, throws);
    cv::Mat image(480, 640, CV_8UC3, cv::Scalar(10, 20, 30));
    if (throws)
    {
        QVERIFY_EXCEPTION_THROWN(CvMatStreamProducer::applyDetectionArea(image, area), std::runtime_error);
        return;
    }
    CvMatStreamProducer::applyDetectionArea(image, area);
    for (int row : {0, 240, 479})
    {
        if (firstKeptColumn > 0)
        {
            QCOMPARE(image.at<cv::Vec3b>(row, 0), cv::Vec3b(0, 0, 0));
            QCOMPARE(image.at<cv::Vec3b>(row, firstKeptColumn - 1), cv::Vec3b(0, 0, 0));
        }
        QCOMPARE(image.at<cv::Vec3b>(row, firstKeptColumn), cv::Vec3b(10, 20, 30));
        QCOMPARE(image.at<cv::Vec3b>(row, 639), cv::Vec3b(10, 20, 30));
    }
}

void ImageConversionTest::stageConvertsFramesToMaskedBgrImages()
{
    CvMatStreamProducer stage("{img}");
    QVector<std::shared_ptr<const cv::Mat>> images;
    QObject context; // goes first: no queued image reaches a gone list
    connect(&stage, &CvMatStreamProducer::cvMatReadySignal, &context,
            [&](VexoCore::TimedSharedPointer<const cv::Mat> image) { images << image.ptr(); });
    QSignalSpy ready(&stage, &CvMatStreamProducer::initFinished);
    stage.start();
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);

    const SpParamsList params = OutputParams::list({OutputParams::h264Video(640, 480, 25, {1, 90000})});
    QMetaObject::invokeMethod(&stage, [&stage, params]() { stage.onReaderStartedSlot(params); });
    QMetaObject::invokeMethod(
        &stage,
        [&stage]() {
            stage.onVideoFrameReadySlot(FramePtr(TestFrames::picture(640, 480, 200, 0, {1, 25})));
        });
    QTRY_COMPARE_WITH_TIMEOUT(images.size(), 1, 10000);
    const cv::Mat& whole = *images.first();
    QCOMPARE(whole.type(), CV_8UC3);
    QCOMPARE(whole.cols, 640);
    QCOMPARE(whole.rows, 480);
    QVERIFY(whole.isContinuous());
    QVERIFY(whole.at<cv::Vec3b>(240, 100)[1] > 150); // grey picture, not black

    // The area is set through the stage's own signal, from another thread.
    emit stage.setDetectionArea({{0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}});
    // A set-up without video fails and keeps the previous converter.
    const SpParamsList noVideo = OutputParams::list({OutputParams::aac()});
    QMetaObject::invokeMethod(&stage, [&stage, noVideo]() { stage.onReaderStartedSlot(noVideo); });
    QMetaObject::invokeMethod(
        &stage,
        [&stage]() {
            stage.onVideoFrameReadySlot(FramePtr(TestFrames::picture(640, 480, 200, 1, {1, 25})));
        });
    QTRY_COMPARE_WITH_TIMEOUT(images.size(), 2, 10000);
    const cv::Mat& masked = *images.at(1);
    for (int row : {0, 240, 479})
    {
        QCOMPARE(masked.at<cv::Vec3b>(row, 0), cv::Vec3b(0, 0, 0));
        QCOMPARE(masked.at<cv::Vec3b>(row, 319), cv::Vec3b(0, 0, 0));
        QVERIFY(masked.at<cv::Vec3b>(row, 320)[1] > 150);
        QVERIFY(masked.at<cv::Vec3b>(row, 639)[1] > 150);
    }
    QVERIFY(whole.at<cv::Vec3b>(240, 100)[1] > 150); // the first image was not touched
}

void ImageConversionTest::stageAgeLimitAndMissingSetUp()
{
    LogCapture log;
    CvMatStreamProducer stage("{img}");
    int images = 0;
    connect(
        &stage, &CvMatStreamProducer::cvMatReadySignal, this,
        [&](VexoCore::TimedSharedPointer<const cv::Mat>) { ++images; }, Qt::DirectConnection);

    stage.onVideoFrameReadySlot(FramePtr(TestFrames::picture(64, 48, 0, 0, {1, 25})));
    QCOMPARE(log.count("_video_rescaler_context is null"), 1);

    stage.onReaderStartedSlot(OutputParams::list({OutputParams::h264Video(64, 48, 25, {1, 90000})}));
    FramePtr exact(TestFrames::picture(64, 48, 50, 1, {1, 25}));
    stage.setClock([&]() { return agedBy(exact, CvMatStreamProducer::AgeLimitTicks); });
    stage.onVideoFrameReadySlot(exact);
    QCOMPARE(images, 1);

    FramePtr stale(TestFrames::picture(64, 48, 50, 2, {1, 25}));
    stage.setClock([&]() { return agedBy(stale, CvMatStreamProducer::AgeLimitTicks + 1); });
    stage.onVideoFrameReadySlot(stale);
    QCOMPARE(images, 1);
    QCOMPARE(log.count("Pointer has been originated at '1000' ms. Limit 1s."), 1);
}

void ImageConversionTest::imagesOnlyAsTheAnalyticsTakeThemIntoReusedBuffers()
{
    CvMatStreamProducer stage("{img}");
    double rate = 0;
    stage.setImageDemand([&rate]() { return rate; });
    QVector<const uchar*> buffers;
    std::shared_ptr<const cv::Mat> held;
    bool hold = false;
    connect(
        &stage, &CvMatStreamProducer::cvMatReadySignal, this,
        [&](VexoCore::TimedSharedPointer<const cv::Mat> image)
        {
            buffers << image->data;
            if (hold)
                held = image.ptr();
        },
        Qt::DirectConnection);
    const auto feed = startedOnSmallVideo(stage);

    // Nobody looks: nothing is converted.
    feed(50);
    QCOMPARE(buffers.size(), 0);

    // 5 images a second out of 25 frames a second (2 s of frames), by the
    // frames' own clock.
    rate = 5;
    feed(50);
    QVERIFY2(buffers.size() >= 9 && buffers.size() <= 11, qPrintable(QString::number(buffers.size())));
    // Receivers let go of each image: one buffer serves them all.
    QCOMPARE(QSet<const uchar*>(buffers.begin(), buffers.end()).size(), 1);

    // A held image is never written again: the next one gets another buffer.
    buffers.clear();
    hold = true;
    feed(5);
    hold = false;
    feed(10);
    QVERIFY(buffers.size() >= 2);
    QVERIFY(held);
    for (int i = 1; i < buffers.size(); ++i)
        QVERIFY(buffers[i] != held->data);
    QVERIFY(held->at<cv::Vec3b>(120, 160)[1] > 50);

    // Nor is one of which a receiver keeps only a cut-out (the object stage
    // hands regions of its picture on to the face and plate stages).
    buffers.clear();
    cv::Mat cutOut;
    bool cut = true;
    connect(
        &stage, &CvMatStreamProducer::cvMatReadySignal, this,
        [&](VexoCore::TimedSharedPointer<const cv::Mat> image)
        {
            if (cut)
                cutOut = (*image)(cv::Rect(100, 100, 40, 40));
            cut = false;
        },
        Qt::DirectConnection);
    feed(15);
    QVERIFY(buffers.size() >= 2);
    for (int i = 1; i < buffers.size(); ++i)
        QVERIFY(buffers[i] != buffers[0]);
    cutOut.release();

    // Every frame when the demand asks so.
    buffers.clear();
    rate = -1;
    feed(10);
    QCOMPARE(buffers.size(), 10);
}

// Each size is converted only while a stage takes it, straight from the
// frame: the frame's own size for the object stage, a third of it for the
// motion stage; the detection area blackens both.
void ImageConversionTest::imagesAtTheSizesTheStagesTake_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("scaled");
    QTest::newRow("motion only") << false << true;
    QTest::newRow("objects only") << true << false;
    QTest::newRow("both") << true << true;
    QTest::newRow("neither") << false << false;
}

void ImageConversionTest::imagesAtTheSizesTheStagesTake()
{
    QFETCH(bool, full);
    QFETCH(bool, scaled);
    CvMatStreamProducer stage("{img}");
    stage.setImageDemand([]() { return -1.0; });
    stage.setFullImagesWanted([&full]() { return full; });
    stage.setScaledImages(0.33, [&scaled]() { return scaled; });
    QVector<cv::Mat> fullImages;
    QVector<cv::Mat> scaledImages;
    connect(
        &stage, &CvMatStreamProducer::cvMatReadySignal, this,
        [&](VexoCore::TimedSharedPointer<const cv::Mat> image) { fullImages << *image; },
        Qt::DirectConnection);
    connect(
        &stage, &CvMatStreamProducer::scaledCvMatReadySignal, this,
        [&](VexoCore::TimedSharedPointer<const cv::Mat> image) { scaledImages << *image; },
        Qt::DirectConnection);
    stage.onReaderStartedSlot(OutputParams::list({OutputParams::h264Video(640, 360, 25, {1, 90000})}));
    stage.onSetDetectionArea({{0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}});
    for (int pts = 0; pts < 3; ++pts)
        stage.onVideoFrameReadySlot(FramePtr(TestFrames::picture(640, 360, 200, pts, {1, 25})));

    QCOMPARE(fullImages.size(), full ? 3 : 0);
    QCOMPARE(scaledImages.size(), scaled ? 3 : 0);
    const auto checkHalves = [](const cv::Mat& image)
    {
        const int middle = image.cols / 2;
        for (int row : {0, image.rows / 2, image.rows - 1})
        {
            QCOMPARE(image.at<cv::Vec3b>(row, 0), cv::Vec3b(0, 0, 0));
            QCOMPARE(image.at<cv::Vec3b>(row, middle - 2), cv::Vec3b(0, 0, 0));
            QVERIFY(image.at<cv::Vec3b>(row, middle + 2)[1] > 150);
            QVERIFY(image.at<cv::Vec3b>(row, image.cols - 1)[1] > 150);
        }
    };
    for (const cv::Mat& image : fullImages)
    {
        QCOMPARE(image.cols, 640);
        QCOMPARE(image.rows, 360);
        checkHalves(image);
    }
    for (const cv::Mat& image : scaledImages)
    {
        QCOMPARE(image.type(), CV_8UC3);
        QCOMPARE(image.cols, 211);
        QCOMPARE(image.rows, 119);
        checkHalves(image);
    }
}

// The stages hold at most FullImagesHeld full-size images (or cut-outs of
// them) at once: past that a due frame gives no full-size image, while the
// scaled images go on; once the stages let go, full-size images come again.
void ImageConversionTest::fullImagesHeldAreBounded()
{
    LogCapture log;
    CvMatStreamProducer stage("{img}");
    stage.setImageDemand([]() { return -1.0; });
    stage.setScaledImages(0.33, []() { return true; });
    QVector<cv::Mat> held;
    bool keep = true;
    int full = 0;
    int scaled = 0;
    connect(
        &stage, &CvMatStreamProducer::cvMatReadySignal, this,
        [&](VexoCore::TimedSharedPointer<const cv::Mat> image)
        {
            ++full;
            if (keep)
                held << (held.size() % 2 ? (*image)(cv::Rect(10, 10, 20, 20)) : *image);
        },
        Qt::DirectConnection);
    connect(
        &stage, &CvMatStreamProducer::scaledCvMatReadySignal, this,
        [&](VexoCore::TimedSharedPointer<const cv::Mat>) { ++scaled; }, Qt::DirectConnection);
    const auto feed = startedOnSmallVideo(stage);

    feed(7);
    QCOMPARE(held.size(), int(CvMatStreamProducer::FullImagesHeld));
    QCOMPARE(scaled, 7);
    QCOMPARE(log.count("Full-size images are not made: the stages still hold 3 of them"), 1);

    // One let go: one more comes, then none again.
    held.removeFirst();
    feed(3);
    QCOMPARE(held.size(), int(CvMatStreamProducer::FullImagesHeld));
    QCOMPARE(log.count("Full-size images flow again after 4 not made"), 1);
    QCOMPARE(log.count("Full-size images are not made"), 2);

    held.clear();
    keep = false;
    feed(5);
    QCOMPARE(full, 9);
    QCOMPARE(scaled, 15);
    QCOMPARE(log.count("Full-size images flow again after 2 not made"), 1);
}

QTEST_GUILESS_MAIN(ImageConversionTest)
#include "tst_imageConversion.moc"
