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

QString relayPrefix()
{
    return QStringLiteral("relay ");
}
} // namespace

QString LiveStreamRequesters::connection(const QString& connectionKey)
{
    return QStringLiteral("connection ") + connectionKey;
}

QString LiveStreamRequesters::relayPeer(const QVariant& relaySign)
{
    return relayPrefix() + relaySign.toString();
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

void LiveStreamRequesters::forgetKey(const QString& consumerKey)
{
    if (consumerKey.isEmpty())
        return;
    const std::lock_guard<std::mutex> lock(requestersMutex);
    QHash<QString, QStringList>& all = keysByRequester();
    for (auto it = all.begin(); it != all.end();)
    {
        it->removeAll(consumerKey);
        if (it->isEmpty())
            it = all.erase(it);
        else
            ++it;
    }
}

QString LiveStreamRequesters::requesterOfKey(const QString& consumerKey)
{
    if (consumerKey.isEmpty())
        return QString();
    const std::lock_guard<std::mutex> lock(requestersMutex);
    const QHash<QString, QStringList>& all = keysByRequester();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        if (it->contains(consumerKey))
            return it.key();
    return QString();
}

QString LiveStreamRequesters::connectionKeyOf(const QString& requester)
{
    const QString prefix = connection(QString());
    return requester.startsWith(prefix) ? requester.mid(prefix.size()) : QString();
}

QStringList LiveStreamRequesters::relayPeersWithStreams()
{
    const std::lock_guard<std::mutex> lock(requestersMutex);
    QStringList signs;
    const QString prefix = relayPrefix();
    for (auto it = keysByRequester().cbegin(); it != keysByRequester().cend(); ++it)
        if (it.key().startsWith(prefix) && !it->isEmpty())
            signs.append(it.key().mid(prefix.size()));
    return signs;
}
} // namespace ServerController
