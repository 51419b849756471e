#include "vexoServerController/controller/StorageSettingsController.h"

#include "vexoModel/model/StorageSettingsModel.h"

namespace ServerController
{
StorageSettingsController::StorageSettingsController(VexoCore::DBSimple* db)
    : ControllerBase(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::StorageSettingsModel()),
          db),
      ActionHandlerTrInfoControllerHelper(this), ActionHandlerTrUpdateControllerHelper(this)
{
    // The storage settings are the system's, not the requester's.
    ActionHandlerTrUpdateControllerHelper::setUseRstIdOwner(false);
    setControllerName("storageSettings");
}
} // namespace ServerController
