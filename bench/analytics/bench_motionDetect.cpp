// CPU cost of motion detection per camera at two detections a second, on
// 720p and 1080p images, beside the same OpenCV calls made bare, in the same
// program run: first the detector as the motion stage runs it (mode 1, the
// stage's parameters) in alternating rounds with the bare calls; then whole
// motion stages (their threads, 500 ms timers and 25 images/s each) for a
// window of real time, beside the bare calls for the same detections. Prints
// tables; not a test.
#include "BenchMeasure.h"
#include "analytics/VexoVideoMotionDetect.h"
#include "vexoRestreamer/PipelineTypes.h"
#include "vexoRestreamer/producers/MotionDetectionProducer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace
{
// Both parts of the benchmark draw on scene(), which builds one list of frames per image size, so
// each side works on identical pixels. In the first part detectorRound and bareRound walk that
// list in turn, each adding its CPU time and counts to its own Totals, and main turns these into
// milliseconds per detection and CPU seconds per camera-minute. In the second,
// stagesPerCameraMinute feeds live stages from a timer on the calling thread, then bareRound
// repeats the expected number of detections. CPU time is read for the whole process, so the two
// sides run one after the other, not at once.
constexpr double DetectionsPerSecond = 2.0;

// The motion stage's parameters.
AVMVDetectInfo stageInfo()
{
    // Fields not set here keep the defaults of AVMVDetectInfo. BareDetection reads the same
    // struct, so a changed default reaches both sides.
    AVMVDetectInfo info;
    info.motionAreaPercent = 1;
    return info;
}

// A textured scene (seeded) with a square crossing it: frameCount frames.
std::vector<cv::Mat> scene(cv::Size size, int frameCount)
{
    cv::Mat coarse(size.height / 16, size.width / 16, CV_8UC3);
    // The fixed seed gives the same background in every run, which keeps results comparable.
    cv::RNG rng(20261212);
    rng.fill(coarse, cv::RNG::UNIFORM, 40, 200);
    cv::Mat background;
    cv::resize(coarse, background, size, 0, 0, cv::INTER_LINEAR);
    std::vector<cv::Mat> frames;
    const int side = size.height / 5;
    for (int i = 0; i < frameCount; ++i)
    {
        // Copying a cv::Mat shares its pixels, so without clone the squares would pile up in the
        // one background.
        cv::Mat frame = background.clone();
        // Multiplying before dividing spreads the rounding. At 1280x720 with 25 frames the side is
        // 144, so x goes 0, 47, 94 and ends at 1136, flush with the right edge. The max avoids
        // dividing by zero for a single frame.
        const int x = (size.width - side) * i / std::max(1, frameCount - 1);
        cv::rectangle(frame, cv::Rect(x, (size.height - side) / 2, side, side), cv::Scalar(250, 250, 250),
                      cv::FILLED);
        frames.push_back(frame);
    }
    return frames;
}

// The detector's fast pipeline written out with the bare OpenCV calls.
class BareDetection
{
public:
    bool detect(const cv::Mat& image)
    {
        const AVMVDetectInfo info = stageInfo();
        image.copyTo(m_held);
        const float rows = static_cast<float>(m_held.rows);
        const float top = rows / 100 * info.cropTopPercent;
        const float height = rows - top - rows / 100 * info.cropBottomPercent;
        // The crop is a view into m_held, not a copy. Both casts round down, which keeps the
        // rectangle inside the image; the two crop percentages must total less than 100. The zero
        // size makes resize work from fx and fy.
        cv::resize(m_held(cv::Rect(0, static_cast<int>(top), m_held.cols, static_cast<int>(height))),
                   m_scaled, cv::Size(0, 0), info.fx, info.fy, cv::INTER_LINEAR);
        cv::Mat gray, blurred, difference, mask, dilated;
        cv::cvtColor(m_scaled, gray, cv::COLOR_BGR2GRAY);
        cv::GaussianBlur(gray, blurred, cv::Size(info.blurKernelSize, info.blurKernelSize), 0, 0);
        if (m_previous.empty())
        {
            // This shares the pixels of blurred instead of copying them. It works because blurred
            // is a fresh local on each call; as a member, the next blur could overwrite the
            // previous image and the difference would be zero.
            m_previous = blurred;
            return false;
        }
        cv::absdiff(m_previous, blurred, difference);
        m_previous = blurred;
        cv::threshold(difference, mask, info.thresholdValue, info.thresholdMax, cv::THRESH_BINARY);
        // An empty kernel means a 3x3 square, so each iteration grows the changed areas by one
        // pixel and joins near neighbours.
        cv::dilate(mask, dilated, cv::Mat(), cv::Point(-1, -1), info.dilateIterations, cv::BORDER_CONSTANT,
                   cv::morphologyDefaultBorderValue());
        std::vector<std::vector<cv::Point>> contours;
        std::vector<cv::Vec4i> hierarchy;
        cv::findContours(dilated, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
        float area = 0;
        std::vector<cv::Point> polygon;
        for (const auto& contour : contours)
        {
            cv::approxPolyDP(contour, polygon, 3.0, true);
            const cv::Rect bounds = cv::boundingRect(polygon);
            // Bounding boxes are summed, not contour pixels. RETR_TREE also returns nested
            // contours, so overlapping boxes count more than once and the total can exceed the
            // image.
            area += static_cast<float>(bounds.width * bounds.height);
        }
        // With motionAreaPercent at 1, a scaled image of 320x180 (57600 pixels) needs boxes of
        // about 576 pixels, such as one of 24x24. The empty check keeps a limit of 0 from
        // reporting motion on a still image.
        return !contours.empty() &&
               area / static_cast<float>(m_scaled.total()) * 100 >= info.motionAreaPercent;
    }

private:
    cv::Mat m_held;
    cv::Mat m_scaled;
    cv::Mat m_previous;
};

struct Totals
{
    double cpuSeconds = 0;
    long detections = 0;
    long motions = 0;
};

// The clock is read outside the loop, so its own cost is spread over count detections. Handing
// over the frame is timed too, matching the copy inside BareDetection::detect.
void detectorRound(VexoVideoMotionDetect* detector, const std::vector<cv::Mat>& frames, int count,
                   Totals& totals)
{
    const double start = PipelineBench::cpuSeconds(RUSAGE_SELF);
    for (int i = 0; i < count; ++i)
    {
        VexoVideoMotionDetect::addFrame(detector, frames[i % frames.size()]);
        totals.motions += VexoVideoMotionDetect::detect(detector) ? 1 : 0;
    }
    totals.cpuSeconds += PipelineBench::cpuSeconds(RUSAGE_SELF) - start;
    totals.detections += count;
}

void bareRound(BareDetection& bare, const std::vector<cv::Mat>& frames, int count, Totals& totals)
{
    const double start = PipelineBench::cpuSeconds(RUSAGE_SELF);
    for (int i = 0; i < count; ++i)
        totals.motions += bare.detect(frames[i % frames.size()]) ? 1 : 0;
    totals.cpuSeconds += PipelineBench::cpuSeconds(RUSAGE_SELF) - start;
    totals.detections += count;
}
} // namespace

// Cameras' motion stages fed 25 images/s from this thread for windowSeconds;
// CPU seconds of the whole process per camera-minute and detections made.
std::pair<double, long> stagesPerCameraMinute(const std::vector<cv::Mat>& frames, int cameras,
                                              int windowSeconds)
{
    using VexoStreamer::MotionDetectionProducer;
    std::vector<std::unique_ptr<MotionDetectionProducer>> stages;
    // Atomic because the direct connection below runs the lambda on whichever thread emits the
    // signal, and several stages may do so at once.
    std::atomic<long> detections{0};
    QObject feeder;
    for (int i = 0; i < cameras; ++i)
    {
        auto stage = std::make_unique<MotionDetectionProducer>(QString("{camera-%1}").arg(i));
        QObject::connect(
            stage.get(), &MotionDetectionProducer::motionDetectedSignal, &feeder,
            [&detections]() { ++detections; }, Qt::DirectConnection);
        stage->start();
        emit stage->startSignal();
        stages.push_back(std::move(stage));
    }
    std::vector<VexoCore::TimedSharedPointer<const cv::Mat>> images;
    for (const cv::Mat& frame : frames)
        images.emplace_back(std::make_shared<const cv::Mat>(frame));
    QCoreApplication::processEvents();
    // Gives the stage threads time to start up before the CPU clock is first read.
    QThread::msleep(200);

    int next = 0;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    QObject::connect(
        &pace, &QTimer::timeout, &feeder,
        [&]()
        {
            // A new pointer per image, as the image conversion makes.
            const VexoCore::TimedSharedPointer<const cv::Mat> image(images[next++ % images.size()].ptr());
            for (auto& stage : stages)
                QMetaObject::invokeMethod(stage.get(), "onCvMatReadySlot", Qt::QueuedConnection,
                                          Q_ARG(VexoCore::TimedSharedPointer<const cv::Mat>, image));
        });
    const double start = PipelineBench::cpuSeconds(RUSAGE_SELF);
    // 40 ms between images makes 25 a second, and every stage gets each image.
    pace.start(40);
    QEventLoop window;
    QTimer::singleShot(windowSeconds * 1000, &window, &QEventLoop::quit);
    // This loop also delivers the pace timer's ticks, so a plain sleep here would feed nothing.
    window.exec();
    pace.stop();
    const double cpu = PipelineBench::cpuSeconds(RUSAGE_SELF) - start;
    const long made = detections.load();
    // Locals are destroyed in reverse order, so the stages would otherwise outlive the counter
    // their signals increment. Clearing after the CPU reading also keeps teardown out of the
    // figure.
    stages.clear();
    // For example, 8 CPU seconds over 4 cameras in a 10 s window give 8 / 4 * 60 / 10 = 12 per
    // camera-minute.
    return {cpu / cameras * 60.0 / windowSeconds, made};
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Must come before the stages are fed: Qt can queue a call only if it knows the argument's
    // type.
    VexoStreamer::registerPipelineMetaTypes();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    const int windowSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const int cameras = 4;
    const int perRound = 100;
    std::printf(
        "Motion detection at %.0f detections/s per camera, mode 1, %d rounds of %d detections each side\n",
        DetectionsPerSecond, rounds, perRound);
    std::printf("%-8s %14s %14s %18s %18s %8s %10s\n", "image", "detector ms", "bare ms",
                "detector s/cam-min", "bare s/cam-min", "ratio", "motions");
    const std::vector<std::pair<const char*, cv::Size>> sizes{{"720p", cv::Size(1280, 720)},
                                                              {"1080p", cv::Size(1920, 1080)}};
    for (const auto& [name, size] : sizes)
    {
        const std::vector<cv::Mat> frames = scene(size, 25);
        std::unique_ptr<VexoVideoMotionDetect, void (*)(VexoVideoMotionDetect*)> detector(
            VexoVideoMotionDetect::create(stageInfo()), &VexoVideoMotionDetect::destroy);
        VexoVideoMotionDetect::setMode(detector.get(), 1);
        // New for each size, since absdiff needs the previous image to match the current one in
        // size.
        BareDetection bare;
        Totals detectorTotals, bareTotals;
        // Warm-up, then alternate so both sides see the same machine state.
        detectorRound(detector.get(), frames, 10, detectorTotals);
        bareRound(bare, frames, 10, bareTotals);
        // Only the figures are reset. Both detectors keep their previous image, so the first timed
        // detection already does the full comparison.
        detectorTotals = Totals();
        bareTotals = Totals();
        for (int round = 0; round < rounds; ++round)
        {
            detectorRound(detector.get(), frames, perRound, detectorTotals);
            bareRound(bare, frames, perRound, bareTotals);
        }
        const double detectorMs = 1000.0 * detectorTotals.cpuSeconds / detectorTotals.detections;
        const double bareMs = 1000.0 * bareTotals.cpuSeconds / bareTotals.detections;
        // Two detections a second make 120 a minute, so the factor is 0.12: 5 ms per detection
        // becomes 0.6 CPU seconds per camera-minute.
        const double perMinute = 60.0 * DetectionsPerSecond / 1000.0;
        std::printf("%-8s %14.3f %14.3f %18.3f %18.3f %8.2f %5ld/%-5ld\n", name, detectorMs, bareMs,
                    detectorMs * perMinute, bareMs * perMinute, detectorMs / bareMs, detectorTotals.motions,
                    bareTotals.motions);
    }

    std::printf("\nWhole motion stages: %d cameras, 25 images/s each, %d s window; bare calls for the same "
                "detection count\n",
                cameras, windowSeconds);
    std::printf("%-8s %18s %18s %8s %12s\n", "image", "stage s/cam-min", "bare s/cam-min", "ratio",
                "detections");
    for (const auto& [name, size] : sizes)
    {
        const std::vector<cv::Mat> frames = scene(size, 25);
        const auto [stagePerMinute, made] = stagesPerCameraMinute(frames, cameras, windowSeconds);
        // The same number of detections per camera, made bare.
        const long perCamera = std::max(1L, std::lround(DetectionsPerSecond * windowSeconds));
        BareDetection bare;
        Totals bareTotals;
        bareRound(bare, frames, static_cast<int>(perCamera * cameras), bareTotals);
        const double barePerMinute = bareTotals.cpuSeconds / cameras * 60.0 / windowSeconds;
        std::printf("%-8s %18.3f %18.3f %8.2f %12ld\n", name, stagePerMinute, barePerMinute,
                    stagePerMinute / barePerMinute, made);
    }
    return 0;
}
