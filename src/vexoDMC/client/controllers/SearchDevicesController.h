#pragma once
// The client's face of the media server's "searchDevices" controller: the
// found cameras in its own list, the search request, and the search answers
// and pushes, passed to every item whatever its "_receiver" (the screens
// choose).
// Thread: GUI. Owner: the QML engine.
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

    Q_INVOKABLE void trSearch(QJsonObject mapParams = QJsonObject());

signals:
    void saSearch(QJsonObject mapParams);
    void srSearch(QJsonObject mapParams);
};
} // namespace ClientController
