#include "vexoServerController/controller/OwnerNotices.h"

#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/UserController.h"

#include "vexoCore/Log.h"

#include <exception>

namespace ServerController
{
QString OwnerNotices::userSign(VexoCore::DBSimple* db, const QVariant& userId)
{
    try
    {
        UserController users(db);
        if (!users.dao()->getByStrictID(userId))
            return QString();
        return users.model()->value("sign").toString();
    }
    catch (const std::exception& e)
    {
        VexoCore::Log::error("main", QString("Failed to read the sign of user '%1': %2")
                                         .arg(userId.toString(), QString::fromUtf8(e.what())));
        return QString();
    }
}

void OwnerNotices::multicastSrUpdatedToOwner(ControllerBase* controller, const QVariant& idOwner)
{
    if (!controller)
        return;
    controller->setUseThreadSendMode(false);
    controller->multicastSrUpdated(QList<QVariant>{userSign(controller->db(), idOwner)});
}
} // namespace ServerController
