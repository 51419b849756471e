// The motion detector on synthetic images: what counts as motion (moving
// square, noise, changes in the cropped bands, the area threshold at its
// extremes), the priming first detection, the two modes, size changes and the
// failures it reports on the standard error stream.
#include "analytics/VexoVideoMotionDetect.h"

#include <QtTest>
#include <iostream>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

namespace
{
using Detector = std::unique_ptr<VexoVideoMotionDetect, void (*)(VexoVideoMotionDetect*)>;

Detector makeDetector(const AVMVDetectInfo& info, int mode)
{
    Detector detector(VexoVideoMotionDetect::create(info), &VexoVideoMotionDetect::destroy);
    VexoVideoMotionDetect::setMode(detector.get(), mode);
    return detector;
}

bool detectOn(VexoVideoMotionDetect* detector, const cv::Mat& image)
{
    VexoVideoMotionDetect::addFrame(detector, image);
    return VexoVideoMotionDetect::detect(detector);
}

// A grey 320x240 picture with a white square whose top-left corner is at
// (x, y); no square when size is 0.
cv::Mat square(int x, int y, int size = 40, cv::Size frame = cv::Size(320, 240))
{
    cv::Mat image(frame, CV_8UC3, cv::Scalar(90, 90, 90));
    if (size > 0)
        cv::rectangle(image, cv::Rect(x, y, size, size), cv::Scalar(255, 255, 255), cv::FILLED);
    return image;
}

// A black picture with white rows [from, to).
cv::Mat band(int from, int to, cv::Size frame)
{
    cv::Mat image(frame, CV_8UC3, cv::Scalar(0, 0, 0));
    if (to > from)
        image.rowRange(from, to).setTo(cv::Scalar(255, 255, 255));
    return image;
}

// Grey 128 with seeded noise of the given amplitude (the same seed gives the
// same picture on every run).
cv::Mat noise(std::uint64_t seed, int amplitude)
{
    cv::Mat image(240, 320, CV_8UC3, cv::Scalar(128, 128, 128));
    cv::Mat grain(image.size(), CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(grain, cv::RNG::UNIFORM, 0, amplitude + 1);
    image += grain;
    return image;
}

// Collects what the detector writes to the standard error stream.
class ErrorCapture
{
public:
    ErrorCapture() : m_old(std::cerr.rdbuf(m_text.rdbuf())) {}
    ~ErrorCapture() { std::cerr.rdbuf(m_old); }
    QString text() const { return QString::fromStdString(m_text.str()); }

private:
    std::ostringstream m_text;
    std::streambuf* m_old;
};

AVMVDetectInfo withArea(int percent)
{
    AVMVDetectInfo info;
    info.motionAreaPercent = percent;
    return info;
}
} // namespace

Q_DECLARE_METATYPE(AVMVDetectInfo)
Q_DECLARE_METATYPE(cv::Mat)

class MotionDetectTest : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void pairOfImages_data();
    void pairOfImages();
    void firstDetectionOnlyPrimes();
    void sameImageAgainIsNoMotion();
    void slowPipelineConfirmsInModeTwo();
    void slowPipelineKeepsItsImageWhileFastSeesNothing();
    void sizeChangeIsAbsorbed();
    void failuresAnswerNoMotion();
    void nullHandle();
};

void MotionDetectTest::defaults()
{
    const AVMVDetectInfo info;
    QCOMPARE(info.fx, 0.33f);
    QCOMPARE(info.fy, 0.33f);
    QCOMPARE(info.blurKernelSize, 19);
    QCOMPARE(info.thresholdValue, 7);
    QCOMPARE(info.thresholdMax, 255);
    QCOMPARE(info.dilateIterations, 1);
    QCOMPARE(info.denoiseH, 20.0f);
    QCOMPARE(info.denoiseTemplateWindow, 7);
    QCOMPARE(info.denoiseSearchWindow, 21);
    QCOMPARE(info.cropTopPercent, 10.0f);
    QCOMPARE(info.cropBottomPercent, 10.0f);
    QCOMPARE(info.motionAreaPercent, 3);
}

void MotionDetectTest::pairOfImages_data()
{
    QTest::addColumn<AVMVDetectInfo>("info");
    QTest::addColumn<cv::Mat>("first");
    QTest::addColumn<cv::Mat>("second");
    QTest::addColumn<bool>("motion");

    const AVMVDetectInfo producer = withArea(1);
    QTest::newRow("square moves") << producer << square(100, 100) << square(150, 110) << true;
    QTest::newRow("square appears") << producer << square(0, 0, 0) << square(140, 100) << true;
    QTest::newRow("small square moves, default 3 %")
        << AVMVDetectInfo() << square(100, 100, 8) << square(104, 100, 8) << false;
    QTest::newRow("noise only") << producer << noise(1, 6) << noise(2, 6) << false;
    cv::Mat noisySquare = noise(2, 6);
    cv::rectangle(noisySquare, cv::Rect(150, 110, 40, 40), cv::Scalar(255, 255, 255), cv::FILLED);
    QTest::newRow("square appears in noise") << producer << noise(1, 6) << noisySquare << true;

    // 100 rows: the default crop keeps rows 10 to 89.
    const cv::Size strip(300, 100);
    const AVMVDetectInfo anyContour = withArea(0);
    QTest::newRow("change in the top 10 %") << anyContour << band(0, 0, strip) << band(0, 10, strip) << false;
    QTest::newRow("change in the bottom 10 %")
        << anyContour << band(0, 0, strip) << band(90, 100, strip) << false;
    QTest::newRow("change in first kept rows")
        << anyContour << band(0, 0, strip) << band(0, 13, strip) << true;
    QTest::newRow("change in last kept rows")
        << anyContour << band(0, 0, strip) << band(87, 100, strip) << true;
    AVMVDetectInfo noCrop = anyContour;
    noCrop.cropTopPercent = 0;
    noCrop.cropBottomPercent = 0;
    QTest::newRow("top band without crop") << noCrop << band(0, 0, strip) << band(0, 10, strip) << true;

    // The area threshold at its extremes.
    QTest::newRow("0 %: a tiny change") << anyContour << square(100, 100, 0) << square(100, 100, 10) << true;
    QTest::newRow("0 %: no change at all") << anyContour << square(100, 100) << square(100, 100) << false;
    const AVMVDetectInfo wholeImage = withArea(100);
    QTest::newRow("100 %: a moving square") << wholeImage << square(100, 100) << square(150, 110) << false;
    QTest::newRow("100 %: every pixel changes")
        << wholeImage << band(0, 0, cv::Size(320, 240)) << band(0, 240, cv::Size(320, 240)) << true;
}

void MotionDetectTest::pairOfImages()
{
    QFETCH(AVMVDetectInfo, info);
    QFETCH(cv::Mat, first);
    QFETCH(cv::Mat, second);
    QFETCH(bool, motion);
    ErrorCapture errors;
    auto detector = makeDetector(info, 1);
    QVERIFY(!detectOn(detector.get(), first));
    QCOMPARE(detectOn(detector.get(), second), motion);
    QCOMPARE(errors.text(), QString());
}

void MotionDetectTest::firstDetectionOnlyPrimes()
{
    for (int mode : {1, 2})
    {
        auto detector = makeDetector(withArea(0), mode);
        QVERIFY(!VexoVideoMotionDetect::detect(detector.get())); // nothing added yet
        QVERIFY(!detectOn(detector.get(), band(0, 240, cv::Size(320, 240))));
    }
}

void MotionDetectTest::sameImageAgainIsNoMotion()
{
    auto detector = makeDetector(withArea(0), 1);
    const cv::Mat a = square(100, 100);
    const cv::Mat b = square(150, 100);
    QVERIFY(!detectOn(detector.get(), a));
    QVERIFY(detectOn(detector.get(), b));
    QVERIFY(!VexoVideoMotionDetect::detect(detector.get())); // the held image again
    QVERIFY(!detectOn(detector.get(), b));
    QVERIFY(detectOn(detector.get(), a));
}

// Mode 2: the slow pipeline runs only after the fast one saw motion, so the
// first motion primes it; a later change is confirmed by both.
void MotionDetectTest::slowPipelineConfirmsInModeTwo()
{
    auto fastOnly = makeDetector(withArea(1), 1);
    auto both = makeDetector(withArea(1), 2);
    const QList<cv::Mat> frames{square(40, 100), square(100, 100), square(100, 100), square(180, 100)};
    QList<bool> fast, slow;
    for (const cv::Mat& frame : frames)
    {
        fast << detectOn(fastOnly.get(), frame);
        slow << detectOn(both.get(), frame);
    }
    QCOMPARE(fast, (QList<bool>{false, true, false, true}));
    QCOMPARE(slow, (QList<bool>{false, false, false, true}));
}

// Mode 2: while the fast pipeline sees no motion the slow one does not run,
// so its previous image stays that of its last run. A region brightens in
// steps too small for the fast pipeline, then jumps back: the fast pipeline
// sees the jump, the slow one compares with the image before the steps and
// sees nothing.
void MotionDetectTest::slowPipelineKeepsItsImageWhileFastSeesNothing()
{
    const auto frame = [](int regionLevel, bool square)
    {
        cv::Mat image(240, 320, CV_8UC3, cv::Scalar(90, 90, 90));
        image(cv::Rect(40, 60, 120, 120)).setTo(cv::Scalar::all(regionLevel));
        if (square)
            cv::rectangle(image, cv::Rect(220, 100, 60, 60), cv::Scalar::all(255), cv::FILLED);
        return image;
    };
    QList<cv::Mat> frames{frame(90, true), frame(90, false)};
    for (int level = 95; level <= 115; level += 5)
        frames << frame(level, false);
    frames << frame(90, false);

    auto fastOnly = makeDetector(withArea(1), 1);
    auto both = makeDetector(withArea(1), 2);
    QList<bool> fast, slow;
    for (const cv::Mat& image : frames)
    {
        fast << detectOn(fastOnly.get(), image);
        slow << detectOn(both.get(), image);
    }
    QCOMPARE(fast, (QList<bool>{false, true, false, false, false, false, false, true}));
    QCOMPARE(slow, (QList<bool>{false, false, false, false, false, false, false, false}));
}

void MotionDetectTest::sizeChangeIsAbsorbed()
{
    ErrorCapture errors;
    auto detector = makeDetector(withArea(1), 1);
    QVERIFY(!detectOn(detector.get(), square(100, 100)));
    cv::Mat larger;
    cv::resize(square(100, 100), larger, cv::Size(640, 480), 0, 0, cv::INTER_NEAREST);
    detectOn(detector.get(), larger); // compared with the old image resized
    QVERIFY(!detectOn(detector.get(), larger));
    cv::Mat moved;
    cv::resize(square(180, 100), moved, cv::Size(640, 480), 0, 0, cv::INTER_NEAREST);
    QVERIFY(detectOn(detector.get(), moved));
    QCOMPARE(errors.text(), QString());
}

void MotionDetectTest::failuresAnswerNoMotion()
{
    {
        ErrorCapture errors;
        auto detector = makeDetector(withArea(0), 1);
        QVERIFY(VexoVideoMotionDetect::addFrame(detector.get(), cv::Mat()));
        QCOMPARE(errors.text(), QString("adding empty image!"));
        QVERIFY(!VexoVideoMotionDetect::detect(detector.get()));
        QVERIFY(errors.text().contains("cropping failed with "));
        QVERIFY(errors.text().contains("fast detect failed with "));
    }
    {
        // An empty image after good ones: the crop fails, the previous scaled
        // image is compared with itself.
        ErrorCapture errors;
        auto detector = makeDetector(withArea(0), 1);
        QVERIFY(!detectOn(detector.get(), square(100, 100)));
        QVERIFY(!detectOn(detector.get(), cv::Mat()));
        QVERIFY(errors.text().contains("cropping failed with "));
        QVERIFY(!errors.text().contains("fast detect failed"));
        QVERIFY(detectOn(detector.get(), square(160, 100)));
    }
    {
        // Crops that together take every row.
        ErrorCapture errors;
        AVMVDetectInfo info = withArea(0);
        info.cropTopPercent = 60;
        info.cropBottomPercent = 40;
        auto detector = makeDetector(info, 1);
        QVERIFY(!detectOn(detector.get(), square(100, 100)));
        QVERIFY(!detectOn(detector.get(), square(160, 100)));
        QVERIFY(errors.text().startsWith("cropping failed with "));
    }
    {
        // An even blur kernel is an OpenCV error inside the fast pipeline.
        ErrorCapture errors;
        AVMVDetectInfo info = withArea(0);
        info.blurKernelSize = 4;
        auto detector = makeDetector(info, 1);
        QVERIFY(!detectOn(detector.get(), square(100, 100)));
        QVERIFY(errors.text().startsWith("fast detect failed with "));
    }
}

void MotionDetectTest::nullHandle()
{
    QVERIFY(!VexoVideoMotionDetect::setMode(nullptr, 1));
    QVERIFY(!VexoVideoMotionDetect::addFrame(nullptr, square(0, 0)));
    QVERIFY(!VexoVideoMotionDetect::detect(nullptr));
    VexoVideoMotionDetect::destroy(nullptr);
    auto detector = makeDetector(AVMVDetectInfo(), 7);
    QVERIFY(VexoVideoMotionDetect::setMode(detector.get(), -3));
}

QTEST_GUILESS_MAIN(MotionDetectTest)
#include "tst_motionDetect.moc"
