#pragma once
// A client controller as a QObject without a visual item (the login
// controller, the media server's relay-link controllers). qobject_cast to
// ClientController::ControllerBase reaches its plain base.
// Thread: the program's controller thread. Owned by its creator.
#include "vexoClientController/controller/ControllerBase.h"

#include <QObject>

namespace ClientController
{
class ControllerConsoleBase : public QObject, public ControllerBase
{
    Q_OBJECT
    Q_INTERFACES(ClientController::ControllerBase)
public:
    explicit ControllerConsoleBase(QObject* parent = nullptr);
    ~ControllerConsoleBase() override = default;

signals:
    void saCreate(VexoCore::DTO& mapParams);

public slots:
    void onMessageReceived(const QString& actionName, SpDto mapParams);

protected:
    // Connects the network's message router's signal (given with SIGNAL(),
    // e.g. "authMessage") to onMessageReceived; a missing network or router
    // throws "Pointer is null!".
    void listenToRouter(const char* routerSignal);
};
} // namespace ClientController
