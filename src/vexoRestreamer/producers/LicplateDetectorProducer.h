#pragma once
// Licence-plate detection stage of a camera pipeline: looks for plates with
// the plate cascade in the crops of cars that object detection hands on;
// reports each plate as a JPEG snapshot and passes the plate image on to
// plate recognition. Created switched off; the cascade is read at the first
// start; without it the stage stays off (logged once) and the pipeline runs
// on. Lives in its own thread; owned by the pipeline (ContextProducer); the
// cascade is its own.
#include "vexoCore/DTO.h"
#include "vexoRestreamer/producers/AnalyticsProducerBase.h"

#include <memory>

namespace cv
{
class CascadeClassifier;
}

namespace VexoStreamer
{
class LicplateDetectorProducer : public AnalyticsProducerBase
{
    Q_OBJECT
public:
    // Crops with fewer rows are not searched.
    static constexpr int MinCropRows = 130;
    // Every crop is resized to about this many pixels before the search.
    static constexpr double SearchPixels = 422500;
    static QString cascadePath();

    explicit LicplateDetectorProducer(const QString& ctxProducerKey);
    ~LicplateDetectorProducer() override;

signals:
    // {"ctxProducerKey", "base64": the plate as JPEG in Base64}; emitted
    // before the image of the same plate.
    void licplateDetectedSignal(SpDto params);
    // The plate region, sharing the pixels of the resized crop, stamped when
    // it was cut.
    void licplateDetectedSignal(VexoCore::TimedSharedPointer<const cv::Mat> image);

public slots:
    void carDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image);

private:
    QString readModel() override;
    void findPlates(const cv::Mat& car);

    std::unique_ptr<cv::CascadeClassifier> m_cascade;
};
} // namespace VexoStreamer
