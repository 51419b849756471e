#include "vexoServerController/threads/tcpServer/DmsVexoTcpPeerConnection.h"

#include "vexoServerController/controller/LiveStreamRequesters.h"
#include "vexoServerController/controller/UserController.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

DmsVexoTcpPeerConnection::DmsVexoTcpPeerConnection()
{
    setClassTag("dms");
}

DmsVexoTcpPeerConnection::~DmsVexoTcpPeerConnection()
{
    quitAndWait();
}

void DmsVexoTcpPeerConnection::run()
{
    try
    {
        VexoTcpPeerConnectionBase::run();
        emit initFinished();
        exec();
    }
    catch (const std::exception& e)
    {
        VexoCore::Log::exception(logName(), VEXO_LOCATION, e);
        quit();
    }
    catch (...)
    {
        VexoCore::Log::undefinedException(VEXO_LOCATION);
        quit();
    }
}

void DmsVexoTcpPeerConnection::onFinished()
{
    // The clean-up runs (and the base reports the end) even when releasing fails.
    try
    {
        releaseStreams();
    }
    VEXO_CATCH_ALL(logName())
    VexoTcpPeerConnectionBase::onFinished();
}

void DmsVexoTcpPeerConnection::releaseStreams()
{
    // Only the streams this connection asked for: another connection of the
    // same user, older or newer, keeps its own. A connection that never
    // signed in asked for none.
    if (!isAuthenticated())
        return;
    ServerController::UserController users(spDB().data());
    users.setLogName(logName());
    users.eraseRtpSenderConsumers(ServerController::LiveStreamRequesters::connection(connectionKey()));
}
