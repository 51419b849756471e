#pragma once
// Analytics settings ("plugin"): the five generic actions; its rows are the system's, so update does not
// check the owner. Request controller: made per request by its factory in the thread that serves the request,
// used there only; owned by the dispatch.
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrCreateControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrRemoveControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"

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

    class Factory : public ControllerFactoryOf<PluginController>
    {
    };
};
} // namespace ServerController
