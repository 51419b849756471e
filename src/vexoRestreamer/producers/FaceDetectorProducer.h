#pragma once
// Face detection stage of a camera pipeline: finds faces in the crops of
// persons that object detection hands on; reports each face as a snapshot
// and passes the face image on to face recognition. Created switched off.
// Lives in its own thread; owned by the pipeline (ContextProducer).
#include "vexoCore/DTO.h"
#include "vexoRestreamer/producers/AnalyticsProducerBase.h"

namespace VexoStreamer
{
class FaceDetectorProducer : public AnalyticsProducerBase
{
    Q_OBJECT
public:
    explicit FaceDetectorProducer(const QString& ctxProducerKey);
    ~FaceDetectorProducer() override;

signals:
    // {"ctxProducerKey", "base64": the face as JPEG in Base64}
    void faceDetectedSignal(SpDto params);
    void faceDetectedSignal(VexoCore::TimedSharedPointer<const cv::Mat> image);

public slots:
    void personDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image);
};
} // namespace VexoStreamer
