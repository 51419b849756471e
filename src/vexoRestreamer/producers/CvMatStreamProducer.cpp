/*
 * Turns decoded video frames into BGR images and emits them at full size, scaled, or both.
 * onReaderStartedSlot sets up the converters; after that each frame passes the sampling in due()
 * and an age check before convert() writes it into a pooled buffer and blacks out what lies
 * outside the detection area. Each Output has its own converter, buffer pool and cached mask, so
 * the two sizes do not disturb each other. Receivers share the emitted image with the pool, and a
 * buffer is written again only once they have let go of it.
 */
#include "vexoRestreamer/producers/CvMatStreamProducer.h"

#include "fpp/Frame.h"
#include "fpp/FrameConverter.h"
#include "fpp/VideoParameters.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <stdexcept>

extern "C"
{
#include <libavutil/mathematics.h>
}

namespace VexoStreamer
{
namespace
{
constexpr int PixelFormatBgr24 = 3; // AV_PIX_FMT_BGR24
}

CvMatStreamProducer::CvMatStreamProducer(const QString& ctxProducerKey)
    : ProducerBase(ctxProducerKey, QString())
{
    // Once receivers hold this many full-size images, imageBuffer() returns null instead of
    // allocating more.
    m_full.heldLimit = FullImagesHeld;
    connect(this, &CvMatStreamProducer::setDetectionArea, this, &CvMatStreamProducer::onSetDetectionArea);
}

CvMatStreamProducer::~CvMatStreamProducer()
{
    // Done here and not left to a base destructor, which runs only after the members used by the
    // slots are destroyed.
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
        // The first video entry is enough: only its presence is checked, and its size is not used.
        for (const auto& candidate : *output_params.data())
            if (candidate && candidate->type() == fpp::MediaType::Video)
            {
                entry = candidate;
                break;
            }
        if (!entry)
            VEXO_THROW(QString("Failed to get output video params. key='%1'").arg(m_ctxProducerKey));
        // The scalers themselves are built from the first frame (and again
        // when a frame's size or format changes).
        m_full.converter = std::make_shared<fpp::FrameConverter>(0, 0, PixelFormatBgr24);
        m_scaled.converter = std::make_shared<fpp::FrameConverter>(
            fpp::FrameConverter::scaledBy(m_scaleFactor, PixelFormatBgr24));
    }
    VEXO_CATCH_ALL(logName())
}

void CvMatStreamProducer::onVideoFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame> frame)
{
    try
    {
        if (!m_full.converter)
        {
            VexoCore::Log::error(logName(), "_video_rescaler_context is null");
            return;
        }
        // due() moves the schedule on when it accepts a frame, so it must be asked just once per
        // frame.
        if (!frame || !due(*frame))
            return;
        const std::int64_t age = payloadAgeTicks(frame);
        if (age > AgeLimitTicks)
        {
            // Stale: dropped, said once per frame, without unwinding.
            VexoCore::Log::exception(logName(), VEXO_LOCATION,
                                     std::runtime_error(payloadTooOldText(age, AgeLimitTicks).toStdString()));
            // due() has already counted this frame as the sample; clearing the schedule lets the
            // next frame be taken at once instead of a period later.
            m_nextDueUs = INT64_MIN;
            return;
        }
        // The defaults differ: without a callback full-size images are made, scaled ones are not.
        const bool full = !m_fullWanted || m_fullWanted();
        const bool scaled = m_scaledWanted && m_scaledWanted();
        bool shapeChanged = false;
        if (full)
        {
            const std::shared_ptr<cv::Mat> image = convert(m_full, *frame, shapeChanged);
            if (image)
            {
                // skipped counts the frames refused in a row. Five refusals give one warning at
                // the first, then "after 5 not made" with the next image.
                if (m_full.skipped > 0)
                    VexoCore::Log::info(
                        logName(),
                        QString("Full-size images flow again after %1 not made").arg(m_full.skipped));
                m_full.skipped = 0;
                emit cvMatReadySignal(
                    VexoCore::TimedSharedPointer<const cv::Mat>(std::shared_ptr<const cv::Mat>(image)));
            }
            else if (m_full.skipped++ == 0)
                VexoCore::Log::warn(logName(), QString("Full-size images are not made: the stages still hold "
                                                       "%1 of them")
                                                   .arg(FullImagesHeld));
        }
        if (scaled)
            emit scaledCvMatReadySignal(VexoCore::TimedSharedPointer<const cv::Mat>(
                std::shared_ptr<const cv::Mat>(convert(m_scaled, *frame, shapeChanged))));
        // Both conversions set the same flag, so a change noticed by both outputs is logged once.
        if (shapeChanged)
            VexoCore::Log::info(logName(), QString("Video changed mid-stream to %1x%2, pixel format %3")
                                               .arg(frame->raw()->width)
                                               .arg(frame->raw()->height)
                                               .arg(frame->raw()->format));
    }
    VEXO_CATCH_ALL(logName())
}

void CvMatStreamProducer::setScaledImages(double factor, ImagesWanted wanted)
{
    m_scaleFactor = factor;
    m_scaledWanted = std::move(wanted);
    // Before the reader has started there is no converter to replace; the stored factor is then
    // used by onReaderStartedSlot.
    if (m_scaled.converter)
        m_scaled.converter =
            std::make_shared<fpp::FrameConverter>(fpp::FrameConverter::scaledBy(factor, PixelFormatBgr24));
}

std::shared_ptr<cv::Mat> CvMatStreamProducer::convert(Output& out, const fpp::Frame& frame,
                                                      bool& shapeChanged)
{
    // The size is asked for each frame, so a change of resolution mid-stream gets a buffer that
    // fits.
    const int cols = out.converter->targetWidth(frame);
    const int rows = out.converter->targetHeight(frame);
    std::shared_ptr<cv::Mat> image = imageBuffer(out, rows, cols);
    if (!image)
        return image;
    // BGR24 is packed, so only the first plane is filled. Its line size is the matrix's row step
    // in bytes: 1920 for 640 columns of three bytes.
    std::uint8_t* const data[4] = {image->data, nullptr, nullptr, nullptr};
    const int linesize[4] = {static_cast<int>(image->step[0]), 0, 0, 0};
    out.converter->convertInto(frame, data, linesize);
    if (out.converter->takeShapeChange())
        shapeChanged = true;
    maskOutside(out, *image);
    return image;
}

bool CvMatStreamProducer::due(const fpp::Frame& frame)
{
    // The demand is in images per second: 0 takes no frame, a negative value or no callback takes
    // every frame.
    const double rate = m_demand ? m_demand() : -1.0;
    if (rate == 0.0)
        return false;
    if (rate < 0.0)
        return true;
    const std::int64_t period = static_cast<std::int64_t>(1000000.0 / rate);
    // The frame's own time is preferred, so frames delivered in a burst are still sampled by their
    // spacing and not by their arrival.
    const std::int64_t nowUs =
        frame.pts() != AV_NOPTS_VALUE && frame.timeBase().num > 0
            ? av_rescale_q(frame.pts(), frame.timeBase(), AV_TIME_BASE_Q)
            : std::chrono::duration_cast<std::chrono::microseconds>(now().time_since_epoch()).count();
    // Samples follow the frames' own clock; a jump (restart, gap) starts over.
    if (m_nextDueUs != INT64_MIN && nowUs < m_nextDueUs && m_nextDueUs - nowUs <= period)
        return false;
    // Counting on from the due time keeps small delays from adding up. At 4 images a second the
    // period is 250000 us: a frame at 1030000 for a due time of 1000000 sets 1250000, not 1280000.
    // One at 1300000 is a whole period late or more, so it starts over at 1550000.
    m_nextDueUs = (m_nextDueUs != INT64_MIN && nowUs >= m_nextDueUs && nowUs - m_nextDueUs < period)
                      ? m_nextDueUs + period
                      : nowUs + period;
    return true;
}

std::shared_ptr<cv::Mat> CvMatStreamProducer::imageBuffer(Output& out, int rows, int cols)
{
    // A buffer whose only holder is the pool is free: no receiver can reach
    // it any more (a cut-out of it holds its data), and only this thread
    // hands it out.
    constexpr std::size_t PoolSize = 4;
    const auto isFree = [](const std::shared_ptr<cv::Mat>& buffer)
    { return buffer.use_count() == 1 && (!buffer->u || buffer->u->refcount == 1); };
    std::shared_ptr<cv::Mat> chosen;
    for (auto& buffer : out.pool)
        if (isFree(buffer) && buffer->rows == rows && buffer->cols == cols)
        {
            chosen = buffer;
            break;
        }
    if (!chosen)
    {
        // Counts held buffers of any size; a heldLimit of 0 means no limit.
        if (out.heldLimit > 0 &&
            std::size_t(std::count_if(out.pool.begin(), out.pool.end(),
                                      [&](const auto& buffer) { return !isFree(buffer); })) >= out.heldLimit)
            return nullptr;
        chosen = std::make_shared<cv::Mat>(rows, cols, CV_8UC3);
        // A free buffer found here has the wrong size, or it would have been chosen, so its slot
        // is reused. With no free slot and a full pool the new image stays outside the pool and is
        // freed by its last holder.
        const auto slot = std::find_if(out.pool.begin(), out.pool.end(), isFree);
        if (slot != out.pool.end())
            *slot = chosen;
        else if (out.pool.size() < PoolSize)
            out.pool.push_back(chosen);
    }
    // One idle buffer is enough for the next image: the others (left from a
    // moment when the stages held more) go back to the system.
    std::vector<std::shared_ptr<cv::Mat>> kept;
    bool idleKept = false;
    for (auto& buffer : out.pool)
    {
        const bool idle = buffer != chosen && isFree(buffer);
        if (idle && idleKept)
            continue;
        idleKept = idleKept || idle;
        // Buffers still held stay listed, both for later reuse and because heldLimit counts them
        // here.
        kept.push_back(std::move(buffer));
    }
    out.pool = std::move(kept);
    return chosen;
}

void CvMatStreamProducer::maskOutside(Output& out, cv::Mat& image)
{
    if (m_detectionArea.isEmpty())
        return;
    // The exception leaves convert() before the image is emitted, so an area of the wrong size
    // stops images instead of letting them out unmasked.
    if (m_detectionArea.size() != 4)
        throw std::runtime_error("Bad _detection_area size! Must be 4");
    // The mask is drawn again only when the area or the image size changes; other frames pay for
    // the setTo alone.
    if (out.maskArea != m_detectionArea || out.outsideMask.size() != image.size())
    {
        cv::Mat inside = cv::Mat::zeros(image.size(), CV_8UC1);
        std::vector<cv::Point> polygon;
        // Points are fractions of the image: (0.5, 0.25) on 640x480 becomes pixel (320, 120).
        for (const QPointF& point : m_detectionArea)
            polygon.emplace_back(static_cast<int>(image.cols * point.x()),
                                 static_cast<int>(image.rows * point.y()));
        const std::vector<std::vector<cv::Point>> contours{polygon};
        cv::fillPoly(inside, contours, cv::Scalar(255), cv::LINE_8, 0);
        // setTo writes where its mask is not zero, so the mask must be set outside the polygon.
        cv::bitwise_not(inside, out.outsideMask);
        out.maskArea = m_detectionArea;
    }
    image.setTo(cv::Scalar::all(0), out.outsideMask);
}

// Masks a caller's image without any cached state. The mask has the image's own type and is
// combined bit by bit: 255 inside the polygon keeps a byte as it is, 0 outside clears it. An empty
// area leaves the image untouched.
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
    // The cached masks need no reset: maskOutside() compares the area with the one each mask was
    // drawn for and redraws at the next image.
    m_detectionArea = points;
}
} // namespace VexoStreamer
