#pragma once
// The client's face of the media server's "plugin" controller: the motion-detection settings of the cameras,
// with its own list. Thread: GUI. Owner: the QML engine (one item per view that needs it). Construct it only
// after ControllerBase::setClientNetwork.
#include "vexoDMC/client/controllers/ListControllerBase.h"

namespace ClientController
{
class PluginController : public ListControllerBase
{
    Q_OBJECT
public:
    explicit PluginController(QQuickItem* parent = nullptr);
    ~PluginController() override = default;
};
} // namespace ClientController
