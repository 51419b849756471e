#pragma once
// Base of the user controller: a controller over the owner table named after
// it ("users"). Controller's thread only; one per request.
#include "vexoServerController/controller/baseControllers/OwnerBaseController.h"

namespace ServerController
{
class UserBaseController : public OwnerBaseController
{
public:
    UserBaseController(VexoCore::SharedPointerEx<VexoModel::ModelBase> model, VexoCore::DBSimple* db)
        : OwnerBaseController(model, db)
    {
    }
    ~UserBaseController() override = default;
};
} // namespace ServerController
