#pragma once
// Face recognition stage of a camera pipeline: compares the faces that face
// detection finds with the list of known persons and reports the names it
// recognises. Needs two model files; without them it stays off (logged once)
// and the pipeline runs on. Created switched off. Lives in its own thread;
// owned by the pipeline (ContextProducer).
#include "vexoCore/DTO.h"
#include "vexoRestreamer/producers/AnalyticsProducerBase.h"

#include <QMap>
#include <QPair>
#include <QVector>

namespace VexoStreamer
{
class FaceRecognizerProducer : public AnalyticsProducerBase
{
    Q_OBJECT
public:
    static QString shapePredictorPath();
    static QString recognitionNetworkPath();

    explicit FaceRecognizerProducer(const QString& ctxProducerKey);
    ~FaceRecognizerProducer() override;

    int personCount() const;

signals:
    // {"objects": [{"objectName": "name", "text", "percent": 1}], "ctxProducerKey"}
    void faceRecognizedSignal(SpDto params);
    void appendPersonList(int id, QString name, QVector<float> features);
    void removeFromPersonList(int id);

public slots:
    void faceDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image);

private:
    void onAppendPerson(int id, QString name, QVector<float> features);
    void onRemovePerson(int id);

    mutable std::mutex m_personsMutex;
    QMap<int, QPair<QString, QVector<float>>> m_persons;
};
} // namespace VexoStreamer
