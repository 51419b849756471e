/*
 * Sends trPing through sendAction and turns an incoming saPing into the signal of that name.
 */
#include "vexoDMS/clientp2p/network/SessionBaseController.h"

namespace ClientController
{
SessionBaseController::SessionBaseController(QObject* parent) : ControllerConsoleBase(parent) {}

bool SessionBaseController::processMessage(const QString& action, SpDto message)
{
    if (action != QLatin1String("saPing"))
        return false;
    // A null message still raises the signal, with an empty object.
    emit saPing(message ? static_cast<const QJsonObject&>(*message) : QJsonObject());
    return true;
}

void SessionBaseController::trPing(QJsonObject mapParams)
{
    sendAction("trPing", mapParams);
}
} // namespace ClientController
