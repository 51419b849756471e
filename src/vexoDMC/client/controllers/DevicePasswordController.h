#pragma once
// The client's face of the media server's "devicePassword" controller: the stored camera logins, with
// its own list.
// Thread: GUI. Owner: the QML engine (one item per view that needs it).
// Construct it only after ControllerBase::setClientNetwork.
#include "vexoDMC/client/controllers/ListControllerBase.h"

namespace ClientController
{
class DevicePasswordController : public ListControllerBase
{
    Q_OBJECT
public:
    explicit DevicePasswordController(QQuickItem* parent = nullptr);
    ~DevicePasswordController() override = default;
};
} // namespace ClientController
