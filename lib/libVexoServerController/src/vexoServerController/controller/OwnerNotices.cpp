/*
 * Finds the sign of a user row and pushes a controller's update notice to it, over that
 * controller's own database connection.
 */
#include "vexoServerController/controller/OwnerNotices.h"

#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/UserController.h"

namespace ServerController
{
QString OwnerNotices::userSign(VexoCore::DBSimple* db, const QVariant& userId)
{
    UserController users(db);
    if (!users.dao()->getByStrictID(userId))
        return QString();
    return users.model()->value("sign").toString();
}

void OwnerNotices::multicastSrUpdatedToOwner(ControllerBase* controller, const QVariant& idOwner)
{
    if (!controller)
        return;
    controller->setUseThreadSendMode(false);
    // An owner without a row gives an empty sign, which is still passed on as the single
    // recipient.
    controller->multicastSrUpdated(QList<QVariant>{userSign(controller->db(), idOwner)});
}
} // namespace ServerController
