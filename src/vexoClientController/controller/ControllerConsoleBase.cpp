/*
 * Feeds messages from a router signal into processMessage for controllers without a visual item.
 * The network has to be set before listenToRouter is called.
 */
#include "vexoClientController/controller/ControllerConsoleBase.h"

#include "vexoClientController/network/ClientNetworkSimple.h"
#include "vexoClientController/network/HandleReceivedMessagesBase.h"

namespace ClientController
{
ControllerConsoleBase::ControllerConsoleBase(QObject* parent) : QObject(parent) {}

void ControllerConsoleBase::onMessageReceived(const QString& actionName, SpDto mapParams)
{
    processMessage(actionName, mapParams);
}

void ControllerConsoleBase::listenToRouter(const char* routerSignal)
{
    const VexoCore::SharedPointerEx<ClientBase::HandleReceivedMessagesBase> router(
        clientNetwork()->handleReceivedMessages());
    // Connected by text, since the signal is chosen at run time; a wrong signature shows up then,
    // not while compiling.
    connect(router.data(), routerSignal, this, SLOT(onMessageReceived(const QString&, SpDto)));
}
} // namespace ClientController
