#pragma once
// Turns a camera's decoded video frames into BGR OpenCV images for the
// analytics, blackening everything outside the detection area. Converts only
// as many frames as the analytics stages take (see setImageDemand), straight
// into pooled image buffers that no receiver holds any more. Lives in its
// own thread; owned by the pipeline. The area is changed by emitting
// setDetectionArea from any thread.
#include "vexoRestreamer/PipelineTypes.h"
#include "vexoRestreamer/producers/ProducerBase.h"

#include <QPointF>
#include <QVector>
#include <climits>
#include <functional>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <vector>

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

    // Images per second the analytics stages take now: 0 when none looks (no
    // frame is converted), below 0 for every frame. Called in the stage's
    // thread for each frame; set before the thread starts. Unset: every frame.
    using ImageDemand = std::function<double()>;
    void setImageDemand(ImageDemand demand) { m_demand = std::move(demand); }

    // The area in use (read in the stage's own thread).
    const QVector<QPointF>& detectionArea() const { return m_detectionArea; }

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

    // Whether the frame is due under the current demand.
    bool due(const fpp::Frame& frame);
    // A pooled image of the size that no receiver holds, or a new one.
    std::shared_ptr<cv::Mat> imageBuffer(int rows, int cols);
    // The area's mask for the size, kept until the area or size changes.
    void maskOutside(cv::Mat& image);

    ImageDemand m_demand;
    std::int64_t m_nextDueUs = INT64_MIN;
    std::vector<std::shared_ptr<cv::Mat>> m_pool;
    cv::Mat m_outsideMask;
    QVector<QPointF> m_maskArea;
};
} // namespace VexoStreamer
