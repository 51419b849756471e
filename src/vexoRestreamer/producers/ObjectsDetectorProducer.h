#pragma once
// Object detection stage of a camera pipeline: runs the pipeline's
// object-detection network on the images of the frame-to-image conversion,
// reports the objects of the reported classes and hands cut-outs of persons
// and cars (views into the camera image) on to face and plate detection.
// Created switched off; the network of its model files is taken from the
// process's ModelStore at the first start, unless one was handed in with
// setNnet; stays off when the network is empty. Lives in its own thread,
// where the network runs; owned by the pipeline (ContextProducer).
#include "analytics/SpNnet.h"
#include "analytics/VexoOpenCvUtils.h"
#include "vexoCore/DTO.h"
#include "vexoRestreamer/producers/AnalyticsProducerBase.h"

Q_DECLARE_METATYPE(SpNnet)

namespace VexoStreamer
{
class ObjectsDetectorProducer : public AnalyticsProducerBase
{
    Q_OBJECT
public:
    // The two Caffe files of the network.
    static QString prototxtPath();
    static QString caffemodelPath();

    explicit ObjectsDetectorProducer(const QString& ctxProducerKey);
    ~ObjectsDetectorProducer() override;

    SpNnet nnet() const;

signals:
    void objectDetectedSignal(SpDto params);
    void personDetectedSignal(VexoCore::TimedSharedPointer<const cv::Mat> image);
    void carDetectedSignal(VexoCore::TimedSharedPointer<const cv::Mat> image);

public slots:
    // A network to use instead of the one of the model files; any thread.
    void setNnet(SpNnet nnet);
    void onCvMatReady(VexoCore::TimedSharedPointer<const cv::Mat> cvMat);

private:
    QString readModel() override;

    mutable std::mutex m_netMutex;
    SpNnet m_nnet;
    VexoOpenCvUtils m_utils;
};
} // namespace VexoStreamer
