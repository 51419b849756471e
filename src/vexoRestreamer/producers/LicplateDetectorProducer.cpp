/*
 * Searches car crops for plates after bringing them to a common pixel count, so the cascade meets
 * plates at a similar scale. carDetectedSlot admits an image and findPlates resizes, searches and
 * emits two signals per plate, snapshot first. The cascade comes from readModel and must be loaded
 * before a search.
 */
#include "vexoRestreamer/producers/LicplateDetectorProducer.h"

#include "analytics/Base64.h"
#include "analytics/licplate/PlateCandidateSearch.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QJsonObject>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <vector>

namespace VexoStreamer
{

QString LicplateDetectorProducer::cascadePath()
{
    return modelFolder() + "/OpenCvCascad" + "/" + PlateCascadeFileName;
}

LicplateDetectorProducer::LicplateDetectorProducer(const QString& ctxProducerKey)
    : AnalyticsProducerBase(ctxProducerKey, QStringLiteral("licplateDetector"), ImageAgeRule::Reject)
{
    if (!modelFileReadable(cascadePath()))
        disable("Failed to load " + cascadePath());
}

QString LicplateDetectorProducer::readModel()
{
    // Loaded into a local first, so that m_cascade is set only to a cascade that loaded; an OpenCV
    // exception counts as a failed load.
    auto cascade = std::make_unique<cv::CascadeClassifier>();
    bool loaded = false;
    try
    {
        loaded = cascade->load(cascadePath().toStdString());
    }
    catch (const cv::Exception&)
    {
        loaded = false;
    }
    if (!loaded)
        return "Failed to load " + cascadePath();
    m_cascade = std::move(cascade);
    return QString();
}

// Defined here because the header only declares cv::CascadeClassifier, and unique_ptr needs the
// full type to delete it. The thread must end before the cascade goes.
LicplateDetectorProducer::~LicplateDetectorProducer()
{
    quitAndWait();
}

void LicplateDetectorProducer::carDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image)
{
    try
    {
        if (!admitImage(image))
            return;
        findPlates(*image);
    }
    VEXO_CATCH_ALL(logName())
}

void LicplateDetectorProducer::findPlates(const cv::Mat& car)
{
    if (car.rows < MinCropRows || car.empty())
        return;
    // Every crop, larger or smaller, goes to about 650 x 650 pixels.
    const double s = std::sqrt(SearchPixels / (static_cast<double>(car.rows) * car.cols));
    // The aspect ratio stays, apart from rounding down: a crop of 300 x 200 gives s of about 2.65
    // and becomes 796 x 530.
    cv::Mat resized;
    cv::resize(car, resized, cv::Size(static_cast<int>(car.cols * s), static_cast<int>(car.rows * s)), 0, 0,
               cv::INTER_CUBIC);
    for (const cv::Rect& rect : findPlateRects(*m_cascade, resized))
    {
        if (rect.empty())
            continue;
        // A view without a copy; its reference count keeps the resized pixels alive for receivers
        // after this method returns.
        const cv::Mat region = resized(rect);
        const VexoCore::DTO params({{"ctxProducerKey", m_ctxProducerKey},
                                    {"base64", QString::fromStdString(jpegSnapshotBase64(region))}});
        emit licplateDetectedSignal(VexoCore::DTO::makeShared(params));
        emit licplateDetectedSignal(
            VexoCore::TimedSharedPointer<const cv::Mat>(std::make_shared<const cv::Mat>(region)));
    }
}
} // namespace VexoStreamer
