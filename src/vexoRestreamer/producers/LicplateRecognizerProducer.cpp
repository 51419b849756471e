/*
 * Reads the text of plate images and emits one report for each image that yields a text. The
 * constructor checks for the files and readModel loads them; both get their failure reasons from
 * cascadeMissing and graphMissing, which also write the shared warning. A set common to all
 * instances remembers which warnings were given. PlateModels holds the cascade and graph that
 * recognizePlate works with.
 */
#include "vexoRestreamer/producers/LicplateRecognizerProducer.h"

#include "analytics/ModelStore.h"
#include "analytics/licplate/PlateCandidateSearch.h"
#include "analytics/licplate/PlateTextReading.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QSet>
#include <mutex>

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
    // Only the first missing file is named; if the cascade is absent, the graph is not checked.
    if (!modelFileReadable(plateModelFolder() + "/" + PlateCascadeFileName))
        disable(cascadeMissing());
    else if (!modelFileReadable(plateModelFolder() + "/graph.pb"))
        disable(graphMissing());
    initPlateMarkup();
}

void LicplateRecognizerProducer::logMissingOnce(const QString& line)
{
    // Every pipeline makes this stage, whether or not a camera reads plates:
    // a missing file is told once per process and model folder.
    static std::mutex toldMutex;
    static QSet<QString> told;
    // The absolute path makes differently written relative paths to one folder count as the same,
    // as long as they have no symbolic links or redundant parts.
    const QString folder = QDir(plateModelFolder()).absolutePath();
    {
        // Lookup and insert share one lock, so two stages made at the same time cannot both log
        // the line. The lock is released before the log is written.
        const std::lock_guard<std::mutex> lock(toldMutex);
        if (told.contains(line + folder))
            return;
        told.insert(line + folder);
    }
    VexoCore::Log::warn(
        "main",
        QString("LicplateRecognizerProducer: %1 (in '%2'): plate reading stays off").arg(line, folder));
}

QString LicplateRecognizerProducer::cascadeMissing()
{
    // The warning is limited to once, but the reason is returned on each call, so every stage has
    // its own.
    logMissingOnce(QString("Haar cascade file %1 not found").arg(PlateCascadeFileName));
    return QString("Haar cascade file %1 not found. LicplateRecognizerProducer: Haar cascade file not found!")
        .arg(PlateCascadeFileName);
}

QString LicplateRecognizerProducer::graphMissing()
{
    logMissingOnce(QStringLiteral("Graph file graph.pb not imported"));
    return "Graph file graph.pb not imported. LicplateRecognizerProducer: Graph file not imported!";
}

QString LicplateRecognizerProducer::readModel()
{
    const std::string folder = plateModelFolder().toStdString();
    // A file that passed the constructor's check can still fail to load, and then gives the same
    // reason as a missing one.
    if (!loadPlateCascade(m_models->cascade, folder))
        return cascadeMissing();
    // The process's one graph for the file (ModelStore).
    m_models->graph = ModelStore::instance().plateGraph(folder);
    // An empty graph is how a failed read shows here; the stage must not start with it.
    if (m_models->graph.empty())
        return graphMissing();
    return QString();
}

// Defined where PlateModels is complete, as unique_ptr needs to delete it. The thread ends first,
// since the slot uses the models.
LicplateRecognizerProducer::~LicplateRecognizerProducer()
{
    quitAndWait();
}

void LicplateRecognizerProducer::licplateDetectedSlot(VexoCore::TimedSharedPointer<const cv::Mat> image)
{
    try
    {
        // The order matters: the image is dereferenced only once it has been admitted.
        if (!admitImage(image) || image->empty())
            return;
        std::string text;
        cv::Rect rect;
        // No recognized plate means no report, rather than one with an empty text.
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
