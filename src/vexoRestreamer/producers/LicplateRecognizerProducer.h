#pragma once
// Licence-plate recognition stage of a camera pipeline: reads the text of the
// plates that plate detection finds. Needs the plate cascade and the
// recognition graph; without them it stays off (logged once) and the
// pipeline runs on. Created switched off. Lives in its own thread; owned by
// the pipeline (ContextProducer).
#include "vexoCore/DTO.h"
#include "vexoRestreamer/producers/AnalyticsProducerBase.h"

namespace VexoStreamer
{
class LicplateRecognizerProducer : public AnalyticsProducerBase
{
    Q_OBJECT
public:
    static QString cascadePath();
    static QString graphPath();

    explicit LicplateRecognizerProducer(const QString& ctxProducerKey);
    ~LicplateRecognizerProducer() override;

signals:
    // {"objects": [{"objectName": "licplate", "text", "percent": 1}], "ctxProducerKey"}
    void licplateRecognizedSignal(SpDto params);

public slots:
    void licplateDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image);
};
} // namespace VexoStreamer
