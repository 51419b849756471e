/*
 * Serves a user's YouTube settings row and turns it into start and stop signals for the live
 * output of a camera pipeline. A request first loads or pins the requester's row; on a committed
 * update the stored row is compared with the request's values before it is overwritten. Start-up
 * and pipeline changes instead read the wanted stream from the database by joining settings rows
 * to their cameras. These paths meet in signalLiveProducer, where a non-null start DTO means start
 * and a null one means stop. The pipeline key in the device row ties a camera to its output, so
 * cameras with the same key share one.
 */
#include "vexoServerController/controller/YoutubeSettingsController.h"

#include "vexoServerController/controller/DeviceController.h"
#include "vexoServerController/controller/SettingsRowDefaults.h"
#include "vexoServerController/controller/YoutubeSettingsDiff.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoModel/model/YoutubeSettingsModel.h"
#include "vexoRestreamer/ContextProducer.h"
#include "vexoRestreamer/ContextProducerManager.h"
#include "vexoRestreamer/producers/YouTubeStreamProducer.h"

#include <QJsonObject>
#include <QSqlQuery>
#include <stdexcept>

namespace ServerController
{
namespace
{
// Codes thrown as plain int. NotAllowed covers an info request without a row, a server URL that
// fails its check and a start that clashes with another owner's stream.
constexpr int NotAllowed = 4000;
constexpr int RowMissing = 14001;
// Thrown when the row can no longer be read by its id at the moment of writing.
constexpr int RowVanished = 5;
constexpr int NewCameraRefused = 14000;
constexpr int OldCameraMissing = 14002;

// Text counts as true only when it is exactly "true" or "1". QVariant::toBool would also take any
// other non-empty text except "0" and "false", so "off" gives false here but true there.
bool readBool(const QVariant& value)
{
    if (value.type() == QVariant::String)
        return value.toString() == QLatin1String("true") || value.toString() == QLatin1String("1");
    return value.toBool();
}
} // namespace

YoutubeSettingsController::YoutubeSettingsController(VexoCore::DBSimple* db)
    : ControllerBase(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::YoutubeSettingsModel()),
          db),
      ActionHandlerTrInfoControllerHelper(this), ActionHandlerTrUpdateControllerHelper(this)
{
    setControllerName("youtubeSettings");
}

// checkServerUrl reports a bad URL by throwing, which becomes false here; its normal return means
// the URL is accepted. A value that is not a JSON string, null included, is refused before that.
bool YoutubeSettingsController::isValidServerUrl(const QJsonValue& value)
{
    if (!value.isString())
        return false;
    if (value.toString().isEmpty())
        return true;
    try
    {
        VexoStreamer::YouTubeStreamProducer::checkServerUrl(value.toString());
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// ---- requests ---------------------------------------------------------------------------

void YoutubeSettingsController::handleTrInfo()
{
    const QString where = VEXO_LOCATION;
    ActionHandlerTrInfoControllerHelper::runCheckedThen(
        where, ActionHandlerTrInfoControllerHelper::saFn,
        [this, where]
        {
            // Loads the row into this controller's own model, which both the entry and
            // liveStatus() below read, so it has to come first.
            if (!SettingsRowDefaults::loadOwnRow(*this, where))
                throw NotAllowed;
        },
        [this, where]
        {
            // The row found above, and what its stream does now.
            ActionHandlerBaseControllerHelper::runGuardedFor(
                this, where, ActionHandlerTrInfoControllerHelper::saFn, MULTICAST_SR_NONE, QList<QVariant>(),
                true,
                [this]
                {
                    VexoCore::DTO entry;
                    model()->appendFieldListToDto(entry, false);
                    setResponseOk(VexoCore::DTO{{"entry", QJsonObject(entry)}, {"liveStatus", liveStatus()}});
                });
        });
}

// Goes from the row's switch to the camera, then to its pipeline and live output; the first step
// that fails gives the reason. Needs the settings row loaded in model().
QJsonObject YoutubeSettingsController::liveStatus()
{
    const auto stopped = [](const QString& reason) {
        return QJsonObject{{"state", "stopped"}, {"reason", reason}};
    };
    if (!readBool(model()->value("isStreamDeviceOnYoutube")))
        return QJsonObject{{"state", "off"}};
    const QVariant cameraId = model()->value("rstIDStreamDevice");
    DeviceController camera(db());
    if (cameraId.toLongLong() == NoCameraId || !camera.dao()->getByStrictID(cameraId))
        return stopped("no camera is chosen");
    // The output of the camera's pipeline tells what it does, while it
    // carries this row's stream (a switched-off camera's pipeline may still
    // run for another camera of its source).
    const auto manager = SpSingleton<VexoStreamer::ContextProducerManager>::handle();
    // The device row holds the key of the pipeline; an empty key is treated like a pipeline that
    // does not run.
    const QString key = camera.model()->value("ctxProducerKey").toString();
    const std::shared_ptr<VexoStreamer::ContextProducer> pipeline =
        manager.isNull() || key.isEmpty() ? nullptr : manager->producerByKey(key.toStdString());
    const auto live = pipeline ? pipeline->youTubeStreamProducer()
                               : VexoCore::SharedPointerEx<VexoStreamer::YouTubeStreamProducer>();
    // An empty object stands both for no live output and for an output that was asked for nothing.
    const QJsonObject asked = live.isNull() ? QJsonObject() : live->askedFor();
    // URL and stream key must both match before the output's status is reported as this row's.
    // This test comes before the "enabled" test below, so a matching stream is reported even for a
    // switched-off camera.
    if (!asked.isEmpty() && asked.value("serverURL").toString() == model()->value("serverURL").toString() &&
        asked.value("streamKey").toString() == model()->value("streamKey").toString())
        return live->liveStatus();
    if (!readBool(camera.model()->value("enabled")))
        return stopped("the camera is switched off");
    if (live.isNull())
        return stopped("the camera's pipeline does not run");
    if (!asked.isEmpty())
        return stopped("the camera's live output carries another user's stream");
    // Reached when the camera is enabled and its output exists but was asked for no stream.
    return stopped("the stream has not been started");
}

void YoutubeSettingsController::handleTrUpdate()
{
    ActionHandlerTrUpdateControllerHelper::runCheckedThen(
        VEXO_LOCATION, ActionHandlerTrUpdateControllerHelper::saFn,
        [this]
        {
            // A second controller on the same connection, so that looking up the requester's row
            // has a model apart from the one being updated.
            YoutubeSettingsController own(db());
            if (!SettingsRowDefaults::pinUpdateToOwnRow(*this, own))
                throw RowMissing;
            const QJsonObject values = requestParamValue("values").toObject();
            // A request without "serverURL" passes, as the stored URL then stays in force.
            if (values.contains("serverURL") && !isValidServerUrl(values.value("serverURL")))
                throw NotAllowed;
        },
        [this] { ActionHandlerTrUpdateControllerHelper::handleTrUpdate(); });
}

// Reads the row afresh into a second controller, since this one's model belongs to the update and
// the old camera must still be known. Without commit no live output is touched.
void YoutubeSettingsController::updateEntry(const bool& commit)
{
    YoutubeSettingsController stored(db());
    stored.model()->setIdValue(model()->idValue());
    if (!stored.dao()->getByID())
        throw RowVanished;
    if (commit)
        switchYoutubeStream(stored);
    ControllerBase::updateEntry(commit);
}

// Works out the stream before and after the update, refuses what is not allowed, then stops the
// old output and starts the new one. Must run while the database still holds the old row, because
// stored supplies the old camera and the columns the request leaves out.
void YoutubeSettingsController::switchYoutubeStream(const YoutubeSettingsController& stored)
{
    const QJsonObject values = requestParamValue("values").toObject();
    const YoutubeSettingsDiff diff(stored, values);
    // An update of other columns, or one that repeats the stored values, leaves a running stream
    // alone.
    if (!diff.isChanged("rstIDStreamDevice") && !diff.isChanged("isStreamDeviceOnYoutube") &&
        !diff.isChanged("serverURL") && !diff.isChanged("streamKey"))
        return;

    // Every check comes before the first signal: a refused update stops nothing.
    DeviceController oldCamera(db());
    const QVariant oldId = stored.model()->value("rstIDStreamDevice");
    if (!oldCamera.dao()->getByStrictID(oldId))
        throw OldCameraMissing;

    // From here on the effective values count: with only "streamKey" in the request, the camera,
    // switch and URL come from the stored row.
    const bool on = readBool(diff.isStreamDeviceOnYoutube());
    const QVariant newId = diff.rstIDStreamDevice();
    const bool noNewCamera = newId.toLongLong() == NoCameraId;
    // Stays unloaded when the stream is off and the request names no camera, or when the camera is
    // NoCameraId. In these cases starts is false and newKey goes unused.
    DeviceController newCamera(db());
    // Only the requester's own camera may be chosen and streamed.
    if ((on || values.contains("rstIDStreamDevice")) && !noNewCamera &&
        (!newCamera.dao()->getByStrictID(newId) ||
         newCamera.model()->value("rstIdOwner").toLongLong() != idOwner().toLongLong()))
        throw NewCameraRefused;

    const bool starts = on && !noNewCamera && readBool(newCamera.model()->value("enabled"));
    const QString newKey = newCamera.model()->value("ctxProducerKey").toString();
    const SpDto start = VexoCore::DTO::makeShared(
        VexoCore::DTO{{"streamKey", diff.streamKey()}, {"serverURL", diff.serverURL()}});
    // The one live output of a shared pipeline stays with the owner who streams it.
    if (starts)
    {
        // Sharing is accepted only for the same URL and key. If another owner streams key "a" on
        // pipeline "p1", a start with key "b" on "p1" is refused, while one with key "a" and the
        // same URL passes.
        const SpDto other = otherOwnersStream(newKey);
        if (other && (other->value("streamKey") != start->value("streamKey") ||
                      other->value("serverURL") != start->value("serverURL")))
            throw NotAllowed;
    }

    // Changing camera 7 to 9 stops 7's pipeline and later starts 9's; changing NoCameraId to 9
    // only starts.
    if (oldCamera.model()->idValue().toLongLong() != NoCameraId)
    {
        const QString oldKey = oldCamera.model()->value("ctxProducerKey").toString();
        signalLiveProducer(oldKey, SpDto());
        // Another owner's camera still asks for this pipeline's stream.
        if (const SpDto other = otherOwnersStream(oldKey))
            if (!starts || oldKey != newKey)
                signalLiveProducer(oldKey, other);
    }

    if (!starts)
        return;
    signalLiveProducer(newKey, start);
}

// Considers only rows of owners other than idOwner() that are switched on and have an enabled
// camera on this pipeline; the lowest settings id wins.
SpDto YoutubeSettingsController::otherOwnersStream(const QString& pipelineKey)
{
    if (pipelineKey.isEmpty())
        return SpDto();
    // "device.id > 1" leaves out the NoCameraId row, so the literal has to change together with
    // that constant. The result is read by position: 0 is the URL, 1 the stream key.
    QSqlQuery rows = db()->execSelect(
        "SELECT youtubeSettings.serverURL, youtubeSettings.streamKey FROM youtubeSettings INNER JOIN device "
        "ON "
        "device.id = youtubeSettings.rstIDStreamDevice WHERE youtubeSettings.rstIdOwner <> :owner AND "
        "youtubeSettings.isStreamDeviceOnYoutube = :streaming AND device.enabled = :enabled AND device.id > "
        "1 AND "
        "device.ctxProducerKey = :key ORDER BY youtubeSettings.id",
        {{":owner", idOwner()}, {":streaming", true}, {":enabled", true}, {":key", pipelineKey}});
    if (!rows.next())
        return SpDto();
    return VexoCore::DTO::makeShared(
        VexoCore::DTO{{"streamKey", rows.value(1).toString()}, {"serverURL", rows.value(0).toString()}});
}

// Returns silently when the manager, the pipeline or its live output does not exist, so callers
// cannot tell whether a signal was sent.
void YoutubeSettingsController::signalLiveProducer(const QString& pipelineKey, const SpDto& start) const
{
    const auto manager = SpSingleton<VexoStreamer::ContextProducerManager>::handle();
    if (manager.isNull())
        return;
    const std::shared_ptr<VexoStreamer::ContextProducer> pipeline =
        manager->producerByKey(pipelineKey.toUtf8().toStdString());
    if (!pipeline)
        return;
    const VexoCore::SharedPointerEx<VexoStreamer::YouTubeStreamProducer> live =
        pipeline->youTubeStreamProducer();
    if (live.isNull())
        return;
    if (start)
        emit live->startSignal(start);
    else
        emit live->stopSignal();
}

// ---- start-up --------------------------------------------------------------------------

void YoutubeSettingsController::startStoredStreams(const QString& pipelineKey)
{
    // Here an empty pipelineKey means every pipeline, whereas storedStream and followPipeline take
    // it as none.
    QString sql = "SELECT device.ctxProducerKey, youtubeSettings.serverURL, youtubeSettings.streamKey FROM "
                  "youtubeSettings INNER JOIN device ON device.id = youtubeSettings.rstIDStreamDevice WHERE "
                  "youtubeSettings.isStreamDeviceOnYoutube = :streaming AND device.enabled = :enabled AND "
                  "device.id > 1 AND device.ctxProducerKey IS NOT NULL";
    QMap<QString, QVariant> params{{":streaming", true}, {":enabled", true}};
    if (!pipelineKey.isEmpty())
    {
        sql += " AND device.ctxProducerKey = :key";
        params.insert(":key", pipelineKey);
    }
    QSqlQuery rows = db()->execSelect(sql + " ORDER BY youtubeSettings.id", params);
    // Keys already signalled. With rows 3 and 8 on "p1" and row 9 on "p2", rows 3 and 9 start and
    // row 8 is skipped.
    QStringList started;
    while (rows.next())
    {
        const QString key = rows.value(0).toString();
        // The SQL drops NULL keys only; empty ones are dropped here.
        if (key.isEmpty() || started.contains(key))
            continue;
        started << key;
        signalLiveProducer(key,
                           VexoCore::DTO::makeShared(VexoCore::DTO{{"streamKey", rows.value(2).toString()},
                                                                   {"serverURL", rows.value(1).toString()}}));
    }
}

// Has the same conditions and order as startStoredStreams, so both pick the same row for a
// pipeline; change them together. Unlike otherOwnersStream it takes in every owner.
SpDto YoutubeSettingsController::storedStream(const QString& pipelineKey)
{
    if (pipelineKey.isEmpty())
        return SpDto();
    QSqlQuery rows = db()->execSelect(
        "SELECT youtubeSettings.serverURL, youtubeSettings.streamKey FROM youtubeSettings INNER JOIN device "
        "ON device.id = youtubeSettings.rstIDStreamDevice WHERE youtubeSettings.isStreamDeviceOnYoutube = "
        ":streaming AND device.enabled = :enabled AND device.id > 1 AND device.ctxProducerKey = :key ORDER "
        "BY youtubeSettings.id",
        {{":streaming", true}, {":enabled", true}, {":key", pipelineKey}});
    if (!rows.next())
        return SpDto();
    return VexoCore::DTO::makeShared(
        VexoCore::DTO{{"streamKey", rows.value(1).toString()}, {"serverURL", rows.value(0).toString()}});
}

// Compares what the output was last asked for with what the rows want now, and signals only on a
// difference.
void YoutubeSettingsController::followPipeline(const QString& pipelineKey)
{
    if (pipelineKey.isEmpty())
        return;
    const auto manager = SpSingleton<VexoStreamer::ContextProducerManager>::handle();
    if (manager.isNull())
        return;
    const std::shared_ptr<VexoStreamer::ContextProducer> pipeline =
        manager->producerByKey(pipelineKey.toUtf8().toStdString());
    if (!pipeline || pipeline->youTubeStreamProducer().isNull())
        return;
    const QJsonObject asked = pipeline->youTubeStreamProducer()->askedFor();
    const SpDto wanted = storedStream(pipelineKey);
    if (!wanted)
    {
        // Nothing is wanted, so a stop goes out only if the output was asked for a stream.
        if (!asked.isEmpty())
            signalLiveProducer(pipelineKey, SpDto());
        return;
    }
    if (asked.value("serverURL") == wanted->value("serverURL") &&
        asked.value("streamKey") == wanted->value("streamKey"))
        return;
    // Reached for an idle output as well as for one asked for a different URL or key; the new
    // start is sent without a stop before it.
    signalLiveProducer(pipelineKey, wanted);
}

void YoutubeSettingsController::createDefaultSettingsForAllUser()
{
    for (const QVariant& id : SettingsRowDefaults::userIds(db()))
        createDefaultSettingsForUser(id);
}

void YoutubeSettingsController::createDefaultSettingsForUser(const QVariant& idOwner)
{
    // A separate controller, so that filling in a default row does not touch the model of this
    // one.
    YoutubeSettingsController scratch(db());
    SettingsRowDefaults::ensureRow(scratch, idOwner, "youtubeSettingsController");
}
} // namespace ServerController
