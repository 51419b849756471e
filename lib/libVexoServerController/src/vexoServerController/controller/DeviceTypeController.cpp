#include "vexoServerController/controller/DeviceTypeController.h"

#include "vexoModel/model/DeviceTypeModel.h"

namespace ServerController
{
DeviceTypeController::DeviceTypeController(VexoCore::DBSimple* db)
    : ControllerBase(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::DeviceTypeModel()), db),
      ActionHandlerTrGetListControllerHelper(this)
{
    setControllerName("deviceType");
}
} // namespace ServerController
