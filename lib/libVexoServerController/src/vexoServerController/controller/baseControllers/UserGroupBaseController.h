#pragma once
// Base of the user-group controller. Controller's thread only; one per request.
#include "vexoServerController/controller/baseControllers/GroupBaseController.h"

namespace ServerController
{
class UserGroupBaseController : public GroupBaseController
{
public:
    UserGroupBaseController(VexoCore::SharedPointerEx<VexoModel::ModelBase> model, VexoCore::DBSimple* db)
        : GroupBaseController(model, db)
    {
    }
    ~UserGroupBaseController() override = default;
};
} // namespace ServerController
