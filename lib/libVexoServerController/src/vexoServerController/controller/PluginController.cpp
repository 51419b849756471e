/*
 * Serves requests on the motion detection settings of cameras and carries those settings into the
 * running pipelines. Ownership is decided through the device a row belongs to, so each changing
 * request first resolves that device and compares its owner with the requester. Cameras may share
 * one pipeline, so settings are never sent for one camera alone: applySharedSettings gathers all
 * enabled cameras of the pipeline's key, unites their areas and sensitivities and sends the
 * result. An update goes through it before the row is stored, and start-up goes through it once
 * per key.
 */
#include "vexoServerController/controller/PluginController.h"

#include "vexoServerController/controller/DeviceController.h"
#include "vexoServerController/controller/SharedMotionSettings.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/model/PluginModel.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/CvMatStreamProducer.h"
#include "vexoRestreamer/producers/MotionDetectionProducer.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <stdexcept>

namespace ServerController
{
PluginController::PluginController(VexoCore::DBSimple* db)
    : ControllerBase(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::PluginModel()), db),
      ActionHandlerTrGetListControllerHelper(this), ActionHandlerTrCreateControllerHelper(this),
      ActionHandlerTrUpdateControllerHelper(this), ActionHandlerTrInfoControllerHelper(this),
      ActionHandlerTrRemoveControllerHelper(this)
{
    // Plugin rows belong to the system (owner 1); their device decides.
    ActionHandlerTrUpdateControllerHelper::setUseRstIdOwner(false);
    ActionHandlerTrRemoveControllerHelper::setUseRstIdOwner(false);
    setControllerName("plugin");
}

void PluginController::handleTrGetList()
{
    // The condition has to be set before the helper runs, because it limits the list to rows whose
    // device_id names a device of the requester.
    setOwnDevicesEndWhereCondition("device_id");
    ActionHandlerTrGetListControllerHelper::handleTrGetList();
}

// ---- detection area text ----------------------------------------------------------

QVector<QPointF> PluginController::parseDetectionArea(const QString& text)
{
    // "0:0 10:5" gives the points (0,0) and (10,5). One part without a colon voids the whole area,
    // and since split() keeps empty parts, an empty text or a double space does so too. Pieces
    // after the second are ignored.
    QVector<QPointF> points;
    for (const QString& part : text.split(QLatin1Char(' ')))
    {
        const QStringList pieces = part.split(QLatin1Char(':'));
        if (pieces.size() < 2)
            return {};
        // A piece that is no number reads as 0.
        points.append(QPointF(pieces.at(0).toDouble(), pieces.at(1).toDouble()));
    }
    return points;
}

bool PluginController::isValidDetectionArea(const QString& text)
{
    // Accepts forms such as "5", "5.", ".5" and "-0.25"; an exponent as in "1e3" is refused.
    static const QRegularExpression number(QStringLiteral("^[-+]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    // Stricter than parseDetectionArea: exactly four points with two numbers each. A trailing
    // space makes a fifth, empty part and so fails the check.
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts)
    {
        const QStringList pieces = part.split(QLatin1Char(':'));
        if (pieces.size() != 2 || !number.match(pieces.at(0)).hasMatch() ||
            !number.match(pieces.at(1)).hasMatch())
            return false;
    }
    return true;
}

// ---- requests ------------------------------------------------------------------------

bool PluginController::requesterOwnsDevice(const QVariant& deviceId)
{
    // A second controller on the same connection loads the device, which leaves this controller's
    // own model untouched. A missing device and another user's device both give false, so the
    // requester cannot tell them apart.
    DeviceController devices(db());
    if (!devices.dao()->getByStrictID(deviceId))
        return false;
    return devices.model()->value("rstIdOwner").toLongLong() == idOwner().toLongLong();
}

// Resolves the stored row named by values "id" to its device and throws 5 unless the requester
// owns that device. The device is taken from the database and not from the request: for a row of
// device 7, a request naming device 9 is refused even if the requester owns both. An update and a
// removal both depend on this check.
QVariant PluginController::ownedDeviceOfRow(const QJsonObject& values)
{
    PluginController rows(db());
    if (!rows.dao()->getByStrictID(values.value("id").toVariant()))
        throw 5;
    const QVariant deviceId = rows.model()->value("device_id");
    // The row stays with its device.
    if (values.contains("device_id") &&
        values.value("device_id").toVariant().toLongLong() != deviceId.toLongLong())
        throw 5;
    if (!requesterOwnsDevice(deviceId))
        throw 5;
    return deviceId;
}

void PluginController::handleTrInfo()
{
    ActionHandlerTrInfoControllerHelper::runGuarded(
        VEXO_LOCATION, "saInfo", MULTICAST_SR_NONE, QList<QVariant>(), true,
        [this]
        {
            const int deviceId = requestParamValue("device_id").toVariant().toInt();
            // A missing or non-numeric device_id has become 0 by now and is looked up like any
            // other id.
            if (!requesterOwnsDevice(deviceId))
                throw 5;
            // Should a device have several plugin rows, the one with the lowest id answers, the
            // same row that applySharedSettings uses.
            QSqlQuery query = db()->execSelect("SELECT   * FROM plugin WHERE device_id=:deviceId ORDER BY id",
                                               {{":deviceId", deviceId}});
            if (!query.next())
            {
                requestLine(spdlog::level::err, QString("%1. Failed to exec queryModel dump: '%2'")
                                                    .arg(VEXO_LOCATION, model()->dumpFieldsToString()));
                throw 5;
            }
            model()->populateFieldsList(query, false);
            VexoCore::DTO entry;
            model()->appendFieldListToDto(entry, false);
            setResponseOk(VexoCore::DTO{{"entry", QJsonObject(entry)}});
        });
}

void PluginController::handleTrUpdate()
{
    // The settings reach the pipeline first; nothing is stored when a check
    // or the pipeline fails.
    ActionHandlerTrUpdateControllerHelper::runCheckedThen(
        VEXO_LOCATION, ActionHandlerTrUpdateControllerHelper::saFn,
        [this]
        {
            const QJsonObject values = requestParamValue("values").toObject();
            // Ownership comes first, so a requester who does not own the row gets 5 whatever area
            // was sent.
            const QVariant deviceId = ownedDeviceOfRow(values);
            const bool hasArea = values.contains("movement_roi");
            const QString area = values.value("movement_roi").toString();
            // The strict check is needed here because parseDetectionArea would turn a bad number
            // into 0 and send a wrong area to the pipeline. A request without "movement_roi"
            // passes and keeps the stored area.
            if (hasArea && (!values.value("movement_roi").isString() || !isValidDetectionArea(area)))
                throw 4000;
            DeviceController devices(db());
            if (!devices.dao()->getByStrictID(deviceId))
                throw 5;
            const QVariant enabled = devices.model()->value("enabled");
            // The column can arrive as text or as a native value; as text, only "true" and "1"
            // count as enabled.
            const bool isEnabled =
                enabled.type() == QVariant::String
                    ? enabled.toString() == QLatin1String("true") || enabled.toString() == "1"
                    : enabled.toBool();
            // A disabled device's settings are only stored; its pipeline gets
            // them when the device runs again.
            if (!isEnabled)
                return;
            // The row still holds the old settings at this point, so the new values are handed
            // over to stand in for this device's stored ones. False means an empty key or no
            // running pipeline.
            if (!applySharedSettings(devices.model()->value("ctxProducerKey").toString(), deviceId, values))
                throw 14000;
        },
        [this] { ActionHandlerTrUpdateControllerHelper::handleTrUpdate(); });
}

void PluginController::handleTrCreate()
{
    // A plugin row only for one of the requester's own devices.
    ActionHandlerTrCreateControllerHelper::runCheckedThen(
        VEXO_LOCATION, ActionHandlerTrCreateControllerHelper::saFn,
        [this]
        {
            // A request without a device_id reaches the ownership check with an invalid id, not
            // with a default device.
            if (!requesterOwnsDevice(requestParamValue("values").toObject().value("device_id").toVariant()))
                throw 5;
        },
        [this] { ActionHandlerTrCreateControllerHelper::handleTrCreate(); });
}

void PluginController::handleTrRemove()
{
    // The row's device decides, not the row's own owner column.
    ActionHandlerTrRemoveControllerHelper::runCheckedThen(
        VEXO_LOCATION, "saRemove", [this] { ownedDeviceOfRow(requestParamValue("values").toObject()); },
        [this] { ActionHandlerTrRemoveControllerHelper::handleTrRemove(); });
}

// ---- operations for the device controller ------------------------------------------------

QString PluginController::failedQueryText(const char* where, const QSqlQuery& query)
{
    return QString("Failed to execute sql query in PluginController::%1(): %2 %3")
        .arg(QLatin1String(where), query.lastQuery(), query.lastError().text());
}

// The defaults are filled in first, so that they cannot overwrite the device id set after them.
void PluginController::createRecord(int deviceId)
{
    model()->populateDefault();
    model()->setValue("device_id", deviceId);
    dao()->setUseRetMode(false);
    dao()->insert();
}

QVector<QPointF> PluginController::getDetectionArea(int deviceId)
{
    // Only the first row by plugin id is read, and row 1 of either table is left out. The result
    // is empty both for a device without a row and for an area text that does not parse; a failing
    // query throws instead.
    QSqlQuery query(db()->sqlDb());
    const QString sql =
        QString("SELECT   movement_roi,   device.id FROM plugin INNER JOIN device ON device.id = "
                "plugin.device_id WHERE plugin.id > 1 AND device.id > 1   AND device.id = '%1' "
                "ORDER BY plugin.id")
            .arg(deviceId);
    if (!query.exec(sql))
        throw std::runtime_error(failedQueryText("getDetectionArea", query).toStdString());
    if (!query.next())
        return {};
    return parseDetectionArea(query.value("movement_roi").toString());
}

void PluginController::removeRecord(int deviceId)
{
    // Deletes every plugin row of the device; finding none is not an error. No ownership is
    // checked here, so that is up to the caller.
    QSqlQuery query(db()->sqlDb());
    if (!query.exec(QString("DELETE FROM plugin WHERE plugin.device_id = %1 ").arg(deviceId)))
        throw std::runtime_error(failedQueryText("removeRecord", query).toStdString());
}

// Sends the united motion settings of all enabled cameras under the key to their pipeline. The
// optional device and values replace what is stored for that one camera: if cameras 5 and 8 share
// the key and 8 is being updated, 5 contributes its row and 8 the request's values. Returns false
// for an empty key or when no pipeline runs under it, which the update request answers with 14000.
bool PluginController::applySharedSettings(const QString& key, const QVariant& overDeviceId,
                                           const QJsonObject& overValues)
{
    if (key.isEmpty())
        return false;
    auto manager = SpSingleton<VexoStreamer::ContextProducerManager>::handle();
    std::shared_ptr<VexoStreamer::ContextProducer> pipeline = manager->producerByKey(key.toStdString());
    if (!pipeline)
        return false;
    QSqlQuery rows = db()->execSelect(
        "SELECT device.id, plugin.movement_roi, plugin.movement_sens FROM device INNER JOIN plugin ON "
        "plugin.device_id = device.id WHERE device.ctxProducerKey = :key AND device.enabled = :enabled AND "
        "device.id > 1 AND plugin.id > 1 ORDER BY device.id, plugin.id",
        {{":key", key}, {":enabled", true}});
    QList<SharedMotionSettings::Camera> cameras;
    // Rows come sorted by device, so comparing with the previous one is enough to find repeats:
    // rows for devices 5, 5 and 8 add two cameras.
    QVariant lastDevice;
    while (rows.next())
    {
        const QVariant device = rows.value(0);
        // The first plugin row of each device counts.
        if (lastDevice.isValid() && device.toLongLong() == lastDevice.toLongLong())
            continue;
        lastDevice = device;
        QString area = rows.value(1).toString();
        int sensitivity = rows.value(2).toInt();
        // Each setting is replaced on its own: a request with only "movement_sens" keeps the
        // stored area.
        if (overDeviceId.isValid() && device.toLongLong() == overDeviceId.toLongLong())
        {
            if (overValues.contains("movement_roi"))
                area = overValues.value("movement_roi").toString();
            if (overValues.contains("movement_sens"))
                sensitivity = overValues.value("movement_sens").toVariant().toInt();
        }
        cameras.append({parseDetectionArea(area), sensitivity});
    }
    const SharedMotionSettings united = SharedMotionSettings::unite(cameras);
    // With nothing to unite the pipeline keeps its present settings. This still counts as success,
    // so the update goes on to store the row.
    if (united.isEmpty())
        return true;
    emit pipeline->cvMatStreamProducer()->setDetectionArea(united.area());
    emit pipeline->motionDetectionProducer()->setSensivity(united.sensitivity());
    return true;
}

// Applies the stored settings at start-up. It needs the pipelines to be registered with the
// manager already, since a key without one is only logged and passed over. A failing query throws.
void PluginController::initMoveDetection()
{
    QSqlQuery query(db()->sqlDb());
    if (!query.exec(
            "SELECT   plugin.movement_roi,   plugin.movement_sens,   device.ctxProducerKey FROM plugin "
            "INNER JOIN device ON device.id = plugin.device_id WHERE plugin.id > 1 AND device.id > 1   "
            "AND device.enabled ORDER BY plugin.id"))
        throw std::runtime_error(failedQueryText("initMoveDetection", query).toStdString());
    auto manager = SpSingleton<VexoStreamer::ContextProducerManager>::handle();
    // Collects each key once, in the order of the plugin rows: devices on K1, K2 and K1 give K1,
    // K2. Each pipeline is thus set once, with the settings of all its cameras.
    QStringList keys;
    while (query.next())
    {
        const QString key = query.value("ctxProducerKey").toString();
        if (!keys.contains(key))
            keys.append(key);
    }
    // Devices that share a pipeline give it the union of their settings.
    for (const QString& key : keys)
    {
        std::shared_ptr<VexoStreamer::ContextProducer> pipeline = manager->producerByKey(key.toStdString());
        if (!pipeline)
        {
            // Never applied to another pipeline; the row waits for the next start.
            VexoCore::Log::warn(logName(),
                                QString("%1. No pipeline under the key '%2' of an enabled device: its motion "
                                        "settings are not applied")
                                    .arg(VEXO_LOCATION, key));
            continue;
        }
        auto converter = pipeline->cvMatStreamProducer();
        // A converter that is not yet running is started before its settings are sent, and the
        // pause gives the new thread time to begin. Start-up takes 50 ms longer for each converter
        // started here.
        if (!converter->isRunning())
        {
            converter->start(QThread::InheritPriority);
            QThread::msleep(50);
        }
        // No request values are passed, so the stored rows alone decide. The result needs no
        // check: the pipeline was found just above.
        applySharedSettings(key);
    }
}
} // namespace ServerController
