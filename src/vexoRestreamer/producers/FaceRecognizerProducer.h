#pragma once
// Face recognition stage of a camera pipeline: computes the descriptor of
// each face that face detection finds and compares it with the list of known
// persons; reports the name of the closest person under the match distance.
// Takes the landmark model (checked only: faces are matched unaligned) and
// the face descriptor network of the dlib model folder from the process's
// ModelStore (read once, shared by every pipeline) at its first start;
// without them it stays off (logged once) and the pipeline runs on. Created
// switched off. Lives in its own thread, which alone changes the person
// list; owned by the pipeline (ContextProducer).
#include "analytics/Person.h"
#include "vexoCore/DTO.h"
#include "vexoRestreamer/producers/AnalyticsProducerBase.h"

#include <QVector>
#include <memory>

namespace VexoStreamer
{
class FaceDescriptorNet;
class LandmarkModel;

class FaceRecognizerProducer : public AnalyticsProducerBase
{
    Q_OBJECT
public:
    // The folder of the two face recognition models.
    static QString dlibModelFolder() { return modelFolder() + "/" + "dlib"; }
    static QString shapePredictorPath();
    static QString recognitionNetworkPath();

    explicit FaceRecognizerProducer(const QString& ctxProducerKey);
    ~FaceRecognizerProducer() override;

    int personCount() const;
    QVector<Person> persons() const;

    // The 64-value descriptor of a face image, as the stage computes it for
    // a live face; may be called from any thread (the network runs one call
    // at a time), also while the stage is off: then the network is taken
    // from the ModelStore for this call. Throws std::runtime_error when a
    // model file is missing or the network cannot be read, and when the
    // image is not 8-bit three-channel.
    QVector<float> computeFaceFeatures(const cv::Mat& face);

signals:
    void appendPersonList(int id, QString name, QVector<float> features);
    void removeFromPersonList(int id);
    // {"objects": [{"objectName": "name", "text", "percent": 1}], "ctxProducerKey"}
    void faceRecognizedSignal(SpDto params);

public slots:
    void onAppendPersonList(int id, QString name, QVector<float> features);
    void onRemoveFromPersonList(int id);
    void faceDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image);

private:
    QString readModel() override;

    std::shared_ptr<const LandmarkModel> m_landmarkModel;
    // Set once, in the stage's thread; read by computeFaceFeatures in any.
    std::mutex m_netMutex;
    std::shared_ptr<FaceDescriptorNet> m_net;
    mutable std::mutex m_personsMutex;
    QVector<Person> m_persons;
};
} // namespace VexoStreamer
