#pragma once
// The media server's one global connection table
// (SpSingleton<VexoGlobalTableConnection>::instance(), made at start-up on
// the main thread).
#include "vexoServerController/threads/tcpServer/VexoGlobalTableConnectionBase.h"

class VexoGlobalTableConnection : public VexoGlobalTableConnectionBase
{
public:
    VexoGlobalTableConnection() = default;
    ~VexoGlobalTableConnection() override = default;
};
