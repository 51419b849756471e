#include "vexoRestreamer/producers/ObjectsDetectorProducer.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

namespace VexoStreamer
{
ObjectsDetectorProducer::ObjectsDetectorProducer(const QString& ctxProducerKey)
    : AnalyticsProducerBase(ctxProducerKey, QString(), ImageAgeRule::Drop)
{
    disable(QStringLiteral("no object-detection network was given"), false);
}

ObjectsDetectorProducer::~ObjectsDetectorProducer()
{
    quitAndWait();
}

SpNnet ObjectsDetectorProducer::nnet() const
{
    std::lock_guard<std::mutex> lock(m_netMutex);
    return m_nnet;
}

void ObjectsDetectorProducer::setNnet(SpNnet nnet)
{
    {
        std::lock_guard<std::mutex> lock(m_netMutex);
        m_nnet = nnet;
    }
    if (nnet.isNull() || nnet.data()->empty())
        disable(QStringLiteral("the object-detection network is empty"));
    else
        enableModel();
}

void ObjectsDetectorProducer::onCvMatReady(VexoCore::TimedSharedPointer<const cv::Mat> cvMat)
{
    try
    {
        if (admitImage(cvMat))
            m_lastImage = cvMat;
    }
    VEXO_CATCH_ALL(logName())
}
} // namespace VexoStreamer
