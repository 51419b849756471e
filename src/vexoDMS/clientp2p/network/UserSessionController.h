#pragma once
// The relay link's session controller ("userSession"): receives the router's
// "userSessionMessage" signal. Construct it only after
// ClientController::ControllerBase::setClientNetwork with a network that has
// its router; a missing one throws "Pointer is null!".
// Thread: created in the relay link's thread body and used there. Owned by
// the relay link.
#include "vexoDMS/clientp2p/network/SessionBaseController.h"

namespace P2PClientController
{
class UserSessionController : public ClientController::SessionBaseController
{
    Q_OBJECT
public:
    explicit UserSessionController(QObject* parent = nullptr);
    ~UserSessionController() override = default;
};
} // namespace P2PClientController
