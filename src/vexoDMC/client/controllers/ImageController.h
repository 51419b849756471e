#pragma once
// The client's face of the media server's "image" controller: the persons' images, with
// its own list.
// Thread: GUI. Owner: the QML engine (one item per view that needs it).
// Construct it only after ControllerBase::setClientNetwork.
#include "vexoDMC/client/controllers/ListControllerBase.h"

namespace ClientController
{
class ImageController : public ListControllerBase
{
    Q_OBJECT
public:
    explicit ImageController(QQuickItem* parent = nullptr);
    ~ImageController() override = default;
};
} // namespace ClientController
