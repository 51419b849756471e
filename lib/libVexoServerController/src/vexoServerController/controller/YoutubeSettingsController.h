#pragma once
// YouTube settings ("youtubeSettings"): info and update.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch.
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"

namespace ServerController
{
class YoutubeSettingsController : public ControllerBase,
                                  public ActionHandlerTrInfoControllerHelper,
                                  public ActionHandlerTrUpdateControllerHelper
{
public:
    explicit YoutubeSettingsController(VexoCore::DBSimple* db);
    ~YoutubeSettingsController() override = default;

    class Factory : public ControllerFactoryOf<YoutubeSettingsController>
    {
    };
};
} // namespace ServerController
