#pragma once
// The archive timeline's lines: its own list of one row per device, filled
// by the archive page; no server controller, no messages.
// Thread: GUI. Owner: the QML engine (one item per archive page).
#include "vexoDMC/client/controllers/ListControllerBase.h"

namespace ClientController
{
class VideoLineListController : public ListControllerBase
{
    Q_OBJECT
public:
    explicit VideoLineListController(QQuickItem* parent = nullptr);
    ~VideoLineListController() override = default;
};
} // namespace ClientController
