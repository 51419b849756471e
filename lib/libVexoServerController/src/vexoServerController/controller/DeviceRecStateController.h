#pragma once
// Recording states ("deviceRecState"): list.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch.
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"

namespace ServerController
{
class DeviceRecStateController : public ControllerBase, public ActionHandlerTrGetListControllerHelper
{
public:
    explicit DeviceRecStateController(VexoCore::DBSimple* db);
    ~DeviceRecStateController() override = default;

    // Lists only the requester's own rows.
    void handleTrGetList() override;

    class Factory : public ControllerFactoryOf<DeviceRecStateController>
    {
    };
};
} // namespace ServerController
