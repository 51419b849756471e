#pragma once
// The media server's "auth" controller as registered. Made per request by its
// factory in the connection's thread; owned by the dispatch.
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/controller/baseControllers/AuthBaseController.h"

namespace ServerController
{
class AuthController : public AuthBaseController
{
public:
    explicit AuthController(VexoCore::DBSimple* db) : AuthBaseController(db) {}
    ~AuthController() override = default;

    class Factory : public ControllerFactoryOf<AuthController>
    {
    };
};
} // namespace ServerController
