/*
 * Loads one row into the controller's model and answers with its visible fields. The owner-checked
 * lookup is used when the switch is on and the model has an owner column; otherwise the id alone
 * decides.
 */
#include "vexoServerController/helper/handlers/ActionHandlerTrInfoControllerHelper.h"

#include "vexoServerController/controller/ControllerBase.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

namespace ServerController
{
const QString ActionHandlerTrInfoControllerHelper::saFn = QStringLiteral("saInfo");

void ActionHandlerTrInfoControllerHelper::handleTrInfo()
{
    runGuarded(VEXO_LOCATION, saFn, ControllerBase::MULTICAST_SR_NONE, QList<QVariant>(), true,
               [this]
               {
                   auto model = _controller->model();
                   if (useRstIdOwner && modelHasOwner())
                   {
                       // A row that does not exist and one owned by someone else both end in code
                       // 5, so the answer does not tell the requester which it was.
                       if (!loadOwnedRow())
                       {
                           // In this dump rstIdOwner is the requester's id, written by
                           // loadOwnedRow, and not the owner of the row that was asked for.
                           _controller->requestLine(
                               spdlog::level::err,
                               QString("%1. Failed to _controller->dao()->getByUnique.Model dump: '%2'")
                                   .arg(VEXO_LOCATION, model->dumpFieldsToString()));
                           throw 5;
                       }
                   }
                   else if (!_controller->dao()->getByID())
                   {
                       _controller->requestLine(
                           spdlog::level::err,
                           QString("%1. Failed to _controller->dao()->getByID.Model dump: '%2'")
                               .arg(VEXO_LOCATION, model->dumpFieldsToString()));
                       throw 5;
                   }
                   VexoCore::DTO entry;
                   // Copies from the model, so it must follow a successful load.
                   model->appendFieldListToDto(entry, false);
                   _controller->setResponseOk(VexoCore::DTO{{"entry", QJsonObject(entry)}});
               });
}
} // namespace ServerController
