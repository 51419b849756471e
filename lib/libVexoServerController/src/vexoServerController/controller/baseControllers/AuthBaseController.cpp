#include "vexoServerController/controller/baseControllers/AuthBaseController.h"

#include "vexoServerController/controller/baseControllers/SignInPlaces.h"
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
    // The token the sign-in gave the client's device (see SignInPlaces).
    const QString token = requestParamValue(SignInPlaces::TokenKey).toString();
    setResponseOk(token.isEmpty() ? VexoCore::DTO() : VexoCore::DTO{{SignInPlaces::TokenKey, token}});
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

void AuthBaseController::sendTryLater(qint64 waitMs, bool signGuessed, bool turnHeld)
{
    const qint64 seconds = std::max<qint64>(1, (waitMs + 999) / 1000);
    const QString reason =
        signGuessed
            ? QString(
                  "This user's password is being guessed from places it never signed in from: such places "
                  "are checked in turn, and %2. The sign-in was not checked: try again later, in %1 s (a "
                  "place or device this user signed in from before is not kept waiting)")
                  .arg(seconds)
                  .arg(turnHeld ? QString("the turn of this one comes in %1 s").arg(seconds)
                                : QString("every turn is taken: the first of them is over in %1 s, when "
                                          "this one may take a turn")
                                      .arg(seconds))
            : QString("Too many sign-in attempts without a right password came from this place: the sign-in "
                      "was not checked, try again later (in %1 s)")
                  .arg(seconds);
    setResponseFailed(TryLaterCode,
                      VexoCore::DTO{{"exception_description", reason}, {"retryAfterMs", waitMs}}, false);
    // A direct connection ends right after it; the relay link never waits.
    pushBlock4write(!requester().isNull());
    sendResponse(QStringLiteral("saAuth"), 0, MULTICAST_SR_NONE, QList<QVariant>(), 10);
    popBlock4write();
}
} // namespace ServerController
