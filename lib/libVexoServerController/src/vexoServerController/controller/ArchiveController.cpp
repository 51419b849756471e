#include "vexoServerController/controller/ArchiveController.h"

#include "vexoModel/model/ArchiveModel.h"

namespace ServerController
{
ArchiveController::ArchiveController(VexoCore::DBSimple* db)
    : ControllerBase(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::ArchiveModel()), db),
      ActionHandlerTrGetListControllerHelper(this)
{
    setControllerName("archive");
}

void ArchiveController::handleTrGetList()
{
    setOwnerEndWhereCondition();
    ActionHandlerTrGetListControllerHelper::handleTrGetList();
}
} // namespace ServerController
