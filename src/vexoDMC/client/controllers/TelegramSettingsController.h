#pragma once
// The client's face of the media server's "telegramSettings" controller: the requester's Telegram upload
// settings, with one list shared by every item of the class. Thread: GUI. Owner: the QML engine (one item per
// view that needs it). Construct it only after ControllerBase::setClientNetwork.
#include "vexoDMC/client/controllers/ListControllerBase.h"

namespace ClientController
{
class TelegramSettingsController : public ListControllerBase
{
    Q_OBJECT
public:
    explicit TelegramSettingsController(QQuickItem* parent = nullptr);
    ~TelegramSettingsController() override = default;
};
} // namespace ClientController
