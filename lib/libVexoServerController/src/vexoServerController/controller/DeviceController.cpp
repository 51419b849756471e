#include "vexoServerController/controller/DeviceController.h"

#include "vexoModel/model/DeviceModel.h"

namespace ServerController
{
DeviceController::DeviceController(VexoCore::DBSimple* db)
    : DeviceBaseController(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::DeviceModel()), db),
      ActionHandlerTrGetListControllerHelper(this), ActionHandlerTrCreateControllerHelper(this),
      ActionHandlerTrUpdateControllerHelper(this), ActionHandlerTrInfoControllerHelper(this),
      ActionHandlerTrRemoveControllerHelper(this)
{
    setControllerName("device");
}

void DeviceController::handleTrGetList()
{
    setOwnerEndWhereCondition();
    ActionHandlerTrGetListControllerHelper::handleTrGetList();
}
} // namespace ServerController
