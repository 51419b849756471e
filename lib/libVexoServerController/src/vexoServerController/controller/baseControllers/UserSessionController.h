#pragma once
// The media server's session controller ("userSession"). Made per request by
// its factory in the connection's thread; owned by the dispatch.
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/controller/baseControllers/SessionBaseController.h"

namespace ServerController
{
class UserSessionController : public SessionBaseController
{
public:
    explicit UserSessionController(VexoCore::DBSimple* db) : SessionBaseController(db) {}
    ~UserSessionController() override = default;

    class Factory : public ControllerFactoryOf<UserSessionController>
    {
    };
};
} // namespace ServerController
