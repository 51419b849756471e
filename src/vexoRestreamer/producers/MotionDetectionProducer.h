#pragma once
// Motion detection stage of a camera pipeline: keeps the newest image of the
// frame-to-image conversion (in the pipeline one already scaled by
// ImageScale, the size the detector works at) and, every 500 ms, hands it to
// its motion detector; emits motionDetectedSignal for each check that finds motion. The
// root of the analytics chain: the other analytics run only together with
// it. Created switched off; startSignal begins with no image and a fresh
// detector. Lives in its own thread (its timer too); owned by the pipeline
// (ContextProducer).
#include "analytics/AVMVDetectInfo.h"
#include "vexoRestreamer/producers/AnalyticsProducerBase.h"

#include <memory>

class QTimer;
class VexoVideoMotionDetect;

namespace VexoStreamer
{
class MotionDetectionProducer : public AnalyticsProducerBase
{
    Q_OBJECT
public:
    static constexpr int DetectionIntervalMs = 500;
    // The detector's scale of the camera's picture.
    static constexpr float ImageScale = 0.33f;

    explicit MotionDetectionProducer(const QString& ctxProducerKey);
    ~MotionDetectionProducer() override;

    // The detector's motion threshold, in percent of the scaled image.
    // Producer's thread.
    int motionAreaPercent() const { return m_info->motionAreaPercent; }
    // The interval of the detection timer; set before the thread starts
    // (tests drive onDetectionTimeout themselves with a long one).
    void setDetectionIntervalMs(int ms) { m_detectionIntervalMs = ms; }

    // One detection on the newest image (the timer's slot). Producer's
    // thread.
    void onDetectionTimeout();

signals:
    void motionDetectedSignal();
    void setSensivity(int senivity);

public slots:
    // An image at the camera picture's own size.
    void onCvMatReadySlot(VexoCore::TimedSharedPointer<const cv::Mat> cvMat);
    // An image already scaled by ImageScale.
    void onScaledCvMatReadySlot(VexoCore::TimedSharedPointer<const cv::Mat> cvMat);
    void onSetSensivity(int sensitivity);
    void onStartSlot() override;
    void onStopSlot() override;

protected:
    void run() override;

private:
    void renewDetector();
    // Keeps the image as the newest unless it is refused.
    void hold(const Image& image, bool scaled);

    std::shared_ptr<AVMVDetectInfo> m_info;
    std::shared_ptr<VexoVideoMotionDetect> m_detector;
    QTimer* m_detectionTimer = nullptr;
    int m_detectionIntervalMs = DetectionIntervalMs;
    Image m_newestImage;
    bool m_newestScaled = false;
};
} // namespace VexoStreamer
