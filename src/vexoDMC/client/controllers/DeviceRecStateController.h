#pragma once
// The client's face of the media server's "deviceRecState" controller: the recording state of each camera,
// with one list shared by every item of the class. Thread: GUI. Owner: the QML engine (one item per view that
// needs it). Construct it only after ControllerBase::setClientNetwork.
#include "vexoDMC/client/controllers/ListControllerBase.h"

namespace ClientController
{
class DeviceRecStateController : public ListControllerBase
{
    Q_OBJECT
public:
    explicit DeviceRecStateController(QQuickItem* parent = nullptr);
    ~DeviceRecStateController() override = default;
};
} // namespace ClientController
