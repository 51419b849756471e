#include "vexoServerController/threads/tcpServer/DmsVexoTcpPeerConnection.h"

#include "vexoServerController/controller/UserController.h"
#include "vexoServerController/threads/tcpServer/VexoTcpServerBase.h"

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
    auto server = vexoTcpServerBase();
    if (!isAuthenticated())
        return;
    // A connection that a newer one of the same user has replaced leaves the
    // streams alone: the newer connection uses them.
    if (server->baseVexoConnection(sign()).QSharedPointer<VexoTcpPeerConnectionBase>::data() != this)
        return;
    ServerController::UserController users(spDB().data());
    users.setLogName(logName());
    users.model()->setValue("sign", sign());
    if (users.dao()->getByUnique("sign"))
        users.eraseRtpSenderConsumers();
}
