#pragma once
// The QML-creatable peer manager item: the relay peers' controller with the
// router's "peersManager" messages connected.
// Thread: GUI. Owner: the QML engine (the global objects hold one).
#include "vexoClientController/controller/baseControllers/peer/PeersManagerBaseController.h"

namespace ClientController
{
class PeersManagerController : public PeersManagerBaseController
{
    Q_OBJECT
public:
    explicit PeersManagerController(QQuickItem* parent = nullptr);
    ~PeersManagerController() override = default;
};
} // namespace ClientController
