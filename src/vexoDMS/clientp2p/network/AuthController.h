#pragma once
// The relay link's "auth" controller: signs the media server up and in at the
// relay server. Construct it only after
// ClientController::ControllerBase::setClientNetwork with the relay link.
// Thread: created on the main thread by start-up and stays there; the
// router's "authMessage" reaches it queued. Owned by start-up (relayAuthController()).
#include "vexoClientController/controller/AuthControllerBase.h"

namespace P2PClientController
{
class AuthController : public ClientController::AuthControllerBase
{
    Q_OBJECT
public:
    explicit AuthController(QObject* parent = nullptr) : AuthControllerBase(parent) {}
    ~AuthController() override = default;
};
} // namespace P2PClientController
