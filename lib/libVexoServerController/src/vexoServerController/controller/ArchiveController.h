#pragma once
// The video archive rows ("archive"): list.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch.
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"

namespace ServerController
{
class ArchiveController : public ControllerBase, public ActionHandlerTrGetListControllerHelper
{
public:
    explicit ArchiveController(VexoCore::DBSimple* db);
    ~ArchiveController() override = default;

    // Lists only the requester's own rows.
    void handleTrGetList() override;

    class Factory : public ControllerFactoryOf<ArchiveController>
    {
    };
};
} // namespace ServerController
