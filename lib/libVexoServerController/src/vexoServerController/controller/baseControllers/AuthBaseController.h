#pragma once
// The sign-in controller ("auth"): answers a successful sign-in with
// "auth_saAuth" (with the device token the sign-in gave, see SignInPlaces)
// and writes the refusal {"FN": "auth_saFailed", "code": ...}
// straight to a connection; tells a sign-in that must wait against password
// guessing to try again later. Made per attempt or request in the connection's
// thread; owned by its maker.
#include "vexoServerController/controller/ControllerBase.h"

#include "vexoCore/serverNetwork/SignInDelays.h"

namespace ServerController
{
class AuthBaseController : public ControllerBase
{
public:
    explicit AuthBaseController(VexoCore::DBSimple* db);
    ~AuthBaseController() override = default;

    // Knows only "trAuth".
    bool execAction(const QString& action) override;
    // Writes the refusal to the connection and waits until it is written.
    void sendSaFailed(VexoCore::SharedPointerEx<VexoTcpPeerConnectionBase> connection);
    // Answers a sign-in left unchecked because it came too soon after
    // attempts without a right password: "auth_saAuth" with RES false,
    // ERRCODE TryLaterCode, the reason and "retryAfterMs" (when to try
    // again), never the answer of a wrong password. The reason is the
    // sign's guessing (signGuessed: the place waits among the places the
    // sign was never signed in from, where its standing says how) or the
    // place's own failed attempts. It goes to the requester (setRequester,
    // written before the call returns) or back through the relay
    // (setRelaySender); the request's private keys come back with it.
    void sendTryLater(const VexoCore::SignInDelays::Admission& admission);
    // The reason said to a place told to try again later.
    static QString tryLaterReason(const VexoCore::SignInDelays::Admission& admission);

    static constexpr int TryLaterCode = 4000;
};
} // namespace ServerController
