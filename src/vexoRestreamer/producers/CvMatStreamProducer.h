#pragma once
// Turns a camera's decoded video frames into BGR OpenCV images for the
// analytics, blackening everything outside the detection area. Converts only
// as many frames as the analytics stages take (see setImageDemand), and only
// at the sizes they take them (see setFullImagesWanted, setScaledImages):
// each size straight from the decoded frame into pooled image buffers that
// no receiver holds any more. Full-size images are bounded: while
// FullImagesHeld of them (or cut-outs of them) are still held by the stages,
// a due frame gives no full-size image (the stage is behind, and its queued
// images age past its limit anyway). Lives in its own thread; owned by the
// pipeline. The area is changed by emitting setDetectionArea from any thread.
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
    // Full-size images the stages may hold at once (a 1080p one is 6 MiB).
    static constexpr std::size_t FullImagesHeld = 3;

    explicit CvMatStreamProducer(const QString& ctxProducerKey);
    ~CvMatStreamProducer() override;

    // Images per second the analytics stages take now: 0 when none looks (no
    // frame is converted), below 0 for every frame. Called in the stage's
    // thread for each frame; set before the thread starts. Unset: every frame.
    using ImageDemand = std::function<double()>;
    void setImageDemand(ImageDemand demand) { m_demand = std::move(demand); }
    // Whether a stage takes the images at the frames' own size now
    // (cvMatReadySignal). Called like the demand. Unset: always.
    using ImagesWanted = std::function<bool()>;
    void setFullImagesWanted(ImagesWanted wanted) { m_fullWanted = std::move(wanted); }
    // Images at the frames' size times factor (scaledCvMatReadySignal)
    // while wanted answers true. Unset: none.
    void setScaledImages(double factor, ImagesWanted wanted);

    // The area in use (read in the stage's own thread).
    const QVector<QPointF>& detectionArea() const { return m_detectionArea; }

    // Masks the image outside a 4-point area given in fractions of its size.
    static void applyDetectionArea(cv::Mat& image, const QVector<QPointF>& area);

signals:
    void cvMatReadySignal(VexoCore::TimedSharedPointer<const cv::Mat> cvMat);
    void scaledCvMatReadySignal(VexoCore::TimedSharedPointer<const cv::Mat> cvMat);
    void setDetectionArea(QVector<QPointF> points);

public slots:
    void
    onReaderStartedSlot(VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params);
    virtual void onVideoFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame> frame);
    void onSetDetectionArea(QVector<QPointF> points);

protected:
    void run() override;

private:
    // The images of one size: their converter (which follows a size change
    // mid-stream), pooled buffers and the detection area's mask.
    struct Output
    {
        std::shared_ptr<fpp::FrameConverter> converter;
        std::vector<std::shared_ptr<cv::Mat>> pool;
        // At most this many buffers held at once (0: no bound).
        std::size_t heldLimit = 0;
        // Images not made since the bound was last reached.
        std::int64_t skipped = 0;
        cv::Mat outsideMask;
        QVector<QPointF> maskArea;
    };

    QVector<QPointF> m_detectionArea;

    // Whether the frame is due under the current demand.
    bool due(const fpp::Frame& frame);
    // The frame converted into a pooled buffer of out's size, masked; true
    // when the converter met a new frame shape.
    std::shared_ptr<cv::Mat> convert(Output& out, const fpp::Frame& frame, bool& shapeChanged);
    // A pooled image of the size that no receiver holds (nor any part of it),
    // or a new one; null when out's bound of held buffers is reached.
    static std::shared_ptr<cv::Mat> imageBuffer(Output& out, int rows, int cols);
    // The area's mask for the size, kept until the area or size changes.
    void maskOutside(Output& out, cv::Mat& image);

    ImageDemand m_demand;
    ImagesWanted m_fullWanted;
    ImagesWanted m_scaledWanted;
    double m_scaleFactor = 1.0;
    std::int64_t m_nextDueUs = INT64_MIN;
    Output m_full;
    Output m_scaled;
};
} // namespace VexoStreamer
