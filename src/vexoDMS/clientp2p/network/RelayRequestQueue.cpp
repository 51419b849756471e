/*
 * Queues relayed requests in lanes and hands them out one per lane and turn. push picks the lane
 * through laneOf, checks the bounds and, when the whole is full, makes room through
 * evictFromLargest; takeTurn and drop take requests out again. All of them keep the same books in
 * step: m_total and m_totalBytes over everything, bytes per lane, and m_sharedOf per client in the
 * shared lane. A lane is in m_peers and m_order only while it holds a request, so a lane's
 * presence means that something waits there.
 */
#include "vexoDMS/clientp2p/network/RelayRequestQueue.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace VexoServerMediaClientP2P
{
namespace
{
constexpr qint64 ValueOverhead = 16;
}

// Each value costs ValueOverhead, plus the UTF-16 length of strings and object keys, added up
// recursively: {"a":"bc"} gives 16 + 1 + 16 + 2 = 35.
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

QString RelayRequestQueue::laneOf(const QString& peer, bool signedIn) const
{
    // A client stays in the lane where its earlier requests wait, even when its signed-in state
    // has changed since; otherwise a later request could run before an earlier one. The "+" of
    // ownLane keeps an empty sign apart from the shared lane's empty name.
    const QString own = ownLane(peer);
    if (m_peers.contains(own) || (signedIn && !m_sharedOf.contains(peer)))
        return own;
    return QString(QLatin1String(""));
}

RelayRequestQueue::Room RelayRequestQueue::roomFor(const QString& peer, bool signedIn) const
{
    Room room;
    const QString lane = laneOf(peer, signedIn);
    room.shared = lane.isEmpty();
    const auto it = m_peers.constFind(lane);
    const int inLane = it == m_peers.constEnd() ? 0 : it->requests.size();
    // In the shared lane the tighter of two limits counts: a client with 1 request there while the
    // lane holds 62 gets min(4 - 1, 64 - 62) = 2.
    room.requests = room.shared ? std::min(SharedPerPeer - m_sharedOf.value(peer), MaxPerPeer - inLane)
                                : MaxPerPeer - inLane;
    room.requests = std::max(room.requests, 0);
    return room;
}

int RelayRequestQueue::sharedRoom() const
{
    const auto it = m_peers.constFind(QString(QLatin1String("")));
    return MaxPerPeer - (it == m_peers.constEnd() ? 0 : it->requests.size());
}

bool RelayRequestQueue::push(const QString& peer, const SpDto& request,
                             QList<std::pair<QString, SpDto>>* evicted, bool signedIn)
{
    if (!request)
        return false;
    const QString lane = laneOf(peer, signedIn);
    if (lane.isEmpty() && m_sharedOf.value(peer) >= SharedPerPeer)
        return false;
    auto it = m_peers.find(lane);
    const int count = it == m_peers.end() ? 0 : it->requests.size();
    const qint64 held = it == m_peers.end() ? 0 : it->bytes;
    // The queue's own bounds first: a full queue costs no look at the request.
    if (count > 0 && count >= MaxPerPeer)
        return false;
    // The whole is full: a queue under its share takes a place from the
    // one that holds the most; one at or over its share waits its turn.
    const int clients = m_peers.size() + (it == m_peers.end() ? 1 : 0);
    // The share counts the pusher's lane even when it is new: with 100 lanes it is 4096 / 100 =
    // 40, so a lane holding 39 may displace another's request and one holding 40 is refused.
    if (m_total > 0 && m_total >= MaxTotal &&
        (count >= MaxTotal / clients || !evictFromLargest(lane, false, evicted)))
        return false;
    // One request always fits where nothing waits: its frame was bounded
    // on arrival.
    const qint64 bytes = approximateBytes(QJsonValue(static_cast<const QJsonObject&>(*request)));
    if (count > 0 && held + bytes > MaxBytesPerPeer)
        return false;
    // One eviction may free too few bytes, so this repeats until the request fits, the pusher
    // would pass its share of the bytes, or no other lane can give way. An empty queue skips the
    // loop, which lets a single request of any size in.
    while (m_total > 0 && m_totalBytes + bytes > MaxTotalBytes)
        if (held + bytes > MaxTotalBytes / clients || !evictFromLargest(lane, true, evicted))
            return false;
    // Looked up anew, since an eviction may have erased a lane from the hash since the first
    // lookup.
    it = m_peers.find(lane);
    if (it == m_peers.end())
    {
        it = m_peers.insert(lane, Waiting());
        m_order.append(lane);
    }
    it->requests.enqueue({peer, request, bytes});
    it->bytes += bytes;
    ++m_total;
    m_totalBytes += bytes;
    if (lane.isEmpty())
        ++m_sharedOf[peer];
    return true;
}

void RelayRequestQueue::taken(const QString& lane, const Request& request)
{
    --m_total;
    m_totalBytes -= request.bytes;
    if (!lane.isEmpty())
        return;
    // The entry goes with the last shared request, because laneOf reads its mere presence as
    // requests still waiting in the shared lane.
    auto shared = m_sharedOf.find(request.peer);
    if (shared != m_sharedOf.end() && --shared.value() <= 0)
        m_sharedOf.erase(shared);
}

bool RelayRequestQueue::evictFromLargest(const QString& pusher, bool byBytes,
                                         QList<std::pair<QString, SpDto>>* evicted)
{
    // Without a list to return the dropped request in, nothing is evicted and the push is refused.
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
    // The largest other lane gives way only when it is over its own share, so lanes that all hold
    // just their share do not displace one another.
    if (byBytes ? largest->bytes <= MaxTotalBytes / clients : largest->requests.size() <= MaxTotal / clients)
        return false;
    // The newest: the queue's older requests keep their order and turn.
    const Request dropped = largest->requests.takeLast();
    largest->bytes -= dropped.bytes;
    taken(largest.key(), dropped);
    evicted->append({dropped.peer, dropped.request});
    if (largest->requests.isEmpty())
    {
        // The order entry goes first: the name is read through the iterator that the erase ends.
        m_order.removeAll(largest.key());
        m_peers.erase(largest);
    }
    return true;
}

int RelayRequestQueue::waitingOf(const QString& peer) const
{
    const auto it = m_peers.constFind(ownLane(peer));
    // One of the two terms is zero, as laneOf never lets a client wait in both lanes at once.
    return (it == m_peers.constEnd() ? 0 : it->requests.size()) + m_sharedOf.value(peer);
}

QList<std::pair<QString, SpDto>> RelayRequestQueue::takeTurn()
{
    QList<std::pair<QString, SpDto>> turn;
    QList<QString> still;
    // Lanes with requests left keep their relative order for the next turn: with A holding two and
    // B one, the first turn gives A's and B's oldest, the second A's other one.
    for (const QString& lane : m_order)
    {
        auto it = m_peers.find(lane);
        if (it == m_peers.end() || it->requests.isEmpty())
            continue;
        const Request next = it->requests.dequeue();
        it->bytes -= next.bytes;
        taken(lane, next);
        turn.append({next.peer, next.request});
        if (it->requests.isEmpty())
            m_peers.erase(it);
        else
            still.append(lane);
    }
    m_order = still;
    return turn;
}

void RelayRequestQueue::drop(const QString& peer)
{
    const QString own = ownLane(peer);
    const auto it = m_peers.find(own);
    if (it != m_peers.end())
    {
        m_total -= it->requests.size();
        m_totalBytes -= it->bytes;
        m_peers.erase(it);
        m_order.removeAll(own);
    }
    const QString sharedLane = QString(QLatin1String(""));
    auto shared = m_peers.find(sharedLane);
    if (shared == m_peers.end() || !m_sharedOf.contains(peer))
        return;
    // The shared lane is rebuilt without this client's requests; those of the others keep their
    // order, and taken() settles the totals and the client's count for each one removed.
    QQueue<Request> kept;
    for (const Request& request : shared->requests)
    {
        if (request.peer != peer)
        {
            kept.enqueue(request);
            continue;
        }
        shared->bytes -= request.bytes;
        taken(sharedLane, request);
    }
    shared->requests = kept;
    if (shared->requests.isEmpty())
    {
        m_peers.erase(shared);
        m_order.removeAll(sharedLane);
    }
}
} // namespace VexoServerMediaClientP2P
