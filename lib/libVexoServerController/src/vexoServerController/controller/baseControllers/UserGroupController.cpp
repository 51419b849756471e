/*
 * Builds the user-group controller by handing its base a new UserGroupModel in a shared pointer
 * and the caller's database connection.
 */
#include "vexoServerController/controller/baseControllers/UserGroupController.h"

#include "vexoModel/model/UserGroupModel.h"

namespace ServerController
{
UserGroupController::UserGroupController(VexoCore::DBSimple* db)
    : UserGroupBaseController(
          VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModelDesktopMedia::UserGroupModel()), db)
{
}
} // namespace ServerController
