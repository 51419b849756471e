#pragma once
// Licence-plate recognition stage of a camera pipeline: reads the number of
// each plate image that plate detection passes on and reports it. Needs the
// plate cascade and the character network of its model folder, read at the
// first start; without them it stays off (logged once) and the pipeline runs
// on. Created switched off; every image is read however old. Lives in its
// own thread; owned by the pipeline (ContextProducer); its cascade is its
// own, its character network the process's one for the graph file
// (ModelStore).
#include "vexoCore/DTO.h"
#include "vexoRestreamer/producers/AnalyticsProducerBase.h"

#include <memory>

namespace VexoStreamer
{
class PlateModels;

class LicplateRecognizerProducer : public AnalyticsProducerBase
{
    Q_OBJECT
public:
    // The folder of the cascade and of "graph.pb".
    static QString plateModelFolder();

    explicit LicplateRecognizerProducer(const QString& ctxProducerKey);
    ~LicplateRecognizerProducer() override;

signals:
    // {"objects": [{"objectName": "licplate", "text", "percent": 1}], "ctxProducerKey"}
    void licplateRecognizedSignal(SpDto params);

public slots:
    void licplateDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image);

private:
    QString readModel() override;
    // Log the line of a missing cascade or graph (once); the reason to keep.
    static QString cascadeMissing();
    static QString graphMissing();
    // Logs the line (a warning) the first time the process meets it for
    // the model folder.
    static void logMissingOnce(const QString& line);

    std::unique_ptr<PlateModels> m_models;
};
} // namespace VexoStreamer
