#pragma once
// Turns a camera's decoded video frames into BGR OpenCV images for the
// analytics, blackening everything outside the detection area. Lives in its
// own thread; owned by the pipeline. The area is changed by emitting
// setDetectionArea from any thread.
#include "vexoRestreamer/PipelineTypes.h"
#include "vexoRestreamer/producers/ProducerBase.h"

#include <QPointF>
#include <QVector>
#include <opencv2/core/mat.hpp>

namespace fpp
{
class FrameConverter;
}

namespace VexoStreamer
{
class CvMatStreamProducer : public ProducerBase
{
    Q_OBJECT
public:
    static constexpr std::int64_t AgeLimitTicks = TicksPerSecond;

    explicit CvMatStreamProducer(const QString& ctxProducerKey);
    ~CvMatStreamProducer() override;

    // Masks the image outside a 4-point area given in fractions of its size.
    static void applyDetectionArea(cv::Mat& image, const QVector<QPointF>& area);

signals:
    void cvMatReadySignal(VexoCore::TimedSharedPointer<const cv::Mat> cvMat);
    void setDetectionArea(QVector<QPointF> points);

public slots:
    void
    onReaderStartedSlot(VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params);
    virtual void onVideoFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame> frame);
    void onSetDetectionArea(QVector<QPointF> points);

protected:
    void run() override;

private:
    // BGR images of each frame's own size; follows a size change mid-stream.
    std::shared_ptr<fpp::FrameConverter> m_videoRescalerContext;
    QVector<QPointF> m_detectionArea;
};
} // namespace VexoStreamer
