#pragma once
// Licence-plate detection stage of a camera pipeline: finds plates in the
// crops of cars that object detection hands on; reports each plate as a
// snapshot and passes the plate image on to plate recognition. Created
// switched off. Lives in its own thread; owned by the pipeline
// (ContextProducer).
#include "vexoCore/DTO.h"
#include "vexoRestreamer/producers/AnalyticsProducerBase.h"

namespace VexoStreamer
{
class LicplateDetectorProducer : public AnalyticsProducerBase
{
    Q_OBJECT
public:
    explicit LicplateDetectorProducer(const QString& ctxProducerKey);
    ~LicplateDetectorProducer() override;

signals:
    // {"ctxProducerKey", "base64": the plate as JPEG in Base64}
    void licplateDetectedSignal(SpDto params);
    void licplateDetectedSignal(VexoCore::TimedSharedPointer<const cv::Mat> image);

public slots:
    void carDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image);
};
} // namespace VexoStreamer
