/*
 * Keeps one table of entries keyed by connection pointer, with counters per address, network and
 * user beside it that must agree with the entries. admit adds an entry counted by address and
 * network, signIn moves its count to the user, and release gives back whatever the entry still
 * occupies. Whether an entry is not signed in, signed in or gave way decides which counters it
 * occupies. hold keeps byte sums over the same entries. Public methods that touch the tables take
 * the mutex themselves; leavePlaces and heldWhere rely on their caller's lock.
 */
#include "vexoCore/serverNetwork/ConnectionCaps.h"

#include <algorithm>
#include <tuple>

namespace VexoCore
{
namespace
{
// Erases a key whose count reaches zero, so the tables keep no address, network or user without a
// live count.
void decrement(QHash<QString, int>& counts, const QString& key)
{
    auto it = counts.find(key);
    if (it == counts.end())
        return;
    if (--it.value() <= 0)
        counts.erase(it);
}
} // namespace

namespace
{
// Half the total becomes the share of those not signed in: 256 gives 128, and a total of 1 still
// gives 1. The byte bounds stay 0, so hold then reports nothing as past a bound.
ConnectionCaps::Bounds boundsOf(int maxTotal, int maxPerAddress, int maxPerUser)
{
    ConnectionCaps::Bounds bounds;
    bounds.maxTotal = maxTotal;
    bounds.maxPerAddress = maxPerAddress;
    bounds.maxPerUser = maxPerUser;
    bounds.maxNotSignedIn = std::max(1, maxTotal / 2);
    return bounds;
}
} // namespace

ConnectionCaps::ConnectionCaps(int maxTotal, int maxPerAddress, int maxPerUser)
    : ConnectionCaps(boundsOf(maxTotal, maxPerAddress, maxPerUser))
{
}

ConnectionCaps::ConnectionCaps(const Bounds& bounds) : m_bounds(bounds)
{
    // mayLogRefusal measures its intervals on this clock, so it must run before the first call.
    m_clock.start();
}

// With a share of 128 and 16 per address this gives 16; with a share of 40 the eighth is 5 and the
// address bound raises it to 16. It reads only constant bounds, so admit can call it under the
// lock.
int ConnectionCaps::maxPerNetwork() const
{
    // An eighth of the share, and never less than one address may hold.
    return std::max(
        {1, m_bounds.maxNotSignedIn / 8, std::min(m_bounds.maxPerAddress, m_bounds.maxNotSignedIn)});
}

ConnectionCaps::Refusal ConnectionCaps::admit(const void* connection, const QString& address,
                                              bool thisMachine, const void** givesWay)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The pointer is the identity: a connection must be released before its memory can serve a new
    // one, or the newcomer would pass here uncounted.
    if (m_connections.contains(connection))
        return Refusal::None;
    // Connections that gave way are ending (their sockets are closed): they
    // count for the total only past a room of the share's size, so that a
    // flood that turns the share over never fills the table for clients.
    const int room = thisMachine ? LoopbackRoom : 0;
    // With a total of 256 and a share of 128, a remote connection is refused at 256 entries that
    // have not given way, or at 384 entries in all; for loopback the limits are 272 and 400.
    if (m_connections.size() - m_gaveWay >= m_bounds.maxTotal + room ||
        m_connections.size() >= m_bounds.maxTotal + room + m_bounds.maxNotSignedIn)
        return Refusal::Total;
    // Checked before anything gives way, so an address at its own bound cannot push out another
    // connection.
    if (m_perAddress.value(address) >= m_bounds.maxPerAddress)
        return Refusal::Address;
    const QString network = thisMachine ? QString() : networkKey(address);
    if (!thisMachine)
    {
        const bool networkFull = m_perNetwork.value(network) >= maxPerNetwork();
        if (networkFull || m_notSignedIn >= m_bounds.maxNotSignedIn)
        {
            // The oldest connection not signed in of the network makes room;
            // for the whole share, the oldest of the network that holds the
            // most places, so that a flood from some networks never pushes
            // out a client of another. One whose sign-in has arrived stays.
            // Before all of them, one whose sign-in was refused or can never
            // be taken.
            auto oldest = m_connections.end();
            // Tuples compare from left to right and the greatest gives way. The order is negated
            // so that older wins: of orders 5 and 9 in one network, -5 beats -9 and 5 goes. When
            // the network is full, all candidates belong to it, so its count is left at 0.
            const auto rank = [this, networkFull](const Entry& entry) {
                return std::make_tuple(entry.refused, networkFull ? 0 : m_perNetwork.value(entry.network),
                                       -entry.order);
            };
            if (givesWay != nullptr)
                for (auto it = m_connections.begin(); it != m_connections.end(); ++it)
                {
                    if (!it->user.isEmpty() || it->gaveWay || it->signingIn || it->network.isEmpty() ||
                        (networkFull && it->network != network))
                        continue;
                    if (oldest == m_connections.end() || rank(*it) > rank(*oldest))
                        oldest = it;
                }
            // Also reached when givesWay is null. No counter has changed yet, so a refusal leaves
            // the table as it was.
            if (oldest == m_connections.end())
                return networkFull ? Refusal::Network : Refusal::NotSignedIn;
            // The entry stays in the table until release, but its places are free at once for the
            // increments below. givesWay is written only here, so the caller must set it to null
            // beforehand to tell whether one gave way.
            leavePlaces(*oldest);
            *givesWay = oldest.key();
        }
        ++m_perNetwork[network];
        ++m_notSignedIn;
    }
    // The values fill Entry's fields in declaration order; reordering that struct would change
    // their meaning here.
    m_connections.insert(connection, Entry{address, QString(), 0, network, ++m_admitted, false});
    ++m_perAddress[address];
    return Refusal::None;
}

// Must run at most once per entry and under the caller's lock. signIn and release test gaveWay so
// that the same places are not given back twice.
void ConnectionCaps::leavePlaces(Entry& entry)
{
    entry.gaveWay = true;
    ++m_gaveWay;
    decrement(m_perAddress, entry.address);
    if (!entry.network.isEmpty())
    {
        decrement(m_perNetwork, entry.network);
        --m_notSignedIn;
    }
}

void ConnectionCaps::refused(const void* connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_connections.find(connection);
    if (it != m_connections.end() && it->user.isEmpty())
        it->refused = true;
}

bool ConnectionCaps::signingIn(const void* connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_connections.find(connection);
    if (it == m_connections.end())
        return true;
    if (it->gaveWay)
        return false;
    it->signingIn = true;
    return true;
}

ConnectionCaps::Refusal ConnectionCaps::signIn(const void* connection, const QString& user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_connections.find(connection);
    // A second sign-in changes nothing: the connection stays counted under its first user.
    if (it == m_connections.end() || !it->user.isEmpty())
        return Refusal::None;
    if (it->gaveWay)
        return Refusal::GaveWay;
    // Tested before any counter moves, so a refused connection keeps its address and network
    // places.
    if (m_perUser.value(user) >= m_bounds.maxPerUser)
        return Refusal::User;
    decrement(m_perAddress, it->address);
    if (!it->network.isEmpty())
    {
        decrement(m_perNetwork, it->network);
        --m_notSignedIn;
    }
    it->user = user;
    ++m_perUser[user];
    // Bytes noted before sign-in move along, because release subtracts all the entry holds from
    // the user's sum.
    if (it->held > 0)
        m_heldPerUser[user] += it->held;
    return Refusal::None;
}

void ConnectionCaps::release(const void* connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_connections.find(connection);
    if (it == m_connections.end())
        return;
    if (it->gaveWay)
    {
        // Its places were given back when it gave way.
        --m_gaveWay;
    }
    else if (it->user.isEmpty())
    {
        decrement(m_perAddress, it->address);
        if (!it->network.isEmpty())
        {
            decrement(m_perNetwork, it->network);
            --m_notSignedIn;
        }
    }
    else
    {
        decrement(m_perUser, it->user);
        auto held = m_heldPerUser.find(it->user);
        if (held != m_heldPerUser.end() && (held.value() -= it->held) <= 0)
            m_heldPerUser.erase(held);
    }
    // Applies in every state, since an entry that gave way can still hold bytes.
    m_heldTotal -= it->held;
    m_connections.erase(it);
}

// bytes is the new amount, not an addition: going from 300 to 500 adds 200 to the sums.
ConnectionCaps::Held ConnectionCaps::hold(const void* connection, qint64 bytes, bool administrator)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_connections.find(connection);
    if (it == m_connections.end())
        return Held::Within;
    const qint64 change = bytes - it->held;
    it->held = bytes;
    it->administrator = administrator && !it->user.isEmpty();
    m_heldTotal += change;
    qint64 user = 0;
    if (!it->user.isEmpty())
    {
        qint64& perUser = m_heldPerUser[it->user];
        perUser += change;
        // Copied because the removal below invalidates the reference.
        user = perUser;
        if (perUser <= 0)
            m_heldPerUser.remove(it->user);
    }
    // Holding less or the same is never reported, even while a sum is still past its bound.
    if (change <= 0)
        return Held::Within;
    // Those not signed in keep within their share, which the others leave
    // free (without a share they count with the others).
    const qint64 share = std::max<qint64>(0, m_bounds.maxHeldNotSignedIn);
    // Summed by a walk over all entries, so each growing call costs time linear in the
    // connections.
    const qint64 notSignedIn = heldWhere(false);
    if (it->user.isEmpty() && share > 0)
        return notSignedIn > share ? Held::NotSignedIn : Held::Within;
    if (!it->user.isEmpty() && m_bounds.maxHeldPerUser > 0 && user > m_bounds.maxHeldPerUser)
        return Held::User;
    if (m_bounds.maxHeldPerServer <= 0)
        return Held::Within;
    // With 1000 for the server, a share of 100 and a reserve of 200, signed-in connections
    // together may hold 900, and those other than the administrator's 700 of it.
    const qint64 room = m_bounds.maxHeldPerServer - share;
    const qint64 others = m_heldTotal - (share > 0 ? notSignedIn : 0);
    if (others > room)
        return Held::Server;
    // Every connection but the administrator's leaves the administrator's reserve free.
    if (!it->administrator && m_bounds.heldForAdministrator > 0 &&
        others - heldWhere(true) > room - m_bounds.heldForAdministrator)
        return Held::Server;
    return Held::Within;
}

qint64 ConnectionCaps::heldWhere(bool administrators) const
{
    qint64 sum = 0;
    for (const Entry& entry : m_connections)
        if (administrators ? entry.administrator : entry.user.isEmpty())
            sum += entry.held;
    return sum;
}

// Negative inputs count as 0. For example, 1000 bytes of text with 10 values give 2000 + 640 =
// 2640.
qint64 ConnectionCaps::handledBytes(qint64 textBytes, qint64 values)
{
    return 2 * std::max<qint64>(0, textBytes) + HandledBytesPerValue * std::max<qint64>(0, values);
}

bool ConnectionCaps::mayLogRefusal(const QString& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 now = m_clock.elapsed();
    // The sweep runs only when the table is full. If no entry is old enough to drop, nothing is
    // logged, which keeps the table bounded.
    if (m_lastRefusalLog.size() >= MaxRefusalLogEntries)
    {
        // Many addresses refused at once: forget those logged over a minute ago.
        for (auto it = m_lastRefusalLog.begin(); it != m_lastRefusalLog.end();)
            it = now - it.value() >= RefusalLogIntervalMs ? m_lastRefusalLog.erase(it) : std::next(it);
        if (m_lastRefusalLog.size() >= MaxRefusalLogEntries)
            return false;
    }
    const auto it = m_lastRefusalLog.constFind(address);
    // An address logged at 5000 ms is silent up to 64999 ms and may be logged again at 65000 ms.
    if (it != m_lastRefusalLog.constEnd() && now - it.value() < RefusalLogIntervalMs)
        return false;
    m_lastRefusalLog.insert(address, now);
    return true;
}

// Includes connections that gave way but are not yet released.
int ConnectionCaps::total() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections.size();
}

qint64 ConnectionCaps::heldTotal() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_heldTotal;
}

QString ConnectionCaps::describe(Refusal refusal)
{
    switch (refusal)
    {
    case Refusal::Total:
        return QStringLiteral("the server holds its most connections (setting 'server/maxConnections')");
    case Refusal::NotSignedIn:
        return QStringLiteral("the connections not signed in hold their share of the table (setting "
                              "'server/maxConnectionsNotSignedIn')");
    case Refusal::Address:
        return QStringLiteral("the address holds its most connections not signed in (setting "
                              "'server/maxConnectionsPerAddress')");
    case Refusal::User:
        return QStringLiteral("the user holds its most connections (setting 'server/maxConnectionsPerUser')");
    case Refusal::Network:
        return QStringLiteral(
            "the address's network (an IPv4 /24, an IPv6 /48) holds its part (an eighth) of "
            "the connections not signed in");
    case Refusal::GaveWay:
        return QStringLiteral("the connection gave way, not signed in, to a newer one");
    case Refusal::None:
        break;
    }
    return QString();
}

QString ConnectionCaps::describe(Held held)
{
    switch (held)
    {
    case Held::User:
        return QStringLiteral("the user's connections together hold their most bytes of messages "
                              "(setting 'server/heldBytesPerUser')");
    case Held::Server:
        return QStringLiteral("all connections together hold their most bytes of messages, the "
                              "administrator's reserve and the share of those not signed in aside "
                              "(setting 'server/heldBytesPerServer')");
    case Held::NotSignedIn:
        return QStringLiteral("the connections not signed in together hold their share of the bytes of "
                              "messages (a sixteenth of setting 'server/heldBytesPerServer')");
    case Held::Within:
        break;
    }
    return QString();
}

QString ConnectionCaps::addressKey(const QHostAddress& address)
{
    bool mapped = false;
    // The flag is also true for a plain IPv4 address, so both forms of one address give the same
    // key.
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(v4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol || address.isLoopback())
        return address.toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    // Clears the lower 64 bits, so a host that changes them still counts as one address.
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

QString ConnectionCaps::networkKey(const QString& addressKey)
{
    QString text = addressKey;
    const bool slash64 = text.endsWith(QLatin1String("/64"));
    // Cuts the three characters of the suffix, since QHostAddress parses a bare address.
    if (slash64)
        text.chop(3);
    const QHostAddress address(text);
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return QHostAddress(address.toIPv4Address() & 0xFFFFFF00u).toString() + QStringLiteral("/24");
    // Text that is no address serves as its own network.
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return addressKey;
    Q_IPV6ADDR bytes = address.toIPv6Address();
    // Keeps the first six bytes, which are the 48 bits of the prefix.
    for (int i = 6; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/48");
}

QString ConnectionCaps::addressText(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : address.toString();
}
} // namespace VexoCore
