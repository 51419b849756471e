#include "vexoServerController/controller/DeviceSearchController.h"

#include "vexoModel/model/SearchDevicesModel.h"

namespace ServerController
{
DeviceSearchController::DeviceSearchController(VexoCore::DBSimple* db)
    : DeviceBaseController(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::SearchDevicesModel()),
          db),
      ActionHandlerTrGetListControllerHelper(this)
{
    setControllerName("searchDevices");
}

void DeviceSearchController::handleTrGetList()
{
    setOwnerEndWhereCondition();
    ActionHandlerTrGetListControllerHelper::handleTrGetList();
}
} // namespace ServerController
