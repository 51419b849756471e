/*
 * Completes the model from the field defaults, stores it as a new row and answers with that row.
 * The model carries the data throughout: it is filled first, then stored, then read back for the
 * answer.
 */
#include "vexoServerController/helper/handlers/ActionHandlerTrCreateControllerHelper.h"

#include "vexoServerController/controller/ControllerBase.h"

#include "vexoCore/Location.h"

namespace ServerController
{
const QString ActionHandlerTrCreateControllerHelper::saFn = QStringLiteral("saCreate");

void ActionHandlerTrCreateControllerHelper::handleTrCreate()
{
    runGuarded(VEXO_LOCATION, saFn, ControllerBase::MULTICAST_SR_INSERTED,
               QList<QVariant>{_controller->sign()}, true, [this] { insertRequestedRow(); });
}

void ActionHandlerTrCreateControllerHelper::insertRequestedRow()
{
    auto model = _controller->model();
    constexpr quint16 notDefaulted = 0x225A;
    for (auto it = model->fieldsList().begin(); it != model->fieldsList().end(); ++it)
    {
        // Fields matched by this mask keep their empty value and reach the store that way.
        if (it->has(static_cast<FieldProprties>(notDefaulted)))
            continue;
        // Only a null or invalid value is replaced; a zero that was sent stays zero.
        if (it->value.isNull() || !it->value.isValid())
            it->value = it->defaultValue;
    }
    // A row belongs to whoever creates it, whatever the client sent.
    if (modelHasOwner())
        model->setValue(QStringLiteral("rstIdOwner"), _controller->idOwner());
    // Must come before entryResult, which reads the model; if it throws, no success answer is set
    // and runGuarded reports the failure.
    _controller->createEntry(true);
    _controller->setResponseOk(entryResult());
}
} // namespace ServerController
