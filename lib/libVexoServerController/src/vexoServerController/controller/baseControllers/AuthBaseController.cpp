#include "vexoServerController/controller/baseControllers/AuthBaseController.h"

#include "vexoServerController/threads/tcpServer/VexoTcpPeerConnectionBase.h"

#include <algorithm>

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

void AuthBaseController::sendTryLater(qint64 waitMs)
{
    const qint64 seconds = std::max<qint64>(1, (waitMs + 999) / 1000);
    setResponseFailed(TryLaterCode,
                      VexoCore::DTO{{"exception_description",
                                     QString("Too many sign-in attempts without a right password came from "
                                             "your address: the sign-in was not checked, try again later "
                                             "(in %1 s)")
                                         .arg(seconds)}},
                      false);
    // A direct connection ends right after it; the relay link never waits.
    pushBlock4write(!requester().isNull());
    sendResponse(QStringLiteral("saAuth"), 0, MULTICAST_SR_NONE, QList<QVariant>(), 10);
    popBlock4write();
}
} // namespace ServerController
