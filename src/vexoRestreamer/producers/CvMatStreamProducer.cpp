#include "vexoRestreamer/producers/CvMatStreamProducer.h"

#include "fpp/Frame.h"
#include "fpp/RescaleContext.h"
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
        auto in = std::make_shared<fpp::VideoParameters>();
        in->completeFrom(entry);
        auto out = std::make_shared<fpp::VideoParameters>();
        out->setPixelFormat(PixelFormatBgr24);
        out->setWidth(in->width());
        out->setHeight(in->height());
        m_videoRescalerContext = std::make_shared<fpp::RescaleContext>(fpp::IOParams{in, out});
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
        requireAgeWithin(frame, AgeLimitTicks);
        fpp::Frame bgr = m_videoRescalerContext->scale(fpp::Frame(*frame));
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
