#include "vexoRestreamer/producers/MotionDetectionProducer.h"

namespace VexoStreamer
{
MotionDetectionProducer::MotionDetectionProducer(const QString& ctxProducerKey)
    : AnalyticsProducerBase(ctxProducerKey, QStringLiteral("motionDetector"))
{
    connect(this, &MotionDetectionProducer::setSensivity, this, &MotionDetectionProducer::onSetSensivity);
}

MotionDetectionProducer::~MotionDetectionProducer()
{
    quitAndWait();
}

void MotionDetectionProducer::onCvMatReadySlot(VexoCore::TimedSharedPointer<const cv::Mat> cvMat)
{
    if (acceptImage(cvMat))
        m_lastImage = cvMat;
}

void MotionDetectionProducer::onSetSensivity(int sensivity)
{
    m_sensivity = sensivity;
}
} // namespace VexoStreamer
