#include "vexoServerController/controller/ImageController.h"

#include "vexoModel/model/ImageModel.h"

namespace ServerController
{
ImageController::ImageController(VexoCore::DBSimple* db)
    : ControllerBase(VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::ImageModel()),
                     db),
      ActionHandlerTrGetListControllerHelper(this), ActionHandlerTrCreateControllerHelper(this),
      ActionHandlerTrUpdateControllerHelper(this), ActionHandlerTrInfoControllerHelper(this),
      ActionHandlerTrRemoveControllerHelper(this)
{
    setControllerName("image");
}

void ImageController::handleTrGetList()
{
    setOwnerEndWhereCondition();
    ActionHandlerTrGetListControllerHelper::handleTrGetList();
}
} // namespace ServerController
