#pragma once
// Device search results ("searchDevices"): list.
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

    // Lists only the requester's own rows.
    void handleTrGetList() override;

    class Factory : public ControllerFactoryOf<DeviceSearchController>
    {
    };
};
} // namespace ServerController
