#pragma once
// Device types ("deviceType"): list.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch.
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"

namespace ServerController
{
class DeviceTypeController : public ControllerBase, public ActionHandlerTrGetListControllerHelper
{
public:
    explicit DeviceTypeController(VexoCore::DBSimple* db);
    ~DeviceTypeController() override = default;

    class Factory : public ControllerFactoryOf<DeviceTypeController>
    {
    };
};
} // namespace ServerController
