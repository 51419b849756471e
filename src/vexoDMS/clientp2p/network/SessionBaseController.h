#pragma once
// The relay link's "userSession" controller base: sends the keep-alive ping
// ("trPing") to the relay server and reports its answer ("saPing").
// Thread: created and used in the relay link's thread. Owned by the relay link.
#include "vexoClientController/controller/ControllerConsoleBase.h"

#include <QJsonObject>

namespace ClientController
{
class SessionBaseController : public ControllerConsoleBase
{
    Q_OBJECT
public:
    explicit SessionBaseController(QObject* parent = nullptr);
    ~SessionBaseController() override = default;

    // Only "saPing" is handled; it is not offered to the base first.
    bool processMessage(const QString& action, SpDto message) override;

    Q_INVOKABLE void trPing(QJsonObject mapParams);

signals:
    void saPing(QJsonObject mapParams);
};
} // namespace ClientController
