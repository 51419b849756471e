/*
 * Routes a message by the two halves of its "FN" value; a null or malformed message ends here
 * without a signal.
 */
#include "vexoClientController/network/HandleReceivedMessagesBase.h"

#include <QStringList>

namespace ClientBase
{
HandleReceivedMessagesBase::HandleReceivedMessagesBase(QObject* parent) : QObject(parent) {}

void HandleReceivedMessagesBase::onMessageReceived(SpDto mapParams)
{
    if (!mapParams)
        return;
    fnName = mapParams->value("FN").toString();
    // Empty parts are skipped, so "_Device_get" passes, while "Device_get_all" gives three parts
    // and is dropped.
    const QStringList parts = fnName.split(QLatin1Char('_'), Qt::SkipEmptyParts, Qt::CaseSensitive);
    if (parts.size() != 2)
        return;
    controllerName = parts.at(0);
    actionName = parts.at(1);
    emitMessage(controllerName, actionName, mapParams);
}
} // namespace ClientBase
