#pragma once
// The client's face of the media server's "searchDevices" controller: the
// found cameras in its own list (rows rewritten for the search table), the search request, and the search
// answers and pushes, passed to every item whatever its "_receiver" (the screens choose). Thread: GUI. Owner:
// the QML engine.
#include "vexoDMC/client/controllers/ListControllerBase.h"

namespace ClientController
{
class SearchDevicesController : public ListControllerBase
{
    Q_OBJECT
public:
    explicit SearchDevicesController(QQuickItem* parent = nullptr);
    ~SearchDevicesController() override = default;

    bool processMessage(const QString& action, SpDto message) override;
    // Gives each row of a list answer its address, login and password from
    // its source ("n/a" for a USB camera) and "isAdd" from "isNew". The
    // answer is shared by every item: rewriting it twice changes nothing.
    void preprocessMessage(SpDto message) override;

    Q_INVOKABLE void trSearch(QJsonObject mapParams = QJsonObject());

signals:
    void saSearch(QJsonObject mapParams);
    void srSearch(QJsonObject mapParams);
};
} // namespace ClientController
