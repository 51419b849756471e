#include "vexoRestreamer/producers/LicplateDetectorProducer.h"

namespace VexoStreamer
{
LicplateDetectorProducer::LicplateDetectorProducer(const QString& ctxProducerKey)
    : AnalyticsProducerBase(ctxProducerKey, QStringLiteral("licplateDetector"))
{
}

LicplateDetectorProducer::~LicplateDetectorProducer()
{
    quitAndWait();
}

void LicplateDetectorProducer::carDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image)
{
    if (!acceptImage(image))
        return;
}
} // namespace VexoStreamer
