#pragma once
// Camera logins ("devicePassword"): the five generic actions; the rows have no owner column.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch.
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrCreateControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrRemoveControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"

namespace ServerController
{
class DevicePasswordController : public ControllerBase,
                                 public ActionHandlerTrGetListControllerHelper,
                                 public ActionHandlerTrCreateControllerHelper,
                                 public ActionHandlerTrInfoControllerHelper,
                                 public ActionHandlerTrUpdateControllerHelper,
                                 public ActionHandlerTrRemoveControllerHelper
{
public:
    explicit DevicePasswordController(VexoCore::DBSimple* db);
    ~DevicePasswordController() override = default;

    class Factory : public ControllerFactoryOf<DevicePasswordController>
    {
    };
};
} // namespace ServerController
