#pragma once
// The media server's listening server: one DmsVexoTcpPeerConnection thread
// per accepted socket. Lives in the listener thread; one per program.
#include "vexoServerController/threads/tcpServer/VexoTcpServerBase.h"

class TcpServer : public VexoTcpServerBase
{
    Q_OBJECT
public:
    TcpServer() = default;
    ~TcpServer() override = default;

protected:
    void incomingConnection(qintptr socketDescriptor) override;
};
