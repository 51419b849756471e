#include "vexoServerController/controller/TelegramSettingsController.h"

#include "vexoModel/model/TelegramSettingsModel.h"

namespace ServerController
{
TelegramSettingsController::TelegramSettingsController(VexoCore::DBSimple* db)
    : ControllerBase(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::TelegramSettingsModel()),
          db),
      ActionHandlerTrInfoControllerHelper(this), ActionHandlerTrUpdateControllerHelper(this)
{
    setControllerName("telegramSettings");
}
} // namespace ServerController
