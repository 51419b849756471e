/*
 * Deletes one row after an optional ownership check and answers with an empty result.
 */
#include "vexoServerController/helper/handlers/ActionHandlerTrRemoveControllerHelper.h"

#include "vexoServerController/controller/ControllerBase.h"

#include "vexoCore/Location.h"

namespace ServerController
{
const QString ActionHandlerTrRemoveControllerHelper::saFn = QStringLiteral("saRemove");

void ActionHandlerTrRemoveControllerHelper::handleTrRemove()
{
    runGuarded(VEXO_LOCATION, saFn, ControllerBase::MULTICAST_SR_NONE, QList<QVariant>(), true,
               [this]
               {
                   // A model without an owner column (device passwords) is not owner-checked.
                   if (_useRstIdOwner && modelHasOwner() && !loadOwnedRow())
                       throw 5;
                   // Reached only when the check above passed or did not apply; a throw of 5 there
                   // leaves the row untouched and is answered as code 5.
                   _controller->removeEntry(true);
                   _controller->setResponseOk(VexoCore::DTO());
               });
}
} // namespace ServerController
