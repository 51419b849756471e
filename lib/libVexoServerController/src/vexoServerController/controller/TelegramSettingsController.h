#pragma once
// Telegram settings ("telegramSettings"): info and update.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch.
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"

namespace ServerController
{
class TelegramSettingsController : public ControllerBase,
                                   public ActionHandlerTrInfoControllerHelper,
                                   public ActionHandlerTrUpdateControllerHelper
{
public:
    explicit TelegramSettingsController(VexoCore::DBSimple* db);
    ~TelegramSettingsController() override = default;

    class Factory : public ControllerFactoryOf<TelegramSettingsController>
    {
    };
};
} // namespace ServerController
