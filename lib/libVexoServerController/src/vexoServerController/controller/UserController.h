#pragma once
// The users controller ("users"): the five generic actions over the users
// table, and the release of a signed-in user's live streams when the
// connection ends. Made per request (or by a connection's clean-up) in the
// serving thread; owned by its maker.
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/controller/baseControllers/UserBaseController.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrCreateControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrGetListControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrRemoveControllerHelper.h"
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"

namespace ServerController
{
class UserController : public UserBaseController,
                       public ActionHandlerTrCreateControllerHelper,
                       public ActionHandlerTrRemoveControllerHelper,
                       public ActionHandlerTrUpdateControllerHelper,
                       public ActionHandlerTrGetListControllerHelper,
                       public ActionHandlerTrInfoControllerHelper
{
public:
    explicit UserController(VexoCore::DBSimple* db);
    ~UserController() override = default;

    // For the user loaded in the model: hands every RTP sender key of the
    // user's cameras to the pipeline's consumer manager, which ends those
    // streams in its own thread, and clears the keys. A failed query throws
    // the database error.
    void eraseRtpSenderConsumers();

    // Removing a user and reading a user's row are for the administrator
    // (owner id 2) only; others get code 4000.
    void handleTrRemove() override;
    void handleTrInfo() override;

    class Factory : public ControllerFactoryOf<UserController>
    {
    };
};
} // namespace ServerController
