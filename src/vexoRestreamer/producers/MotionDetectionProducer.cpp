#include "vexoRestreamer/producers/MotionDetectionProducer.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

namespace VexoStreamer
{
MotionDetectionProducer::MotionDetectionProducer(const QString& ctxProducerKey)
    : AnalyticsProducerBase(ctxProducerKey, QStringLiteral("motionDetector"), ImageAgeRule::Reject)
{
    connect(this, &MotionDetectionProducer::setSensivity, this, &MotionDetectionProducer::onSetSensivity);
}

MotionDetectionProducer::~MotionDetectionProducer()
{
    quitAndWait();
}

void MotionDetectionProducer::onCvMatReadySlot(VexoCore::TimedSharedPointer<const cv::Mat> cvMat)
{
    try
    {
        if (admitImage(cvMat))
            m_lastImage = cvMat;
    }
    VEXO_CATCH_ALL(logName())
}

void MotionDetectionProducer::onSetSensivity(int sensivity)
{
    m_sensivity = sensivity;
}
} // namespace VexoStreamer
