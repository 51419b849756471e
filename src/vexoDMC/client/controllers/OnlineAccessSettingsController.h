#pragma once
// The client's face of the media server's "onlineAccessSettings" controller: the online-access settings (no
// media server answers it; the list stays empty), with one list shared by every item of the class. Thread:
// GUI. Owner: the QML engine (one item per view that needs it). Construct it only after
// ControllerBase::setClientNetwork.
#include "vexoDMC/client/controllers/ListControllerBase.h"

namespace ClientController
{
class OnlineAccessSettingsController : public ListControllerBase
{
    Q_OBJECT
public:
    explicit OnlineAccessSettingsController(QQuickItem* parent = nullptr);
    ~OnlineAccessSettingsController() override = default;
};
} // namespace ClientController
