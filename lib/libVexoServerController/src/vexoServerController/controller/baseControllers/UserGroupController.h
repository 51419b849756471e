#pragma once
// The user-group controller ("userGroup"): no generic action handlers, so the
// five generic actions are accepted and answered with nothing. Made per
// request by its factory in the serving thread; owned by the dispatch.
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/controller/baseControllers/UserGroupBaseController.h"

namespace ServerController
{
class UserGroupController : public UserGroupBaseController
{
public:
    explicit UserGroupController(VexoCore::DBSimple* db);
    ~UserGroupController() override = default;

    class Factory : public ControllerFactoryOf<UserGroupController>
    {
    };
};
} // namespace ServerController
