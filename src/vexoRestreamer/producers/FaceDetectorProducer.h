#pragma once
// Face detection stage of a camera pipeline: finds faces in the cut-outs of
// persons that object detection hands on; for each face, in the detector's
// order, it reports a JPEG snapshot of the face and then passes the face
// image (a view into the person cut-out) on to face recognition. Created
// switched off; its detector is made at the first start. Lives in its own
// thread, where its detector is used; owned by the pipeline
// (ContextProducer).
#include "analytics/FaceFinder.h"
#include "vexoCore/DTO.h"
#include "vexoRestreamer/producers/AnalyticsProducerBase.h"

#include <memory>
#include <vector>

namespace VexoStreamer
{
class FaceDetectorProducer : public AnalyticsProducerBase
{
    Q_OBJECT
public:
    explicit FaceDetectorProducer(const QString& ctxProducerKey);
    ~FaceDetectorProducer() override;

    // The face regions of a photo (views into its pixels), in the detector's
    // order; empty when it holds no face. Uses a detector of its own, so any
    // thread may call it. Throws when the image is not 8-bit three-channel.
    std::vector<cv::Mat> detectFaces(const cv::Mat& image);

signals:
    // {"ctxProducerKey", "base64": the face as JPEG in Base64}
    void faceDetectedSignal(SpDto params);
    void faceDetectedSignal(VexoCore::TimedSharedPointer<const cv::Mat> image);

public slots:
    void personDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image);

private:
    QString readModel() override;

    std::unique_ptr<FaceFinder> m_finder;
};
} // namespace VexoStreamer
