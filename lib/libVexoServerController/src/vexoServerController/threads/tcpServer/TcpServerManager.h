#pragma once
// The media server's listener thread: listens, then runs the event loop in
// which every connection is accepted and every finished one is dropped; the
// listening socket is closed in this thread when the loop ends. One per
// program (made at start-up, owned through SharedPointerEx).
#include "vexoServerController/threads/tcpServer/VexoTcpServerManagerBase.h"

class TcpServerManager : public VexoTcpServerManagerBase
{
    Q_OBJECT
public:
    TcpServerManager() = default;
    ~TcpServerManager() override;

protected:
    void run() override;
};
