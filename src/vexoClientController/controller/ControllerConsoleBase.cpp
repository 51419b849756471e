#include "vexoClientController/controller/ControllerConsoleBase.h"

namespace ClientController
{
ControllerConsoleBase::ControllerConsoleBase(QObject* parent) : QObject(parent) {}

void ControllerConsoleBase::onMessageReceived(const QString& actionName, SpDto mapParams)
{
    processMessage(actionName, mapParams);
}
} // namespace ClientController
