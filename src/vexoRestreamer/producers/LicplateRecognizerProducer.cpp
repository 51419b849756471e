#include "vexoRestreamer/producers/LicplateRecognizerProducer.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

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
    : AnalyticsProducerBase(ctxProducerKey, QStringLiteral("licplateRecognizer"), ImageAgeRule::NoLimit)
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
    try
    {
        if (!admitImage(image))
            return;
    }
    VEXO_CATCH_ALL(logName())
}
} // namespace VexoStreamer
