#pragma once
// Base of the group controllers, named after the group table ("userGroup").
// Controller's thread only; one per request.
#include "vexoServerController/controller/ControllerBase.h"

namespace ServerController
{
class GroupBaseController : public ControllerBase
{
public:
    GroupBaseController(VexoCore::SharedPointerEx<VexoModel::ModelBase> model, VexoCore::DBSimple* db)
        : ControllerBase(model, db)
    {
        setControllerName(_cnGroup);
    }
    ~GroupBaseController() override = default;
};
} // namespace ServerController
