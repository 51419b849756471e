#pragma once
// The controller registered under "peersManager". Thread: the request's
// thread; owned by the dispatch for one request.
#include "vexoServerController/controller/ControllerFactory.h"
#include "vexoServerController/controller/baseControllers/peer/PeersManagerBaseController.h"

namespace ServerController
{
class PeersManagerController : public PeersManagerBaseController
{
public:
    explicit PeersManagerController(VexoCore::DBSimple* db) : PeersManagerBaseController(db) {}

    class Factory : public ControllerFactoryOf<PeersManagerController>
    {
    };
};
} // namespace ServerController
