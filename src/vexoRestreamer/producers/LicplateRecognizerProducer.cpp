#include "vexoRestreamer/producers/LicplateRecognizerProducer.h"

namespace VexoStreamer
{
QString LicplateRecognizerProducer::cascadePath()
{
    return modelFolder() + "/" + "haarcascade_licplate.xml";
}

QString LicplateRecognizerProducer::graphPath()
{
    return modelFolder() + "/" + "licplate_recognizer.pb";
}

LicplateRecognizerProducer::LicplateRecognizerProducer(const QString& ctxProducerKey)
    : AnalyticsProducerBase(ctxProducerKey, QStringLiteral("licplateRecognizer"))
{
    if (!modelFileReadable(cascadePath()))
        disable(QString("Haar cascade file %1 not found").arg(cascadePath()));
    else if (!modelFileReadable(graphPath()))
        disable(QString("Graph file %1 not imported").arg(graphPath()));
}

LicplateRecognizerProducer::~LicplateRecognizerProducer()
{
    quitAndWait();
}

void LicplateRecognizerProducer::licplateDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image)
{
    if (!acceptImage(image))
        return;
}
} // namespace VexoStreamer
