#pragma once
// The video archive rows ("archive"): list, and the start-up removal of the
// recordings that never ended.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch. Service code
// (start-up, the recording handler) builds one on its own connection.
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

    // Start-up, before the pipelines run: every row whose recording never
    // ended ("final" false) is deleted; its file is removed when it lies
    // inside the video base folder and kept otherwise. Throws on a database
    // failure.
    void removeNotFinalRecords(const QString& videoBasePath);

    class Factory : public ControllerFactoryOf<ArchiveController>
    {
    };
};
} // namespace ServerController
