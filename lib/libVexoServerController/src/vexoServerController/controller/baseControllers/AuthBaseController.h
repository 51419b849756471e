#pragma once
// The sign-in controller ("auth"): answers a successful sign-in with
// "auth_saAuth" and writes the refusal {"FN": "auth_saFailed", "code": ...}
// straight to a connection. Made per attempt or request in the connection's
// thread; owned by its maker.
#include "vexoServerController/controller/ControllerBase.h"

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
};
} // namespace ServerController
