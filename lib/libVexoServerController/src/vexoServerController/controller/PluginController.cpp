#include "vexoServerController/controller/PluginController.h"

#include "vexoModel/model/PluginModel.h"

namespace ServerController
{
PluginController::PluginController(VexoCore::DBSimple* db)
    : ControllerBase(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::PluginModel()), db),
      ActionHandlerTrGetListControllerHelper(this), ActionHandlerTrCreateControllerHelper(this),
      ActionHandlerTrUpdateControllerHelper(this), ActionHandlerTrInfoControllerHelper(this),
      ActionHandlerTrRemoveControllerHelper(this)
{
    // Plugin rows belong to the system (owner 1), not to the requester.
    ActionHandlerTrUpdateControllerHelper::setUseRstIdOwner(false);
    setControllerName("plugin");
}

void PluginController::handleTrGetList()
{
    setOwnDevicesEndWhereCondition("device_id");
    ActionHandlerTrGetListControllerHelper::handleTrGetList();
}
} // namespace ServerController
