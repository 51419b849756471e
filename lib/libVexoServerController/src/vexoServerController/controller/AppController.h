#pragma once
// The application controller ("app"): a plain model and no generic actions;
// its own actions come with the server's controllers. Made per request by
// its factory in the serving thread; owned by the dispatch.
#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/ControllerFactory.h"

namespace ServerController
{
class AppController : public ControllerBase
{
public:
    explicit AppController(VexoCore::DBSimple* db);
    ~AppController() override = default;

    class Factory : public ControllerFactoryOf<AppController>
    {
    };
};
} // namespace ServerController
