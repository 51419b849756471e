#include "vexoDMS/clientp2p/network/UserSessionController.h"

#include "vexoClientController/network/ClientNetworkSimple.h"
#include "vexoClientController/network/HandleReceivedMessagesBase.h"

namespace P2PClientController
{
UserSessionController::UserSessionController(QObject* parent) : SessionBaseController(parent)
{
    m_controllerName = "userSession";
    const VexoCore::SharedPointerEx<ClientBase::HandleReceivedMessagesBase> router(
        clientNetwork()->handleReceivedMessages());
    connect(router.data(), SIGNAL(userSessionMessage(const QString&, SpDto)), this,
            SLOT(onMessageReceived(const QString&, SpDto)));
}
} // namespace P2PClientController
