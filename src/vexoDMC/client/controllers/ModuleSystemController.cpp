/*
 * Turns six requests into calls of sendAndCatch and answers into signals. Each request method
 * passes its own name as the action, with the caller's parameters. Answers go through
 * processMessage, where the base class has first claim and the rest are matched by receiver, then
 * by action.
 */
#include "vexoDMC/client/controllers/ModuleSystemController.h"

#include "vexoDMC/client/models/ModuleSystemModel.h"

namespace ClientController
{
ModuleSystemController::ModuleSystemController(QQuickItem* parent) : ListControllerBase(parent)
{
    useOwnList(
        QStringLiteral("moduleSystem"),
        [] { return QSharedPointer<VexoModel::ModelBase>(new VexoModelDesktopMedia::ModuleSystemModel()); });
    connectRouter(SIGNAL(moduleSystemMessage(QString, SpDto)));
}

void ModuleSystemController::trModuleList(VexoCore::DTO& mapParams)
{
    sendAndCatch("trModuleList", mapParams);
}
void ModuleSystemController::trActiveModuleList(VexoCore::DTO& mapParams)
{
    sendAndCatch("trActiveModuleList", mapParams);
}
void ModuleSystemController::trModuleOn(VexoCore::DTO& mapParams)
{
    sendAndCatch("trModuleOn", mapParams);
}
void ModuleSystemController::trModuleOff(VexoCore::DTO& mapParams)
{
    sendAndCatch("trModuleOff", mapParams);
}
void ModuleSystemController::trGetParams(VexoCore::DTO& mapParams)
{
    sendAndCatch("trGetParams", mapParams);
}
void ModuleSystemController::trSetParams(VexoCore::DTO& mapParams)
{
    sendAndCatch("trSetParams", mapParams);
}

// True means the message was taken, by the base class or by one emitted signal; a foreign receiver
// or an unknown action gives false.
bool ModuleSystemController::processMessage(const QString& action, SpDto message)
{
    if (ListControllerBase::processMessage(action, message))
        return true;
    // The receiver may be a JSON number or text, but m_objectNumber is compared as text. Going
    // through qint64 keeps the digits: 1234567 becomes "1234567", where formatting the double
    // directly would give "1.23457e+06".
    const QJsonValue receiver = message->value("_receiver");
    const QString receiverText =
        receiver.isDouble() ? QString::number(qint64(receiver.toDouble())) : receiver.toString();
    if (receiverText != m_objectNumber)
        return false;
    const QJsonObject map = *message;
    if (action == QLatin1String("saModuleList"))
        emit saModuleList(map);
    else if (action == QLatin1String("saModuleOn"))
        emit saModuleOn(map);
    else if (action == QLatin1String("saModuleOff"))
        emit saModuleOff(map);
    else if (action == QLatin1String("saActiveModuleList"))
        emit saActiveModuleList(map);
    else if (action == QLatin1String("saGetParams"))
        emit saGetParams(map);
    else if (action == QLatin1String("saSetParams"))
        emit saSetParams(map);
    else
        return false;
    return true;
}
} // namespace ClientController
