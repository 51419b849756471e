/*
 * Finds the sign of a row's owner in the users table and hands it to the controller's multicast,
 * reading on the controller's own connection when it has one.
 */
#include "vexoDMS/helper/OwnerNotices.h"

#include "vexoDMS/Bootstrap.h"

#include "vexoCore/Log.h"
#include "vexoCore/db/DBSimple.h"
#include "vexoServerController/controller/UserController.h"

#include <exception>

namespace Corvane
{
QString getUserSign(const QVariant& userId, VexoCore::DBSimple* db)
{
    try
    {
        // Declared outside the branch so that a connection opened here outlives the reads through
        // users below.
        VexoCore::SharedPointerEx<VexoCore::DBSimple> own;
        if (!db)
        {
            own = VexoCore::openWorkerDB(Bootstrap::dbFolder());
            db = own.data();
        }
        ServerController::UserController users(db);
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

void multicastSrUpdatedToOwner(ServerController::ControllerBase* controller, const QVariant& idOwner)
{
    if (!controller)
        return;
    // Stays in force after the call: the mode is not switched back.
    controller->setUseThreadSendMode(false);
    // An owner whose sign cannot be read still reaches the multicast, as an empty text.
    controller->multicastSrUpdated({getUserSign(idOwner, controller->db())});
}
} // namespace Corvane
