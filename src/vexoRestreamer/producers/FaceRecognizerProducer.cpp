#include "vexoRestreamer/producers/FaceRecognizerProducer.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QMetaType>

namespace VexoStreamer
{
QString FaceRecognizerProducer::shapePredictorPath()
{
    return modelFolder() + "/" + "shape_predictor_68_face_landmarks.dat";
}

QString FaceRecognizerProducer::recognitionNetworkPath()
{
    return modelFolder() + "/" + "dlib_face_recognition_resnet_model_v1.dat";
}

FaceRecognizerProducer::FaceRecognizerProducer(const QString& ctxProducerKey)
    : AnalyticsProducerBase(ctxProducerKey, QStringLiteral("faceRecognizers"), ImageAgeRule::Reject)
{
    qRegisterMetaType<QVector<float>>("QVector<float>");
    connect(this, &FaceRecognizerProducer::appendPersonList, this, &FaceRecognizerProducer::onAppendPerson);
    connect(this, &FaceRecognizerProducer::removeFromPersonList, this,
            &FaceRecognizerProducer::onRemovePerson);
    for (const QString& path : {shapePredictorPath(), recognitionNetworkPath()})
    {
        if (!modelFileReadable(path))
        {
            disable(QString("not found %1").arg(path));
            break;
        }
    }
}

FaceRecognizerProducer::~FaceRecognizerProducer()
{
    quitAndWait();
}

int FaceRecognizerProducer::personCount() const
{
    std::lock_guard<std::mutex> lock(m_personsMutex);
    return m_persons.size();
}

void FaceRecognizerProducer::faceDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image)
{
    try
    {
        if (!admitImage(image))
            return;
    }
    VEXO_CATCH_ALL(logName())
}

void FaceRecognizerProducer::onAppendPerson(int id, QString name, QVector<float> features)
{
    std::lock_guard<std::mutex> lock(m_personsMutex);
    m_persons.insert(id, qMakePair(name, features));
}

void FaceRecognizerProducer::onRemovePerson(int id)
{
    std::lock_guard<std::mutex> lock(m_personsMutex);
    m_persons.remove(id);
}
} // namespace VexoStreamer
