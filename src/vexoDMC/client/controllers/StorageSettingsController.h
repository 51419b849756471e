#pragma once
// The client's face of the media server's "storageSettings" controller: the storage settings, with
// one list shared by every item of the class.
// Thread: GUI. Owner: the QML engine (one item per view that needs it).
// Construct it only after ControllerBase::setClientNetwork.
#include "vexoDMC/client/controllers/ListControllerBase.h"

namespace ClientController
{
class StorageSettingsController : public ListControllerBase
{
    Q_OBJECT
public:
    explicit StorageSettingsController(QQuickItem* parent = nullptr);
    ~StorageSettingsController() override = default;
};
} // namespace ClientController
