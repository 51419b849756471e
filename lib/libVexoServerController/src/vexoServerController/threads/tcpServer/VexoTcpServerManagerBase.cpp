/*
 * Sends DTOs by sign or by broadcast through the listening server it holds, and ties the lifetime
 * of that server and the connection table to the listener thread. A send by sign asks the server
 * for the sign's connections and hands the message to each, by a direct slot call in sendMessage
 * and by a signal in the MT variants. A sign with no connection gets nothing, and the caller is
 * not told. The server must be set before the first send, since the sends use it without a check.
 */
#include "vexoServerController/threads/tcpServer/VexoTcpServerManagerBase.h"

#include "vexoServerController/threads/tcpServer/VexoGlobalTableConnectionBase.h"
#include "vexoServerController/threads/tcpServer/VexoTcpPeerConnectionBase.h"
#include "vexoServerController/threads/tcpServer/VexoTcpServerBase.h"

VexoTcpServerManagerBase::VexoTcpServerManagerBase() = default;

VexoTcpServerManagerBase::~VexoTcpServerManagerBase()
{
    // The thread has to end first: until then it may still use the server and the table, whose
    // references are dropped next.
    quitAndWait();
    m_table.reset();
    m_server.reset();
}

// Every connection signed in as the sign gets the message: a second client
// of the same user never silences the first.
void VexoTcpServerManagerBase::sendMessage(const QVariant& sign, VexoCore::DTO& dto, bool block4write)
{
    // makeShared runs anew for each connection, so two clients of one sign do not share one DTO
    // object.
    for (const auto& connection : m_server->vexoConnections(sign))
        connection->sendMessageSlot(VexoCore::DTO::makeShared(dto), block4write);
}

void VexoTcpServerManagerBase::sendMessage(const QVariant& sign, QList<VexoCore::DTO>& lstDto,
                                           bool block4write)
{
    for (const auto& connection : m_server->vexoConnections(sign))
        connection->sendMessageSlot(VexoCore::DTO::makeShared(lstDto), block4write);
}

void VexoTcpServerManagerBase::sendMessageMT(QVariant sign, SpDto dto, bool block4write)
{
    // Here every connection's signal carries the same shared DTO, so it must not be changed once
    // it has been passed in.
    for (const auto& connection : m_server->vexoConnections(sign))
        emit connection->sendMessageSignal(dto, block4write);
}

void VexoTcpServerManagerBase::sendMessageMT(QVariant sign, QList<SpDto>& lstDto, bool block4write)
{
    for (const auto& connection : m_server->vexoConnections(sign))
        emit connection->sendMessageSignal(lstDto, block4write);
}

void VexoTcpServerManagerBase::sendBroadcastMessage(SpDto dto, bool block4write)
{
    m_server->sendBroadcastMessage(dto, block4write);
}

void VexoTcpServerManagerBase::sendBroadcastMessage(QList<SpDto>& lstDto, bool block4write)
{
    m_server->sendBroadcastMessage(lstDto, block4write);
}

void VexoTcpServerManagerBase::setSpVexoTcpServerBase(VexoCore::SharedPointerEx<VexoTcpServerBase> server)
{
    // The base class keeps its own pointer to the server, so both are set together and refer to
    // the same object.
    setSpTcpServerBase(server.template staticCast<VexoCore::TcpServerBase>());
    m_server = server;
}

VexoCore::SharedPointerEx<VexoTcpServerBase> VexoTcpServerManagerBase::spVexoTcpServerBase() const
{
    return m_server;
}

void VexoTcpServerManagerBase::setSpVexoGlobalTableConnections(
    VexoCore::SharedPointerEx<VexoGlobalTableConnectionBase> table)
{
    m_table = table;
}

VexoCore::SharedPointerEx<VexoGlobalTableConnectionBase>
VexoTcpServerManagerBase::spVexoGlobalTableConnections() const
{
    return m_table;
}
