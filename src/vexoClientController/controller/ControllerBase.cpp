/*
 * Builds a message from an action and its parameters, then either emits it through the shared
 * network object or appends it to a buffer. Network pointer, buffer flag and buffer are static, so
 * switching buffering on holds back the sends of every controller. Call setClientNetwork before
 * anything is emitted. A batch runs as onBufferCmd, the sendAction calls, then sendBufferCmd, with
 * offBufferCmd to return to direct sending.
 */
#include "vexoClientController/controller/ControllerBase.h"

#include "vexoClientController/network/ClientNetworkSimple.h"

#include <atomic>

namespace ClientController
{
namespace
{
std::atomic<qint64> s_objectCounter{0};
}

VexoCore::SharedPointerEx<ClientBase::ClientNetworkSimple> ControllerBase::s_clientNetwork;
bool ControllerBase::s_bufferCmd = false;
QList<VexoCore::DTO> ControllerBase::s_cmdBuffer;

ControllerBase::ControllerBase() : m_objectNumber(QString::number(++s_objectCounter)) {}

ControllerBase::~ControllerBase() = default;

bool ControllerBase::processMessage(const QString&, SpDto)
{
    return false;
}

void ControllerBase::sendAction(const QString& action, QJsonObject params)
{
    // A controller named "users" sending "trInfo" yields FN "users_trInfo"; "_receiver" lets a
    // list answer be matched to this object.
    VexoCore::DTO message{{"FN", m_controllerName + "_" + action}, {"_receiver", m_objectNumber}};
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        message.insert(it.key(), it.value());
    if (s_bufferCmd)
    {
        s_cmdBuffer.append(message);
        return;
    }
    ClientBase::ClientNetworkSimple* network = s_clientNetwork.data();
    emit network->sendMessageSignal(VexoCore::DTO::makeShared(message), false,
                                    network->isWrapMessageForP2P());
}

void ControllerBase::setClientNetwork(
    const VexoCore::SharedPointerEx<ClientBase::ClientNetworkSimple>& network)
{
    s_clientNetwork = network;
}

VexoCore::SharedPointerEx<ClientBase::ClientNetworkSimple> ControllerBase::clientNetwork()
{
    return s_clientNetwork;
}

void ControllerBase::onBufferCmd()
{
    // Emptied here because sendBufferCmd leaves the list filled.
    s_cmdBuffer.clear();
    s_bufferCmd = true;
}

void ControllerBase::offBufferCmd()
{
    s_bufferCmd = false;
}

void ControllerBase::sendBufferCmd(bool blockThread)
{
    ClientBase::ClientNetworkSimple* network = s_clientNetwork.data();
    emit network->sendListMessages(VexoCore::DTO::makeShared(s_cmdBuffer), blockThread);
}
} // namespace ClientController
