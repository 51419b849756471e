#pragma once
// Storage settings ("storageSettings"): info and update; update does not check the owner.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch.
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"

namespace ServerController
{
class StorageSettingsController : public ControllerBase,
                                  public ActionHandlerTrInfoControllerHelper,
                                  public ActionHandlerTrUpdateControllerHelper
{
public:
    explicit StorageSettingsController(VexoCore::DBSimple* db);
    ~StorageSettingsController() override = default;

    class Factory : public ControllerFactoryOf<StorageSettingsController>
    {
    };
};
} // namespace ServerController
