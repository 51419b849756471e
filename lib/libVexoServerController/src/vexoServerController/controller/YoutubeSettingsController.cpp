#include "vexoServerController/controller/YoutubeSettingsController.h"

#include "vexoModel/model/YoutubeSettingsModel.h"

namespace ServerController
{
YoutubeSettingsController::YoutubeSettingsController(VexoCore::DBSimple* db)
    : ControllerBase(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::YoutubeSettingsModel()),
          db),
      ActionHandlerTrInfoControllerHelper(this), ActionHandlerTrUpdateControllerHelper(this)
{
    setControllerName("youtubeSettings");
}
} // namespace ServerController
