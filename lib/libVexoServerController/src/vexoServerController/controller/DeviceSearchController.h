#pragma once
// Camera searches ("searchDevices"): begins and stops a search of the
// program's camera search manager (through ProgramServices) and lists the
// requester's found cameras. A search key must be a UUID; a search can be
// stopped only by the user who began it.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch.
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/controller/baseControllers/DeviceBaseController.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"

namespace ServerController
{
class DeviceSearchController : public DeviceBaseController, public ActionHandlerTrGetListControllerHelper
{
public:
    explicit DeviceSearchController(VexoCore::DBSimple* db);
    ~DeviceSearchController() override = default;

    bool execAction(const QString& action) override;

    // Lists only the requester's own rows.
    void handleTrGetList() override;
    // "trSearch": "command" "begin" or "stop" of the search "searchUuid".
    void handleTrSearch();

    class Factory : public ControllerFactoryOf<DeviceSearchController>
    {
    };
};
} // namespace ServerController
