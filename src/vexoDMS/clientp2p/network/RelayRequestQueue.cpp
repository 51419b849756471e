#include "vexoDMS/clientp2p/network/RelayRequestQueue.h"

#include <QJsonArray>
#include <QJsonObject>

namespace VexoServerMediaClientP2P
{
namespace
{
constexpr qint64 ValueOverhead = 16;
}

qint64 RelayRequestQueue::approximateBytes(const QJsonValue& value)
{
    // The depth is bounded by the link's frame bounds.
    switch (value.type())
    {
    case QJsonValue::String:
        return ValueOverhead + value.toString().size();
    case QJsonValue::Array:
    {
        qint64 bytes = ValueOverhead;
        for (const QJsonValue& item : value.toArray())
            bytes += approximateBytes(item);
        return bytes;
    }
    case QJsonValue::Object:
    {
        const QJsonObject object = value.toObject();
        qint64 bytes = ValueOverhead;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            bytes += it.key().size() + approximateBytes(it.value());
        return bytes;
    }
    default:
        return ValueOverhead;
    }
}

bool RelayRequestQueue::push(const QString& peer, const SpDto& request,
                             QList<std::pair<QString, SpDto>>* evicted)
{
    if (!request)
        return false;
    auto it = m_peers.find(peer);
    const int count = it == m_peers.end() ? 0 : it->requests.size();
    const qint64 held = it == m_peers.end() ? 0 : it->bytes;
    // The client's own bounds first: a full queue costs no look at the request.
    if (count > 0 && count >= MaxPerPeer)
        return false;
    // The whole is full: a client under its share takes a place from the
    // one that holds the most; one at or over its share waits its turn.
    const int clients = m_peers.size() + (it == m_peers.end() ? 1 : 0);
    if (m_total > 0 && m_total >= MaxTotal &&
        (count >= MaxTotal / clients || !evictFromLargest(peer, false, evicted)))
        return false;
    // One request always fits where nothing waits: its frame was bounded
    // on arrival.
    const qint64 bytes = approximateBytes(QJsonValue(static_cast<const QJsonObject&>(*request)));
    if (count > 0 && held + bytes > MaxBytesPerPeer)
        return false;
    while (m_total > 0 && m_totalBytes + bytes > MaxTotalBytes)
        if (held + bytes > MaxTotalBytes / clients || !evictFromLargest(peer, true, evicted))
            return false;
    it = m_peers.find(peer);
    if (it == m_peers.end())
    {
        it = m_peers.insert(peer, Waiting());
        m_order.append(peer);
    }
    it->requests.enqueue({request, bytes});
    it->bytes += bytes;
    ++m_total;
    m_totalBytes += bytes;
    return true;
}

bool RelayRequestQueue::evictFromLargest(const QString& pusher, bool byBytes,
                                         QList<std::pair<QString, SpDto>>* evicted)
{
    if (evicted == nullptr)
        return false;
    auto largest = m_peers.end();
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it)
    {
        if (it.key() == pusher || it->requests.isEmpty())
            continue;
        if (largest == m_peers.end() ||
            (byBytes ? it->bytes > largest->bytes : it->requests.size() > largest->requests.size()))
            largest = it;
    }
    if (largest == m_peers.end())
        return false;
    const int clients = m_peers.size() + (m_peers.contains(pusher) ? 0 : 1);
    if (byBytes ? largest->bytes <= MaxTotalBytes / clients : largest->requests.size() <= MaxTotal / clients)
        return false;
    // The newest: the client's older requests keep their order and turn.
    const auto dropped = largest->requests.takeLast();
    largest->bytes -= dropped.second;
    --m_total;
    m_totalBytes -= dropped.second;
    evicted->append({largest.key(), dropped.first});
    if (largest->requests.isEmpty())
    {
        m_order.removeAll(largest.key());
        m_peers.erase(largest);
    }
    return true;
}

int RelayRequestQueue::waitingOf(const QString& peer) const
{
    const auto it = m_peers.constFind(peer);
    return it == m_peers.constEnd() ? 0 : it->requests.size();
}

QList<std::pair<QString, SpDto>> RelayRequestQueue::takeTurn()
{
    QList<std::pair<QString, SpDto>> turn;
    QList<QString> still;
    for (const QString& peer : m_order)
    {
        auto it = m_peers.find(peer);
        if (it == m_peers.end() || it->requests.isEmpty())
            continue;
        const auto next = it->requests.dequeue();
        it->bytes -= next.second;
        --m_total;
        m_totalBytes -= next.second;
        turn.append({peer, next.first});
        if (it->requests.isEmpty())
            m_peers.erase(it);
        else
            still.append(peer);
    }
    m_order = still;
    return turn;
}

void RelayRequestQueue::drop(const QString& peer)
{
    const auto it = m_peers.find(peer);
    if (it == m_peers.end())
        return;
    m_total -= it->requests.size();
    m_totalBytes -= it->bytes;
    m_peers.erase(it);
    m_order.removeAll(peer);
}
} // namespace VexoServerMediaClientP2P
