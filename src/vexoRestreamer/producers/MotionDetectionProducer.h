#pragma once
// Motion detection stage of a camera pipeline: looks at the newest image of
// the frame-to-image conversion and emits motionDetectedSignal for each check
// that finds motion. Created switched off. Lives in its own thread; owned by
// the pipeline (ContextProducer).
#include "vexoRestreamer/producers/AnalyticsProducerBase.h"

namespace VexoStreamer
{
class MotionDetectionProducer : public AnalyticsProducerBase
{
    Q_OBJECT
public:
    static constexpr int DefaultSensivity = 50;

    explicit MotionDetectionProducer(const QString& ctxProducerKey);
    ~MotionDetectionProducer() override;

    int sensivity() const { return m_sensivity.load(); }

signals:
    void motionDetectedSignal();
    void setSensivity(int sensivity);

public slots:
    void onCvMatReadySlot(VexoCore::TimedSharedPointer<const cv::Mat> cvMat);

private:
    void onSetSensivity(int sensivity);

    std::atomic<int> m_sensivity{DefaultSensivity};
    VexoCore::TimedSharedPointer<const cv::Mat> m_lastImage;
};
} // namespace VexoStreamer
