/*
 * Turns face images into descriptors and names the known person each one matches. The constructor
 * checks that the model files are there, readModel fetches the models, and faceDetectedSlot then
 * runs each admitted image through the network and the matcher. The person list is changed through
 * signals the object connects to its own slots. Two mutexes guard the state that other threads may
 * read: one the network pointer, one the person list. Neither is held while the network computes.
 */
#include "vexoRestreamer/producers/FaceRecognizerProducer.h"

#include "analytics/FaceDescriptorNet.h"
#include "analytics/FaceMatcher.h"
#include "analytics/ModelStore.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QDebug>
#include <QJsonArray>
#include <QMetaType>
#include <algorithm>
#include <optional>

namespace VexoStreamer
{
QString FaceRecognizerProducer::shapePredictorPath()
{
    return dlibModelFolder() + "/" + "shape_predictor_68_face_landmarks.dat";
}

QString FaceRecognizerProducer::recognitionNetworkPath()
{
    return dlibModelFolder() + "/" + "dlib_face_recognition_resnet_model_v1.dat";
}

FaceRecognizerProducer::FaceRecognizerProducer(const QString& ctxProducerKey)
    : AnalyticsProducerBase(ctxProducerKey, QStringLiteral("faceRecognizers"), ImageAgeRule::Reject)
{
    // A queued connection can carry only registered argument types, and appendPersonList passes a
    // QVector<float>. Without this, an append sent from another thread would not arrive.
    qRegisterMetaType<QVector<float>>("QVector<float>");
    // Signal and slot belong to the same object, so that emitting from any thread runs the change
    // in the thread the object lives in.
    connect(this, &FaceRecognizerProducer::appendPersonList, this,
            &FaceRecognizerProducer::onAppendPersonList);
    connect(this, &FaceRecognizerProducer::removeFromPersonList, this,
            &FaceRecognizerProducer::onRemoveFromPersonList);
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
    // The thread has to end here, while the network and the person list still exist; the base
    // destructor runs after these members are gone.
    quitAndWait();
}

QString FaceRecognizerProducer::readModel()
{
    try
    {
        // One copy of each model per process, shared by every pipeline.
        auto landmarkModel = ModelStore::instance().landmarkModel(shapePredictorPath());
        // Both models are fetched into locals before the lock, so a slow read does not block
        // computeFaceFeatures, and a throw from either leaves both members unchanged.
        auto net = ModelStore::instance().faceDescriptorNet(recognitionNetworkPath());
        std::lock_guard<std::mutex> lock(m_netMutex);
        m_landmarkModel = std::move(landmarkModel);
        m_net = std::move(net);
    }
    catch (const std::exception& e)
    {
        return QString("the face models could not be read: %1")
            .arg(QString::fromLocal8Bit(e.what()).trimmed());
    }
    // An empty string means success; other text is the reason for the failure.
    return QString();
}

int FaceRecognizerProducer::personCount() const
{
    std::lock_guard<std::mutex> lock(m_personsMutex);
    return m_persons.size();
}

QVector<Person> FaceRecognizerProducer::persons() const
{
    // The caller gets its own snapshot. QVector shares its data until one side changes, so the
    // copy made under the lock is cheap.
    std::lock_guard<std::mutex> lock(m_personsMutex);
    return m_persons;
}

QVector<float> FaceRecognizerProducer::computeFaceFeatures(const cv::Mat& face)
{
    if (!isModelReady())
        VEXO_THROW(QStringLiteral("the face recognition network is not loaded"));
    // Only the pointer is copied under the lock. The copy keeps the network alive for the call,
    // and the computation runs without blocking readModel.
    std::shared_ptr<FaceDescriptorNet> net;
    {
        std::lock_guard<std::mutex> lock(m_netMutex);
        net = m_net;
    }
    if (!net)
    {
        // The stage has not been switched on: the network for this call
        // only (the process's one while another stage holds it).
        try
        {
            net = ModelStore::instance().faceDescriptorNet(recognitionNetworkPath());
        }
        catch (const std::exception& e)
        {
            VEXO_THROW(QString("the face recognition network could not be read: %1")
                           .arg(QString::fromLocal8Bit(e.what()).trimmed()));
        }
    }
    const std::vector<QVector<float>> descriptors = net->descriptors(face);
    // If the network returns several descriptors, just the first counts; with none the result is
    // an empty vector, which callers must check for.
    return descriptors.empty() ? QVector<float>() : descriptors.front();
}

void FaceRecognizerProducer::onAppendPersonList(int id, QString name, QVector<float> features)
{
    std::lock_guard<std::mutex> lock(m_personsMutex);
    // Ids are not checked for duplicates: appending id 3 twice keeps two entries.
    m_persons.append(Person{id, name, features});
}

void FaceRecognizerProducer::onRemoveFromPersonList(int id)
{
    std::lock_guard<std::mutex> lock(m_personsMutex);
    // Removes each entry with the id and keeps the order of the rest: ids 3, 5, 3 without 3 leave
    // 5. An unknown id changes nothing.
    m_persons.erase(std::remove_if(m_persons.begin(), m_persons.end(),
                                   [id](const Person& person) { return person.id == id; }),
                    m_persons.end());
}

void FaceRecognizerProducer::faceDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image)
{
    try
    {
        if (!admitImage(image))
            return;
        // One snapshot serves all descriptors of this image, so a change to the list takes effect
        // from the next image.
        const QVector<Person> known = persons();
        for (const QVector<float>& descriptor : m_net->descriptors(*image))
        {
            const std::optional<QString> name = FaceMatcher::match(known, descriptor);
            qDebug().noquote() << "Person list:" << known.size();
            qDebug().noquote() << "Person:" << name.value_or(QStringLiteral("UNKNOWN PERSON"));
            // An unknown face is only logged; the signal goes out for matched faces, once per
            // descriptor.
            if (!name)
                continue;
            const QJsonObject entry{{"objectName", "name"}, {"text", *name}, {"percent", 1}};
            emit faceRecognizedSignal(VexoCore::DTO::makeShared(
                VexoCore::DTO{{"objects", QJsonArray{entry}}, {"ctxProducerKey", m_ctxProducerKey}}));
        }
    }
    VEXO_CATCH_ALL(logName())
}
} // namespace VexoStreamer
