#pragma once
// The cameras ("device"): the five generic actions.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch.
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/controller/baseControllers/DeviceBaseController.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrCreateControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrRemoveControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"

namespace ServerController
{
class DeviceController : public DeviceBaseController,
                         public ActionHandlerTrGetListControllerHelper,
                         public ActionHandlerTrCreateControllerHelper,
                         public ActionHandlerTrUpdateControllerHelper,
                         public ActionHandlerTrInfoControllerHelper,
                         public ActionHandlerTrRemoveControllerHelper
{
public:
    explicit DeviceController(VexoCore::DBSimple* db);
    ~DeviceController() override = default;

    // Lists only the requester's own rows.
    void handleTrGetList() override;

    class Factory : public ControllerFactoryOf<DeviceController>
    {
    };
};
} // namespace ServerController
