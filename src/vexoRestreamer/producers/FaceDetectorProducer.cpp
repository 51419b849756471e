#include "vexoRestreamer/producers/FaceDetectorProducer.h"

namespace VexoStreamer
{
FaceDetectorProducer::FaceDetectorProducer(const QString& ctxProducerKey)
    : AnalyticsProducerBase(ctxProducerKey, QStringLiteral("faceDetector"))
{
}

FaceDetectorProducer::~FaceDetectorProducer()
{
    quitAndWait();
}

void FaceDetectorProducer::personDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image)
{
    if (!acceptImage(image))
        return;
}
} // namespace VexoStreamer
