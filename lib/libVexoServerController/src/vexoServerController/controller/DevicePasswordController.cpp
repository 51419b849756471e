#include "vexoServerController/controller/DevicePasswordController.h"

#include "vexoModel/model/DevicePasswordModel.h"

namespace ServerController
{
DevicePasswordController::DevicePasswordController(VexoCore::DBSimple* db)
    : ControllerBase(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::DevicePasswordModel()),
          db),
      ActionHandlerTrGetListControllerHelper(this), ActionHandlerTrCreateControllerHelper(this),
      ActionHandlerTrInfoControllerHelper(this), ActionHandlerTrUpdateControllerHelper(this),
      ActionHandlerTrRemoveControllerHelper(this)
{
    setControllerName("devicePassword");
}
} // namespace ServerController
