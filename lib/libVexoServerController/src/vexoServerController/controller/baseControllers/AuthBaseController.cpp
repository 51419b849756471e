/*
 * Builds the answers a client gets to a sign-in: success with the device token, a bare refusal, or
 * a request to come back later. Success and delay go out as the "saAuth" response, while the
 * refusal is written straight to a given connection. The delay answer takes its text from
 * tryLaterReason, which turns an Admission into words and whole seconds.
 */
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

// Checks no password itself; it only reports success, so the sign-in must have been decided
// before. Without a token the answer carries no token field at all.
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
    // In thread-send mode the slot is called directly; otherwise the message goes out through the
    // connection's signal.
    if (useThreadSendMode())
        connection->sendMessageSlot(message, true);
    else
        emit connection->sendMessageSignal(message, true);
}

QString AuthBaseController::tryLaterReason(const VexoCore::SignInDelays::Admission& admission)
{
    using Standing = VexoCore::SignInDelays::Admission::Standing;
    // Rounds up, and to at least 1, so the text never names too short a wait: 0 and 1000 ms give
    // 1, 1001 ms gives 2.
    const auto seconds = [](qint64 ms) { return std::max<qint64>(1, (ms + 999) / 1000); };
    const qint64 wait = seconds(admission.waitMs);
    // Only the place's own failed attempts count here, so its standing in line is not mentioned.
    if (!admission.signGuessed)
        return QString("Too many sign-in attempts without a right password came from this place: the sign-in "
                       "was not checked, try again later (in %1 s)")
            .arg(wait);
    QString standing;
    switch (admission.standing)
    {
    case Standing::ComeBack:
        standing = QString("this one joins their line when it comes back in %1 s").arg(wait);
        break;
    case Standing::InLine:
        // Two different times appear: turnInMs tells when the place is likely served, waitMs when
        // it must return to keep its place.
        standing = QString("%1 places wait before this one, whose turn comes in about %2 s; it keeps its "
                           "place when it comes back in %3 s")
                       .arg(admission.ahead)
                       .arg(seconds(admission.turnInMs))
                       .arg(wait);
        break;
    case Standing::Full:
        standing = QString("every place in their line is taken: this one may join it when it comes back in "
                           "%1 s")
                       .arg(wait);
        break;
    default:
        standing = QString("the turn of this one comes in %1 s").arg(wait);
        break;
    }
    // The finished standing text is put in last, so its contents are not searched for further
    // place markers.
    return QString("This user's password is being guessed from places it never signed in from: such places "
                   "are checked in turn, and %2. The sign-in was not checked: try again later, in %1 s (a "
                   "place or device this user signed in from before is not kept waiting)")
        .arg(wait)
        .arg(standing);
}

void AuthBaseController::sendTryLater(const VexoCore::SignInDelays::Admission& admission)
{
    const qint64 waitMs = admission.waitMs;
    const QString reason = tryLaterReason(admission);
    // The client gets the exact milliseconds beside the rounded text: for 1500 the reason says 2 s
    // and "retryAfterMs" stays 1500.
    setResponseFailed(TryLaterCode,
                      VexoCore::DTO{{"exception_description", reason}, {"retryAfterMs", waitMs}}, false);
    // A direct connection ends right after it; the relay link never waits.
    pushBlock4write(!requester().isNull());
    sendResponse(QStringLiteral("saAuth"), 0, MULTICAST_SR_NONE, QList<QVariant>(), 10);
    // Undoes the push above, so the write mode set there covers this one response only.
    popBlock4write();
}
} // namespace ServerController
