/*
 * Writes the client's changed values to a row and answers with the result. The request is stripped
 * of the owner first, then ownership is checked, and only then is the row stored.
 */
#include "vexoServerController/helper/handlers/ActionHandlerTrUpdateControllerHelper.h"

#include "vexoServerController/controller/ControllerBase.h"

#include "vexoCore/Location.h"

#include <QJsonObject>

namespace ServerController
{
const QString ActionHandlerTrUpdateControllerHelper::saFn = QStringLiteral("saUpdate");

void ActionHandlerTrUpdateControllerHelper::handleTrUpdate()
{
    runGuarded(VEXO_LOCATION, saFn, ControllerBase::MULTICAST_SR_UPDATED,
               QList<QVariant>{_controller->sign()}, true, [this] { updateRequestedRow(); });
}

void ActionHandlerTrUpdateControllerHelper::updateRequestedRow()
{
    if (modelHasOwner())
    {
        // The owner of a row never changes through a client's update.
        QJsonObject values = _controller->requestParamValue("values").toObject();
        // Done even when the ownership check is switched off.
        if (values.contains(QStringLiteral("rstIdOwner")))
        {
            values.remove(QStringLiteral("rstIdOwner"));
            // values is a copy, so the shortened object has to be put back into the request to
            // take effect.
            _controller->setRequestParamsValue("values", values);
        }
        if (_useRstIdOwner && !loadOwnedRow())
            throw 5;
    }
    // A failed ownership check has already thrown 5, so nothing is written then.
    _controller->updateEntry(true);
    _controller->setResponseOk(entryResult());
}
} // namespace ServerController
