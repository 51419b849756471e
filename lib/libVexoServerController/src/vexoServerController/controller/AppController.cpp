#include "vexoServerController/controller/AppController.h"

namespace ServerController
{
AppController::AppController(VexoCore::DBSimple* db)
    : ControllerBase(VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModel::ModelBase()), db)
{
    setControllerName("app");
}
} // namespace ServerController
