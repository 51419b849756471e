/*
 * Gives each incoming socket descriptor a new connection object and passes both to the base
 * class's acceptConnection.
 */
#include "vexoServerController/threads/tcpServer/TcpServer.h"

#include "vexoServerController/threads/tcpServer/DmsVexoTcpPeerConnection.h"

void TcpServer::incomingConnection(qintptr socketDescriptor)
{
    acceptConnection(socketDescriptor,
                     VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase>(new DmsVexoTcpPeerConnection()));
}
