#include "vexoServerController/controller/ImageController.h"

#include "vexoServerController/controller/PhotoHeader.h"
#include "vexoServerController/controller/RequestLimits.h"
#include "vexoServerController/controller/RequestWorkCaps.h"

#include "analytics/Base64.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/model/ImageModel.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/FaceDetectorProducer.h"
#include "vexoRestreamer/producers/FaceRecognizerProducer.h"

#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>

namespace ServerController
{
namespace
{
constexpr int RowMissing = 5;
constexpr int NoPipeline = 14000;

const QString PersonsSelect = QStringLiteral(
    "SELECT   images.id,   images.name,   images.features,   device.ctxProducerKey FROM images INNER JOIN "
    "device ON device.rstIdOwner = images.rstIdOwner WHERE images.id > 1 AND device.id > 1 ");

std::shared_ptr<VexoStreamer::ContextProducer> pipelineByKey(const QString& key)
{
    const VexoCore::SharedPointerEx<VexoStreamer::ContextProducerManager> manager =
        SpSingleton<VexoStreamer::ContextProducerManager>::handle();
    if (manager.isNull() || key.isEmpty())
        return nullptr;
    return manager->producerByKey(key.toStdString());
}
} // namespace

ImageController::ImageController(VexoCore::DBSimple* db)
    : ControllerBase(VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::ImageModel()),
                     db),
      ActionHandlerTrGetListControllerHelper(this), ActionHandlerTrCreateControllerHelper(this),
      ActionHandlerTrUpdateControllerHelper(this), ActionHandlerTrInfoControllerHelper(this),
      ActionHandlerTrRemoveControllerHelper(this)
{
    setControllerName("image");
}

void ImageController::handleTrGetList()
{
    setOwnerEndWhereCondition();
    ActionHandlerTrGetListControllerHelper::handleTrGetList();
}

void ImageController::handleTrCreate()
{
    ActionHandlerTrCreateControllerHelper::runGuarded(
        VEXO_LOCATION, ActionHandlerTrCreateControllerHelper::saFn, MULTICAST_SR_INSERTED,
        QList<QVariant>{sign()}, true,
        [this]
        {
            model()->setValue("features", uploadedFeatures(requestPipeline()));
            const auto pipelines = ownerPipelines(idOwner());
            insertRequestedRow();
            const int id = model()->idValue().toInt();
            const QString name = model()->value("name").toString();
            const QVector<float> features = featuresFromText(model()->value("features").toString());
            for (const auto& pipeline : pipelines)
                emit pipeline->faceRecognizerProducer()->appendPersonList(id, name, features);
        });
}

void ImageController::handleTrRemove()
{
    ActionHandlerTrRemoveControllerHelper::runGuarded(
        VEXO_LOCATION, ActionHandlerTrRemoveControllerHelper::saFn, MULTICAST_SR_NONE, QList<QVariant>(),
        true,
        [this]
        {
            if (!ActionHandlerTrRemoveControllerHelper::loadOwnedRow())
                throw RowMissing;
            const int id = model()->idValue().toInt();
            // The person leaves whatever pipelines of the owner run, whether or
            // not the camera named in the request runs one.
            const auto pipelines = ownerPipelines(idOwner());
            removeEntry(true);
            setResponseOk(VexoCore::DTO());
            for (const auto& pipeline : pipelines)
                emit pipeline->faceRecognizerProducer()->removeFromPersonList(id);
        });
}

std::shared_ptr<VexoStreamer::ContextProducer> ImageController::requestPipeline()
{
    const QJsonObject values = requestParamValue("values").toObject();
    QSqlQuery device = db()->execSelect(
        "SELECT ctxProducerKey FROM device WHERE id = :id AND id > 1 AND rstIdOwner = :owner",
        {{":id", values.value("device_id").toVariant().toLongLong()}, {":owner", idOwner()}});
    if (!device.next())
        throw RowMissing;
    const auto pipeline = pipelineByKey(device.value(0).toString());
    if (!pipeline)
        throw NoPipeline;
    return pipeline;
}

std::vector<std::shared_ptr<VexoStreamer::ContextProducer>>
ImageController::ownerPipelines(const QVariant& owner)
{
    QSqlQuery keys =
        db()->execSelect("SELECT DISTINCT ctxProducerKey FROM device WHERE rstIdOwner = :owner AND "
                         "id > 1 AND enabled AND ctxProducerKey IS NOT NULL",
                         {{":owner", owner}});
    std::vector<std::shared_ptr<VexoStreamer::ContextProducer>> pipelines;
    while (keys.next())
    {
        auto pipeline = pipelineByKey(keys.value(0).toString());
        if (pipeline && !pipeline->faceRecognizerProducer().isNull())
            pipelines.push_back(std::move(pipeline));
    }
    return pipelines;
}

QString ImageController::uploadedFeatures(const std::shared_ptr<VexoStreamer::ContextProducer>& pipeline)
{
    const QJsonObject values = requestParamValue("values").toObject();
    if (!values.contains("base64") || !values.contains("name"))
        throw NotAllowedCode;
    const std::string bytes = base64Decode(values.value("base64").toString().toStdString());
    // Decoding costs memory by the pixels the header declares, whatever
    // the file's size: both are bounded before anything is decoded.
    long long width = 0;
    long long height = 0;
    const long long side = RequestLimits::maxPhotoSide();
    if (qint64(bytes.size()) > RequestLimits::maxPhotoBytes() ||
        !PhotoHeader::dimensions(bytes, &width, &height) || width <= 0 || height <= 0 || width > side ||
        height > side)
    {
        requestLine(spdlog::level::warn, QString("%1. Photo refused: %2 bytes, %3x%4 pixels")
                                             .arg(VEXO_LOCATION)
                                             .arg(qulonglong(bytes.size()))
                                             .arg(width)
                                             .arg(height));
        throw NotAllowedCode;
    }
    // Decoding and the face search hold this thread and memory by the
    // photo's pixels: a few at once per user and for the server.
    const RequestWorkCaps::Slot slot = RequestWorkCaps::take(RequestWorkCaps::Kind::PhotoFaces, idOwner());
    if (!slot)
        throw NotAllowedCode;
    cv::Mat photo = cv::imdecode(std::vector<uchar>(bytes.begin(), bytes.end()), cv::IMREAD_UNCHANGED);
    const int longest = std::max(photo.cols, photo.rows);
    if (longest > DetectSide)
    {
        cv::Mat scaled;
        const double factor = double(DetectSide) / longest;
        cv::resize(photo, scaled, cv::Size(), factor, factor, cv::INTER_AREA);
        photo = scaled;
    }
    const auto detector = pipeline->faceDetectorProducer();
    const auto recognizer = pipeline->faceRecognizerProducer();
    for (const cv::Mat& face : detector->detectFaces(photo))
    {
        const QVector<float> features = recognizer->computeFaceFeatures(face);
        if (!features.isEmpty())
            return featuresText(features);
    }
    throw NotAllowedCode;
}

QString ImageController::featuresText(const QVector<float>& features)
{
    QString text;
    for (const float value : features)
        text += QString::asprintf("%f", double(value)) + ' ';
    text.chop(1);
    return text;
}

QVector<float> ImageController::featuresFromText(const QString& text)
{
    QVector<float> features;
    for (const QString& part : text.split(' '))
        features.append(part.toFloat());
    return features;
}

QVector<VexoStreamer::Person>
ImageController::persons(const QString& sql, const QMap<QString, QVariant>& params, QStringList* keys)
{
    // In the order the persons were made, as a running server appends them
    // (a face as close to two persons goes to the earlier one): without it
    // PostgreSQL returns rows in the order its plan and storage give.
    QSqlQuery rows(db()->sqlDb());
    rows.prepare(sql + " ORDER BY images.id");
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        rows.bindValue(it.key(), it.value());
    if (!rows.exec())
        throw std::runtime_error(QString("%1 %2").arg(sql, rows.lastError().text()).toStdString());
    QVector<VexoStreamer::Person> found;
    while (rows.next())
    {
        found.append(VexoStreamer::Person{rows.value(0).toInt(), rows.value(1).toString(),
                                          featuresFromText(rows.value(2).toString())});
        if (keys)
            keys->append(rows.value(3).toString());
    }
    return found;
}

void ImageController::getPersonList()
{
    QStringList keys;
    QVector<VexoStreamer::Person> found;
    try
    {
        found = persons(PersonsSelect + "  AND device.enabled ", {}, &keys);
    }
    catch (const std::runtime_error& e)
    {
        throw std::runtime_error(
            QString("Failed to execute sql query in ImageController::getPersonList(): %1")
                .arg(e.what())
                .toStdString());
    }
    for (int i = 0; i < found.size(); ++i)
    {
        const auto pipeline = pipelineByKey(keys[i]);
        if (!pipeline || pipeline->faceRecognizerProducer().isNull())
            continue;
        const auto recognizer = pipeline->faceRecognizerProducer();
        // The list is the recognizer's thread's: it takes the persons in
        // once that thread runs.
        if (!recognizer->isRunning())
            recognizer->start(QThread::InheritPriority);
        emit recognizer->appendPersonList(found[i].id, found[i].name, found[i].features);
    }
}

QVector<VexoStreamer::Person> ImageController::getFaceDescriptors(const QString& ctxProducerKey)
{
    try
    {
        return persons(PersonsSelect + "  AND device.ctxProducerKey = :key", {{":key", ctxProducerKey}},
                       nullptr);
    }
    catch (const std::runtime_error& e)
    {
        throw std::runtime_error(
            QString("Failed to execute sql query in ImageController::getFaceDescriptors(): %1")
                .arg(e.what())
                .toStdString());
    }
}
} // namespace ServerController
