#include "vexoRestreamer/producers/LicplateRecognizerProducer.h"

#include "analytics/ModelStore.h"
#include "analytics/licplate/PlateCandidateSearch.h"
#include "analytics/licplate/PlateTextReading.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QDebug>
#include <QJsonArray>
#include <cstdio>

namespace VexoStreamer
{
QString LicplateRecognizerProducer::plateModelFolder()
{
    return modelFolder() + "/tensorflow";
}

LicplateRecognizerProducer::LicplateRecognizerProducer(const QString& ctxProducerKey)
    : AnalyticsProducerBase(ctxProducerKey, QStringLiteral("licplateRecognizer"), ImageAgeRule::NoLimit),
      m_models(std::make_unique<PlateModels>())
{
    if (!modelFileReadable(plateModelFolder() + "/" + PlateCascadeFileName))
        disable(cascadeMissing());
    else if (!modelFileReadable(plateModelFolder() + "/graph.pb"))
        disable(graphMissing());
    initPlateMarkup();
}

QString LicplateRecognizerProducer::cascadeMissing()
{
    std::printf("Haar cascade file %s not found\n", PlateCascadeFileName);
    std::fflush(stdout);
    return QString("Haar cascade file %1 not found. LicplateRecognizerProducer: Haar cascade file not found!")
        .arg(PlateCascadeFileName);
}

QString LicplateRecognizerProducer::graphMissing()
{
    std::printf("Graph file %s not imported\n", "graph.pb");
    std::fflush(stdout);
    return "Graph file graph.pb not imported. LicplateRecognizerProducer: Graph file not imported!";
}

QString LicplateRecognizerProducer::readModel()
{
    const std::string folder = plateModelFolder().toStdString();
    if (!loadPlateCascade(m_models->cascade, folder))
        return cascadeMissing();
    // The process's one graph for the file (ModelStore).
    m_models->graph = ModelStore::instance().plateGraph(folder);
    if (m_models->graph.empty())
        return graphMissing();
    return QString();
}

LicplateRecognizerProducer::~LicplateRecognizerProducer()
{
    quitAndWait();
}

void LicplateRecognizerProducer::licplateDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image)
{
    try
    {
        if (!admitImage(image) || image->empty())
            return;
        std::string text;
        cv::Rect rect;
        if (!recognizePlate(*m_models, *image, text, rect))
            return;
        qDebug() << "LICPLATE IS: <" << text.c_str() << ">";
        const QJsonObject plate{
            {"objectName", "licplate"}, {"text", QString::fromStdString(text)}, {"percent", 1}};
        const VexoCore::DTO params({{"objects", QJsonArray{plate}}, {"ctxProducerKey", m_ctxProducerKey}});
        emit licplateRecognizedSignal(VexoCore::DTO::makeShared(params));
    }
    VEXO_CATCH_ALL(logName())
}
} // namespace VexoStreamer
