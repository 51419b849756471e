#pragma once
// The client's face of the media server's "deviceType" controller: the kinds of camera, with
// one list shared by every item of the class.
// Thread: GUI. Owner: the QML engine (one item per view that needs it).
// Construct it only after ControllerBase::setClientNetwork.
#include "vexoDMC/client/controllers/ListControllerBase.h"

namespace ClientController
{
class DeviceTypeController : public ListControllerBase
{
    Q_OBJECT
public:
    explicit DeviceTypeController(QQuickItem* parent = nullptr);
    ~DeviceTypeController() override = default;
};
} // namespace ClientController
