/*
 * Answers and updates the server's one storage settings row and carries its switches into the
 * running system. An update first checks the requester and the values, then switches the timelapse
 * recorders and the loggers, and only then goes on to store the row. At start-up, or for a
 * pipeline made later, the stored switch is read back from the table and applied to the recorders,
 * whose threads are started first if needed. All walks over the pipelines go through
 * forEachFullTimelapse.
 */
#include "vexoServerController/controller/StorageSettingsController.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/model/StorageSettingsModel.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/TimelapseProducer.h"

#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <cmath>
#include <limits>
#include <spdlog/spdlog.h>
#include <stdexcept>

namespace ServerController
{
namespace
{
constexpr int NotAllowed = 4000;
constexpr int RowMissing = 14001;
constexpr unsigned long ThreadStartPauseMs = 50;
} // namespace

StorageSettingsController::StorageSettingsController(VexoCore::DBSimple* db)
    : ControllerBase(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::StorageSettingsModel()),
          db),
      ActionHandlerTrInfoControllerHelper(this), ActionHandlerTrUpdateControllerHelper(this)
{
    // The row is the administrator's; the update checks that the requester is.
    ActionHandlerTrUpdateControllerHelper::setUseRstIdOwner(false);
    setControllerName("storageSettings");
}

bool StorageSettingsController::isValidDeleteAfter(const QJsonValue& value)
{
    // A number sent as text, such as "7", is refused, not converted.
    if (!value.isDouble())
        return false;
    const double days = value.toDouble();
    // 0, -3 and 7.5 fail: the first two are below 1, and floor(7.5) is 7. The upper bound keeps
    // the value within an int.
    return std::isfinite(days) && days >= 1 && days <= std::numeric_limits<int>::max() &&
           days == std::floor(days);
}

void StorageSettingsController::handleTrInfo()
{
    const QString where = VEXO_LOCATION;
    // The row is looked up by the administrator's id and not the requester's, because it belongs
    // to the administrator whoever asks.
    model()->setValue("rstIdOwner", AdminOwnerId);
    if (!dao()->getByUnique("rstIdOwner"))
    {
        ActionHandlerTrInfoControllerHelper::runGuarded(
            where, "saInfo", MULTICAST_SR_NONE, {}, true,
            [this, where]
            {
                requestLine(spdlog::level::err, QString("%1. Failed to dao()->getByUnique.Model dump: '%2'")
                                                    .arg(where, model()->dumpFieldsToString()));
                throw NotAllowed;
            });
        return;
    }
    // The row holds the whole server's settings: every signed-in user may
    // read it (the update stays the administrator's).
    ActionHandlerTrInfoControllerHelper::setUseRstIdOwner(false);
    ActionHandlerTrInfoControllerHelper::handleTrInfo();
}

void StorageSettingsController::handleTrUpdate()
{
    // The running system changes before the row is stored; the requester and
    // the values are checked before anything reaches the pipelines or loggers.
    ActionHandlerTrUpdateControllerHelper::runCheckedThen(
        VEXO_LOCATION, ActionHandlerTrUpdateControllerHelper::saFn,
        [this]
        {
            // This step runs before the update itself. Each throw below comes before the first
            // change to a recorder or logger, so a refused request leaves the running system as it
            // was.
            const QJsonObject values = requestParamValue("values").toObject();
            if (!requesterIsAdmin())
                throw NotAllowed;
            // "deleteAfter" is optional: an update without it passes, and one that has it must
            // hold a valid number of days.
            if (values.contains("deleteAfter") && !isValidDeleteAfter(values.value("deleteAfter")))
                throw NotAllowed;
            // A second controller does the lookup, so this controller's model is not loaded with
            // the stored values; only the id is taken from it.
            StorageSettingsController rows(db());
            rows.model()->setValue("rstIdOwner", AdminOwnerId);
            if (!rows.dao()->getByUnique("rstIdOwner"))
                throw RowMissing;
            // The update goes to the settings row whatever "id" the client sent.
            const QVariant id = rows.model()->idValue();
            appendRequestParams(VexoCore::DTO{{"values", QJsonObject{{"id", QJsonValue::fromVariant(id)}}}});
            model()->setIdValue(id);
            updateLongTmlpsState();
            updateLoggingState();
        },
        [this] { ActionHandlerTrUpdateControllerHelper::handleTrUpdate(); });
}

void StorageSettingsController::updateLongTmlpsState()
{
    const QJsonObject values = requestParamValue("values").toObject();
    // An update that does not mention the switch leaves every recorder as it is. Without this
    // check, a missing value would read as false and turn recording off.
    if (!values.contains("isContinuouslyRecordTmlps"))
        return;
    // A value that is not a JSON boolean, such as 1 or "true", counts as off.
    const bool enabled = values.value("isContinuouslyRecordTmlps").toBool(false);
    // Only the signal is emitted here; unlike switchLongTmlps, this path does not start a
    // recorder's thread.
    forEachFullTimelapse([enabled](VexoStreamer::TimelapseProducer& producer)
                         { emit producer.enabledChanged(enabled); });
}

void StorageSettingsController::updateLoggingState()
{
    const QJsonObject values = requestParamValue("values").toObject();
    // As with the timelapse switch, an absent key means no change, not off.
    if (!values.contains("isCreateLogFiles"))
        return;
    const bool on = values.value("isCreateLogFiles").toBool(false);
    // Every registered logger and those made later, under the registry's lock.
    spdlog::set_level(on ? spdlog::level::info : spdlog::level::off);
    auto* settings = SpSingleton<VexoCore::SettingsSimple>::instance();
    // The switch is also kept in the settings file, and sync() writes it out at once instead of at
    // some later time. This happens before the row is stored.
    settings->setValue("log/logging", on);
    settings->sync();
}

void StorageSettingsController::forEachFullTimelapse(
    const std::function<void(VexoStreamer::TimelapseProducer&)>& visit)
{
    const auto manager = SpSingleton<VexoStreamer::ContextProducerManager>::handle();
    // Without a pipeline manager there is nothing to visit, and the caller's update goes on
    // normally.
    if (manager.isNull())
        return;
    for (const QString& key : manager->keys())
    {
        // The shared pointer keeps the pipeline alive during the visit, even if it is removed from
        // the manager meanwhile.
        const std::shared_ptr<VexoStreamer::ContextProducer> pipeline =
            manager->producerByKey(key.toStdString());
        if (!pipeline)
            continue; // erased meanwhile
        // A pipeline without the recorder raises the shared pointer's null error.
        VexoCore::SharedPointerEx<VexoStreamer::TimelapseProducer> producer =
            pipeline->fullTimelapseProducer();
        visit(*producer.operator->());
    }
}

QList<bool> StorageSettingsController::storedLongTmlpsStates()
{
    const QString sql = QStringLiteral("SELECT   isContinuouslyRecordTmlps FROM storageSettings ");
    QSqlQuery query(db()->sqlDb());
    // A failed query throws, so that it cannot be mistaken for a table without rows, which gives
    // an empty list.
    if (!query.exec(sql))
        throw std::runtime_error(
            QString("Failed to execute sql query in StorageSettingsController::initLongTmlpsState(): %1 %2")
                .arg(sql, query.lastError().text())
                .toStdString());
    QList<bool> states;
    while (query.next())
        states.append(query.value(0).toBool());
    return states;
}

void StorageSettingsController::switchLongTmlps(VexoStreamer::TimelapseProducer& producer, bool enabled)
{
    // A recorder that runs already gets only the signal, so calling this again neither starts it
    // twice nor waits.
    if (!producer.isRunning())
    {
        producer.start(QThread::InheritPriority);
        // start() can return before the new thread has begun its work; the pause gives it time to
        // come up before the signal is emitted. Each recorder that has to be started adds 50 ms to
        // the caller's time.
        QThread::msleep(ThreadStartPauseMs);
    }
    emit producer.enabledChanged(enabled);
}

void StorageSettingsController::initLongTmlpsState()
{
    // No stored row means no pass over the pipelines, so the recorders keep their state. With
    // several rows each is applied in turn and the last one stands.
    for (const bool enabled : storedLongTmlpsStates())
        forEachFullTimelapse([enabled](VexoStreamer::TimelapseProducer& producer)
                             { switchLongTmlps(producer, enabled); });
}

void StorageSettingsController::applyLongTmlpsState(VexoStreamer::TimelapseProducer& producer)
{
    // Takes the value from the table, not from a request, so a new pipeline follows the switch as
    // it was last stored.
    for (const bool enabled : storedLongTmlpsStates())
        switchLongTmlps(producer, enabled);
}
} // namespace ServerController
