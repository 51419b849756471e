/*
 * Connects the router's peer manager messages to the item while it is constructed.
 */
#include "vexoDMC/client/controllers/PeersManagerController.h"

#include "vexoClientController/network/ClientNetworkSimple.h"
#include "vexoClientController/network/HandleReceivedMessagesBase.h"

namespace ClientController
{
PeersManagerController::PeersManagerController(QQuickItem* parent) : PeersManagerBaseController(parent)
{
    // The client network must be set before construction, as the router comes from it.
    const QSharedPointer<ClientBase::HandleReceivedMessagesBase> router =
        clientNetwork()->handleReceivedMessages();
    connect(router.data(), SIGNAL(peersManagerMessage(QString, SpDto)), this,
            SLOT(onMessageReceived(QString, SpDto)));
}
} // namespace ClientController
