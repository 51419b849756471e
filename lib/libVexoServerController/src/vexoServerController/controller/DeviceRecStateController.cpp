#include "vexoServerController/controller/DeviceRecStateController.h"

#include "vexoModel/model/DeviceRecStateModel.h"

namespace ServerController
{
DeviceRecStateController::DeviceRecStateController(VexoCore::DBSimple* db)
    : ControllerBase(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::DeviceRecStateModel()),
          db),
      ActionHandlerTrGetListControllerHelper(this)
{
    setControllerName("deviceRecState");
}

void DeviceRecStateController::handleTrGetList()
{
    setOwnerEndWhereCondition();
    ActionHandlerTrGetListControllerHelper::handleTrGetList();
}
} // namespace ServerController
