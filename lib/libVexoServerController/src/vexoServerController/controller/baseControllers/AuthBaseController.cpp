#include "vexoServerController/controller/baseControllers/AuthBaseController.h"

#include "vexoServerController/threads/tcpServer/VexoTcpPeerConnectionBase.h"

namespace ServerController
{
AuthBaseController::AuthBaseController(VexoCore::DBSimple* db)
    : ControllerBase(VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModel::ModelBase()), db)
{
    setControllerName("auth");
}

bool AuthBaseController::execAction(const QString& action)
{
    if (action != QLatin1String("trAuth"))
        return false;
    setResponseOk(VexoCore::DTO());
    sendResponse(QStringLiteral("saAuth"), 0, MULTICAST_SR_NONE, QList<QVariant>(), 10);
    return true;
}

void AuthBaseController::sendSaFailed(VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> connection)
{
    if (connection.isNull())
        return;
    const SpDto message = VexoCore::DTO::makeShared(VexoCore::DTO{
        {"FN", QString("%1_saFailed").arg(controllerName())}, {"code", requestParamValue("code")}});
    if (useThreadSendMode())
        connection->sendMessageSlot(message, true);
    else
        emit connection->sendMessageSignal(message, true);
}
} // namespace ServerController
