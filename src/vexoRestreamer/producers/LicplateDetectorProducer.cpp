#include "vexoRestreamer/producers/LicplateDetectorProducer.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

namespace VexoStreamer
{
LicplateDetectorProducer::LicplateDetectorProducer(const QString& ctxProducerKey)
    : AnalyticsProducerBase(ctxProducerKey, QStringLiteral("licplateDetector"), ImageAgeRule::Reject)
{
}

LicplateDetectorProducer::~LicplateDetectorProducer()
{
    quitAndWait();
}

void LicplateDetectorProducer::carDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image)
{
    try
    {
        if (!admitImage(image))
            return;
    }
    VEXO_CATCH_ALL(logName())
}
} // namespace VexoStreamer
