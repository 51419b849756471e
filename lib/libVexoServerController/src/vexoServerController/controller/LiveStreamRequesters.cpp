#include "vexoServerController/controller/LiveStreamRequesters.h"

#include "vexoServerController/controller/ControllerBase.h"
#include "vexoServerController/threads/tcpServer/VexoTcpPeerConnectionBase.h"

#include <QHash>
#include <mutex>

namespace ServerController
{
namespace
{
std::mutex requestersMutex;

QHash<QString, QStringList>& keysByRequester()
{
    static QHash<QString, QStringList> keys;
    return keys;
}
} // namespace

QString LiveStreamRequesters::connection(const QString& connectionKey)
{
    return QStringLiteral("connection ") + connectionKey;
}

QString LiveStreamRequesters::relayPeer(const QVariant& relaySign)
{
    return QStringLiteral("relay ") + relaySign.toString();
}

QString LiveStreamRequesters::requesterOf(const ControllerBase& controller)
{
    if (!controller.relaySender().isNull())
        return relayPeer(controller.relaySender());
    if (!controller.requester().isNull())
        return connection(controller.requester()->connectionKey());
    return QString();
}

void LiveStreamRequesters::record(const QString& requester, const QString& consumerKey)
{
    if (requester.isEmpty() || consumerKey.isEmpty())
        return;
    const std::lock_guard<std::mutex> lock(requestersMutex);
    QStringList& keys = keysByRequester()[requester];
    if (!keys.contains(consumerKey))
        keys.append(consumerKey);
}

QStringList LiveStreamRequesters::take(const QString& requester)
{
    const std::lock_guard<std::mutex> lock(requestersMutex);
    return keysByRequester().take(requester);
}
} // namespace ServerController
