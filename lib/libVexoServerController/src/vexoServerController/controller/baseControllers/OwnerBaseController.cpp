#include "vexoServerController/controller/baseControllers/OwnerBaseController.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QSqlError>

namespace ServerController
{
OwnerBaseController::OwnerBaseController(VexoCore::SharedPointerEx<VexoModel::ModelBase> model,
                                         VexoCore::DBSimple* db)
    : ControllerBase(model, db)
{
    setControllerName(_cnOwner);
}

bool OwnerBaseController::checkSignAndPwd() const
{
    auto m = model();
    const QString sql = "SELECT id, blocked FROM " + m->tableName() + " WHERE sign=:sign AND pwd=:pwd";
    QSqlQuery query = db()->execSelect(sql, {{":sign", m->value("sign")}, {":pwd", m->value("pwd")}});
    // A blocked user is refused like a wrong password.
    while (query.next())
        if (!query.value(1).toBool())
            return true;
    return false;
}
} // namespace ServerController
