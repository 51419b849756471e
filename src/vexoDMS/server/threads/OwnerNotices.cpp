/*
 * Looks up the sign of a user and hands it to a controller as the one receiver of its update push.
 * A user id without a row gives an empty sign, which is still passed on.
 */
#include "vexoDMS/server/threads/OwnerNotices.h"

#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/controller/UserController.h"

namespace Corvane
{
QString getUserSign(VexoCore::DBSimple* db, const QVariant& userId)
{
    ServerController::UserController users(db);
    if (!users.dao()->getByStrictID(userId))
        return QString();
    return users.model()->value("sign").toString();
}

void multicastSrUpdatedToOwner(ServerController::ControllerBase* controller, const QVariant& idOwner)
{
    if (!controller)
        return;
    controller->setUseThreadSendMode(false);
    controller->multicastSrUpdated({getUserSign(controller->db(), idOwner)});
}
} // namespace Corvane
