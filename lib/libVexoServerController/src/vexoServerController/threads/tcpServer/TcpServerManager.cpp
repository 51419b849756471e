/*
 * Runs the listener thread: the base run comes first, then initFinished tells waiters it is done,
 * and the event loop holds the thread until quit, when the server is closed.
 */
#include "vexoServerController/threads/tcpServer/TcpServerManager.h"

#include "vexoServerController/threads/tcpServer/VexoTcpServerBase.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

TcpServerManager::~TcpServerManager()
{
    quitAndWait();
}

void TcpServerManager::run()
{
    try
    {
        VexoTcpServerManagerBase::run();
        VexoCore::Log::info(
            logName(),
            QString("Tcp server listen port '%1'").arg(paramsValue(QStringLiteral("port")).toString()));
        emit initFinished();
        exec();
        spVexoTcpServerBase()->close();
    }
    VEXO_CATCH_ALL(logName())
}
