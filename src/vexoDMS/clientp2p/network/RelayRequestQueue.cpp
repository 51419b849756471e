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

bool RelayRequestQueue::push(const QString& peer, const SpDto& request)
{
    if (!request)
        return false;
    auto it = m_peers.find(peer);
    const int count = it == m_peers.end() ? 0 : it->requests.size();
    const qint64 held = it == m_peers.end() ? 0 : it->bytes;
    // The counts first: a full queue costs no look at the request.
    if ((m_total > 0 && m_total >= MaxTotal) || (count > 0 && count >= MaxPerPeer))
        return false;
    // One request always fits where nothing waits: its frame was bounded
    // on arrival.
    const qint64 bytes = approximateBytes(QJsonValue(static_cast<const QJsonObject&>(*request)));
    if ((m_total > 0 && m_totalBytes + bytes > MaxTotalBytes) ||
        (count > 0 && held + bytes > MaxBytesPerPeer))
        return false;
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
