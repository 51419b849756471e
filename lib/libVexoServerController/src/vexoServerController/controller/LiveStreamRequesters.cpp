/*
 * Keeps two process-wide tables behind one mutex: the stream keys each requester asked for, and
 * the user that requester acts for. A requester is plain text whose prefix tells a direct
 * connection from a relay peer, so the connection key or relay sign is recovered by cutting the
 * prefix off. Recording fills both tables; taking a requester's keys or forgetting its last one
 * clears both, so a user entry exists only beside a non-empty key list.
 */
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

// Hands out a reference to the table itself, so a caller must hold requestersMutex for as long as
// it uses the result.
QHash<QString, QStringList>& keysByRequester()
{
    static QHash<QString, QStringList> keys;
    return keys;
}

// The user each requester holding keys acts for; an entry goes with the
// requester's last key.
QHash<QString, QString>& userByRequester()
{
    static QHash<QString, QString> users;
    return users;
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
    // The relay sender is tested first, so a relayed request counts for the peer even when the
    // controller also has a connection.
    if (!controller.relaySender().isNull())
        return relayPeer(controller.relaySender());
    if (!controller.requester().isNull())
        return connection(controller.requester()->connectionKey());
    return QString();
}

void LiveStreamRequesters::record(const QString& requester, const QString& consumerKey,
                                  const QString& userSign)
{
    if (requester.isEmpty() || consumerKey.isEmpty())
        return;
    const std::lock_guard<std::mutex> lock(requestersMutex);
    // operator[] creates an empty list for a new requester; the append below fills it under the
    // same lock, so no other thread sees it empty.
    QStringList& keys = keysByRequester()[requester];
    if (!keys.contains(consumerKey))
        keys.append(consumerKey);
    userByRequester().insert(requester, userSign);
}

QStringList LiveStreamRequesters::take(const QString& requester)
{
    const std::lock_guard<std::mutex> lock(requestersMutex);
    userByRequester().remove(requester);
    return keysByRequester().take(requester);
}

void LiveStreamRequesters::forgetKey(const QString& consumerKey)
{
    if (consumerKey.isEmpty())
        return;
    const std::lock_guard<std::mutex> lock(requestersMutex);
    QHash<QString, QStringList>& all = keysByRequester();
    // The scan does not stop at the first match, so the key goes from every requester holding it.
    // erase() already returns the next entry, hence the step forward only in the else branch.
    for (auto it = all.begin(); it != all.end();)
    {
        it->removeAll(consumerKey);
        if (it->isEmpty())
        {
            userByRequester().remove(it.key());
            it = all.erase(it);
        }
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
    // An empty key yields the bare prefix, so "connection abc" gives "abc" and a relay requester
    // gives an empty text.
    const QString prefix = connection(QString());
    return requester.startsWith(prefix) ? requester.mid(prefix.size()) : QString();
}

QString LiveStreamRequesters::relaySignOf(const QString& requester)
{
    const QString prefix = relayPrefix();
    return requester.startsWith(prefix) ? requester.mid(prefix.size()) : QString();
}

void LiveStreamRequesters::noteRelayUser(const QVariant& relaySign, const QString& userSign)
{
    const QString requester = relayPeer(relaySign);
    const std::lock_guard<std::mutex> lock(requestersMutex);
    // The check and the insert share one lock; otherwise a take() in between would leave a user
    // entry without keys.
    if (keysByRequester().contains(requester))
        userByRequester().insert(requester, userSign);
}

bool LiveStreamRequesters::actsFor(const QString& requester, const QString& userSign)
{
    if (requester.isEmpty() || userSign.isEmpty())
        return false;
    const std::lock_guard<std::mutex> lock(requestersMutex);
    const auto it = userByRequester().constFind(requester);
    return it != userByRequester().cend() && *it == userSign;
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
