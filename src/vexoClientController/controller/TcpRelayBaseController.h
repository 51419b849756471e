#pragma once
// The "tcpRelay" controller's signals for relayed requests and answers; no
// behaviour of its own. Thread: the program's controller thread. Owned by its
// creator.
#include "vexoClientController/controller/ControllerConsoleBase.h"

#include <QJsonObject>

namespace ClientController
{
class TcpRelayBaseController : public ControllerConsoleBase
{
    Q_OBJECT
public:
    explicit TcpRelayBaseController(QObject* parent = nullptr) : ControllerConsoleBase(parent) {}
    ~TcpRelayBaseController() override = default;

signals:
    void srSendRequest(QJsonObject mapParams);
    void saSendRequest(QJsonObject mapParams);
};
} // namespace ClientController
