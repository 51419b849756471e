/*
 * Finds faces in each admitted image and emits every face twice, first as a base64 JPEG snapshot
 * in a DTO, then as an image. readModel() creates the finder that personDetectedSlot()
 * dereferences unchecked, so it has to run first.
 */
#include "vexoRestreamer/producers/FaceDetectorProducer.h"

#include "analytics/Base64.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

namespace VexoStreamer
{
FaceDetectorProducer::FaceDetectorProducer(const QString& ctxProducerKey)
    : AnalyticsProducerBase(ctxProducerKey, QStringLiteral("faceDetector"), ImageAgeRule::Reject)
{
}

QString FaceDetectorProducer::readModel()
{
    m_finder = std::make_unique<FaceFinder>();
    return QString();
}

FaceDetectorProducer::~FaceDetectorProducer()
{
    // m_finder is destroyed right after this body, so the thread must be done with it by then.
    quitAndWait();
}

std::vector<cv::Mat> FaceDetectorProducer::detectFaces(const cv::Mat& image)
{
    // A local finder keeps this call independent of m_finder and readModel().
    FaceFinder finder;
    std::vector<cv::Mat> faces;
    for (const cv::Rect& rect : finder.find(image))
        faces.push_back(image(rect));
    return faces;
}

void FaceDetectorProducer::personDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image)
{
    try
    {
        if (!admitImage(image))
            return;
        const cv::Mat& crop = *image;
        for (const cv::Rect& rect : m_finder->find(crop))
        {
            const cv::Mat face = crop(rect);
            const std::string snapshot = jpegSnapshotBase64(face);
            emit faceDetectedSignal(VexoCore::DTO::makeShared(VexoCore::DTO{
                {"ctxProducerKey", m_ctxProducerKey}, {"base64", QString::fromStdString(snapshot)}}));
            // Copying a cv::Mat copies only its header: the face still shares the crop's pixels,
            // so receivers must not write to them.
            emit faceDetectedSignal(
                VexoCore::TimedSharedPointer<const cv::Mat>(std::make_shared<const cv::Mat>(face)));
        }
    }
    VEXO_CATCH_ALL(logName())
}
} // namespace VexoStreamer
