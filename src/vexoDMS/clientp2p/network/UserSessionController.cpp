/*
 * Construction names the controller and ties the base's ping handling to the router's
 * userSessionMessage signal.
 */
#include "vexoDMS/clientp2p/network/UserSessionController.h"

namespace P2PClientController
{
UserSessionController::UserSessionController(QObject* parent) : SessionBaseController(parent)
{
    m_controllerName = "userSession";
    listenToRouter(SIGNAL(userSessionMessage(const QString&, SpDto)));
}
} // namespace P2PClientController
