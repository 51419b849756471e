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
    const std::string folder = plateModelFolder().toStdString();
    if (!loadPlateCascade(m_models->cascade, folder))
    {
        std::printf("Haar cascade file %s not found\n", PlateCascadeFileName);
        std::fflush(stdout);
        disable(
            QString(
                "Haar cascade file %1 not found. LicplateRecognizerProducer: Haar cascade file not found!")
                .arg(PlateCascadeFileName));
    }
    else if ((m_models->graph = ModelStore::instance().plateGraph(folder)).empty())
    {
        std::printf("Graph file %s not imported\n", "graph.pb");
        std::fflush(stdout);
        disable("Graph file graph.pb not imported. LicplateRecognizerProducer: Graph file not imported!");
    }
    initPlateMarkup();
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
