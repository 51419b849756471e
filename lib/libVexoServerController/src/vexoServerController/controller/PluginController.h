#pragma once
// Motion-detection settings of the cameras ("plugin"): one row per device
// with its detection area ("movement_roi", four "x:y" points in fractions of
// the frame) and its sensitivity ("movement_sens"). A pipeline runs with the
// union of the settings of the enabled devices that share it
// (SharedMotionSettings): a changed area or sensitivity goes to the device's
// running pipeline in that form before it is stored; a disabled device's
// settings are stored and reach its pipeline when it runs again; at start-up
// every pipeline gets the union of its devices' stored settings.
// Plugin rows carry no useful owner: a request acts only on the plugin row of
// one of the requester's own devices. Request controller: made per request
// by its factory in the thread that serves the request, used there only;
// owned by the dispatch. The device controller and start-up make short-lived
// ones on their own connection.
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrCreateControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrRemoveControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"

#include <QPointF>
#include <QVector>

namespace ServerController
{
class PluginController : public ControllerBase,
                         public ActionHandlerTrGetListControllerHelper,
                         public ActionHandlerTrCreateControllerHelper,
                         public ActionHandlerTrUpdateControllerHelper,
                         public ActionHandlerTrInfoControllerHelper,
                         public ActionHandlerTrRemoveControllerHelper
{
public:
    explicit PluginController(VexoCore::DBSimple* db);
    ~PluginController() override = default;

    // Lists only the rows of the requester's own devices.
    void handleTrGetList() override;

    void handleTrInfo() override;
    void handleTrUpdate() override;
    void handleTrCreate() override;
    void handleTrRemove() override;

    // The plugin row of a new device, every field at its default.
    void createRecord(int deviceId);
    // The device's detection area; empty (no mask) without a plugin row.
    QVector<QPointF> getDetectionArea(int deviceId);
    // Deletes the device's plugin rows.
    void removeRecord(int deviceId);
    // Start-up (main thread, "MASTER" connection, after the pipelines and
    // the persons): every enabled device's area and sensitivity to its pipeline.
    void initMoveDetection();
    // The united motion settings of the enabled devices holding the key, to
    // that pipeline; the device overDeviceId counts with the "movement_roi"
    // and "movement_sens" of overValues in place of its stored ones. False
    // when no pipeline runs under the key.
    bool applySharedSettings(const QString& key, const QVariant& overDeviceId = QVariant(),
                             const QJsonObject& overValues = QJsonObject());

    // The points of a "movement_roi" text; a text that is not a list of
    // "x:y" points gives no points (no mask).
    static QVector<QPointF> parseDetectionArea(const QString& text);
    // Exactly four "x:y" points of decimal numbers, separated by single blanks.
    static bool isValidDetectionArea(const QString& text);

    class Factory : public ControllerFactoryOf<PluginController>
    {
    };

private:
    // The requester's device that owns the plugin row named in "values"
    // ("id"); code 5 when the row, its device or the ownership is missing.
    QVariant ownedDeviceOfRow(const QJsonObject& values);
    bool requesterOwnsDevice(const QVariant& deviceId);
    static QString failedQueryText(const char* where, const QSqlQuery& query);
};
} // namespace ServerController
