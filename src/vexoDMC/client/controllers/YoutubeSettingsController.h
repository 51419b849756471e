#pragma once
// The client's face of the media server's "youtubeSettings" controller: the requester's YouTube upload
// settings, with one list shared by every item of the class. Thread: GUI. Owner: the QML engine (one item per
// view that needs it). Construct it only after ControllerBase::setClientNetwork.
#include "vexoDMC/client/controllers/ListControllerBase.h"

namespace ClientController
{
class YoutubeSettingsController : public ListControllerBase
{
    Q_OBJECT
public:
    explicit YoutubeSettingsController(QQuickItem* parent = nullptr);
    ~YoutubeSettingsController() override = default;
};
} // namespace ClientController
