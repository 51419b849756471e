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
    if (!db())
        return false;
    auto m = model();
    const QString sql = "SELECT id, blocked FROM " + m->tableName() + " WHERE sign=:sign AND pwd=:pwd";
    try
    {
        QSqlQuery query =
            db()->execSelect(sql, {{":sign", m->value("sign")}, {":pwd", m->value("pwd").toString()}});
        // A blocked user is refused like a wrong password.
        while (query.next())
            if (!query.value(1).toBool())
            {
                // The session is the row that matched, even when the sign
                // was given to a new user since it was read before.
                m->setIdValue(query.value(0));
                return true;
            }
    }
    catch (const std::exception& e)
    {
        VexoCore::Log::warn(logName(), QString("%1\n%2").arg(QString::fromStdString(e.what()), sql));
    }
    return false;
}
} // namespace ServerController
