#include "vexoRestreamer/producers/CvMatStreamProducer.h"

#include "fpp/Frame.h"
#include "fpp/FrameConverter.h"
#include "fpp/VideoParameters.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace VexoStreamer
{
namespace
{
constexpr int PixelFormatBgr24 = 3; // AV_PIX_FMT_BGR24
}

CvMatStreamProducer::CvMatStreamProducer(const QString& ctxProducerKey)
    : ProducerBase(ctxProducerKey, QString())
{
    connect(this, &CvMatStreamProducer::setDetectionArea, this, &CvMatStreamProducer::onSetDetectionArea);
}

CvMatStreamProducer::~CvMatStreamProducer()
{
    quitAndWait();
}

void CvMatStreamProducer::run()
{
    try
    {
        ProducerBase::run();
        emit initFinished();
        exec();
    }
    VEXO_CATCH_ALL(logName())
}

void CvMatStreamProducer::onReaderStartedSlot(
    VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params)
{
    // A failed set-up keeps the previous converter, so images go on flowing.
    try
    {
        std::shared_ptr<fpp::Parameters> entry;
        for (const auto& candidate : *output_params.data())
            if (candidate && candidate->type() == fpp::MediaType::Video)
            {
                entry = candidate;
                break;
            }
        if (!entry)
            VEXO_THROW(QString("Failed to get output video params. key='%1'").arg(m_ctxProducerKey));
        // The scaler itself is built from the first frame (and again when a
        // frame's size or format changes).
        m_videoRescalerContext = std::make_shared<fpp::FrameConverter>(0, 0, PixelFormatBgr24);
    }
    VEXO_CATCH_ALL(logName())
}

void CvMatStreamProducer::onVideoFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame> frame)
{
    try
    {
        if (!m_videoRescalerContext)
        {
            VexoCore::Log::error(logName(), "_video_rescaler_context is null");
            return;
        }
        if (!frame)
            return;
        const std::int64_t age = payloadAgeTicks(frame);
        if (age > AgeLimitTicks)
            throw std::runtime_error(
                QString("Pointer has been originated at '%1' ms. Limit 1s.").arg(age / 10000).toStdString());
        fpp::Frame bgr = m_videoRescalerContext->convert(*frame);
        if (m_videoRescalerContext->takeShapeChange())
            VexoCore::Log::info(logName(), QString("Video changed mid-stream to %1x%2, pixel format %3")
                                               .arg(frame->raw()->width)
                                               .arg(frame->raw()->height)
                                               .arg(frame->raw()->format));
        const AVFrame* raw = bgr.raw();
        cv::Mat image =
            cv::Mat(raw->height, raw->width, CV_8UC3, raw->data[0], static_cast<size_t>(raw->linesize[0]))
                .clone();
        applyDetectionArea(image, m_detectionArea);
        emit cvMatReadySignal(
            VexoCore::TimedSharedPointer<const cv::Mat>(std::make_shared<const cv::Mat>(std::move(image))));
    }
    VEXO_CATCH_ALL(logName())
}

void CvMatStreamProducer::applyDetectionArea(cv::Mat& image, const QVector<QPointF>& area)
{
    if (area.isEmpty())
        return;
    if (area.size() != 4)
        throw std::runtime_error("Bad _detection_area size! Must be 4");
    std::vector<cv::Point> polygon;
    for (const QPointF& point : area)
        polygon.emplace_back(static_cast<int>(image.cols * point.x()),
                             static_cast<int>(image.rows * point.y()));
    cv::Mat mask = cv::Mat::zeros(image.size(), image.type());
    const std::vector<std::vector<cv::Point>> contours{polygon};
    cv::fillPoly(mask, contours, cv::Scalar(255, 255, 255), cv::LINE_8, 0);
    cv::bitwise_and(image, mask, image);
}

void CvMatStreamProducer::onSetDetectionArea(QVector<QPointF> points)
{
    m_detectionArea = points;
}
} // namespace VexoStreamer
