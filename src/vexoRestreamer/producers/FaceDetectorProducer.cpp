#include "vexoRestreamer/producers/FaceDetectorProducer.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

namespace VexoStreamer
{
FaceDetectorProducer::FaceDetectorProducer(const QString& ctxProducerKey)
    : AnalyticsProducerBase(ctxProducerKey, QStringLiteral("faceDetector"), ImageAgeRule::Reject)
{
}

FaceDetectorProducer::~FaceDetectorProducer()
{
    quitAndWait();
}

void FaceDetectorProducer::personDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image)
{
    try
    {
        if (!admitImage(image))
            return;
    }
    VEXO_CATCH_ALL(logName())
}
} // namespace VexoStreamer
