#pragma once
// Camera logins ("devicePassword"), the pairs a camera search tries: the five
// generic actions, for the administrator only (anyone else gets code 4000).
// The rows have no owner column: one list for the whole server. Answers show
// PasswordMask in place of a stored password; an update whose "password" is
// absent or the mask keeps the stored one.
// Request controller: made per request by its factory in the thread that
// serves the request, used there only; owned by the dispatch. Search workers
// make short-lived ones on their own connection to read the pairs.
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrCreateControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrRemoveControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"

namespace ServerController
{
class DevicePasswordController : public ControllerBase,
                                 public ActionHandlerTrGetListControllerHelper,
                                 public ActionHandlerTrCreateControllerHelper,
                                 public ActionHandlerTrInfoControllerHelper,
                                 public ActionHandlerTrUpdateControllerHelper,
                                 public ActionHandlerTrRemoveControllerHelper
{
public:
    // Shown in answers in place of a non-empty stored password.
    static const QString PasswordMask;

    explicit DevicePasswordController(VexoCore::DBSimple* db);
    ~DevicePasswordController() override = default;

    void handleTrGetList() override;
    void handleTrCreate() override;
    void handleTrInfo() override;
    void handleTrUpdate() override;
    void handleTrRemove() override;
    void updateEntry(const bool& commit) override;

    class Factory : public ControllerFactoryOf<DevicePasswordController>
    {
    };

protected:
    void maskAnswer(VexoCore::DTO& answer) const override;
};
} // namespace ServerController
