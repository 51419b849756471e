#pragma once
// Storage settings ("storageSettings"): the one settings row of the whole
// server, owned by the administrator (user id 2). "trInfo" answers it to the
// administrator; "trUpdate", the administrator's only, first applies the
// continuous-timelapse switch to every running pipeline and the logging
// switch to every logger, then stores the row. initLongTmlpsState applies the
// stored timelapse switch at start-up.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch. Start-up builds
// one on the main thread's "MASTER" connection.
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"

#include <QJsonValue>
#include <functional>

namespace VexoStreamer
{
class TimelapseProducer;
}

namespace ServerController
{
class StorageSettingsController : public ControllerBase,
                                  public ActionHandlerTrInfoControllerHelper,
                                  public ActionHandlerTrUpdateControllerHelper
{
public:
    explicit StorageSettingsController(VexoCore::DBSimple* db);
    ~StorageSettingsController() override = default;

    void handleTrInfo() override;
    void handleTrUpdate() override;

    // Start-up, right after the pipelines are made: every pipeline's
    // full-timelapse recorder is switched to the stored value (its thread
    // started first when it does not run yet). Throws on a failed query or a
    // pipeline without that recorder.
    void initLongTmlpsState();
    // A pipeline made while the server runs: its full-timelapse recorder is
    // switched to the stored value the same way.
    void applyLongTmlpsState(VexoStreamer::TimelapseProducer& producer);

    // True for a "deleteAfter" the row may take: a whole number of days, at least 1.
    static bool isValidDeleteAfter(const QJsonValue& value);

    class Factory : public ControllerFactoryOf<StorageSettingsController>
    {
    };

private:
    void updateLongTmlpsState();
    // The stored switch; false for every row missing, as in a query without rows.
    QList<bool> storedLongTmlpsStates();
    static void switchLongTmlps(VexoStreamer::TimelapseProducer& producer, bool enabled);
    void updateLoggingState();
    // Runs visit on the full-timelapse recorder of every registered pipeline,
    // over a copy of the manager's table (no pipeline work under its lock).
    static void forEachFullTimelapse(const std::function<void(VexoStreamer::TimelapseProducer&)>& visit);
};
} // namespace ServerController
