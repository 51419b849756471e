#pragma once
// The media server's client connection: the connection thread of
// VexoTcpPeerConnectionBase with the database tag "dms"; when it ends it
// releases the live streams it asked for. Made by TcpServer in the listener thread, runs in its own
// thread; owned by the server's registries.
#include "vexoServerController/threads/tcpServer/VexoTcpPeerConnectionBase.h"

class DmsVexoTcpPeerConnection : public VexoTcpPeerConnectionBase
{
    Q_OBJECT
public:
    DmsVexoTcpPeerConnection();
    ~DmsVexoTcpPeerConnection() override;

protected:
    void run() override;
    void onFinished() override;

private:
    void releaseStreams();
};
