#include "vexoCore/serverNetwork/ConnectionCaps.h"

namespace VexoCore
{
namespace
{
void decrement(QHash<QString, int>& counts, const QString& key)
{
    auto it = counts.find(key);
    if (it == counts.end())
        return;
    if (--it.value() <= 0)
        counts.erase(it);
}
} // namespace

ConnectionCaps::ConnectionCaps(int maxTotal, int maxPerAddress, int maxPerUser)
    : m_maxTotal(maxTotal), m_maxPerAddress(maxPerAddress), m_maxPerUser(maxPerUser)
{
    m_clock.start();
}

ConnectionCaps::Refusal ConnectionCaps::admit(const void* connection, const QString& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_connections.contains(connection))
        return Refusal::None;
    if (m_connections.size() >= m_maxTotal)
        return Refusal::Total;
    if (m_perAddress.value(address) >= m_maxPerAddress)
        return Refusal::Address;
    m_connections.insert(connection, Entry{address, QString()});
    ++m_perAddress[address];
    return Refusal::None;
}

ConnectionCaps::Refusal ConnectionCaps::signIn(const void* connection, const QString& user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_connections.find(connection);
    if (it == m_connections.end() || !it->user.isEmpty())
        return Refusal::None;
    if (m_perUser.value(user) >= m_maxPerUser)
        return Refusal::User;
    decrement(m_perAddress, it->address);
    it->user = user;
    ++m_perUser[user];
    return Refusal::None;
}

void ConnectionCaps::release(const void* connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_connections.find(connection);
    if (it == m_connections.end())
        return;
    if (it->user.isEmpty())
        decrement(m_perAddress, it->address);
    else
        decrement(m_perUser, it->user);
    m_connections.erase(it);
}

bool ConnectionCaps::mayLogRefusal(const QString& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 now = m_clock.elapsed();
    if (m_lastRefusalLog.size() >= MaxRefusalLogEntries)
    {
        // Many addresses refused at once: forget those logged over a minute ago.
        for (auto it = m_lastRefusalLog.begin(); it != m_lastRefusalLog.end();)
            it = now - it.value() >= RefusalLogIntervalMs ? m_lastRefusalLog.erase(it) : std::next(it);
        if (m_lastRefusalLog.size() >= MaxRefusalLogEntries)
            return false;
    }
    const auto it = m_lastRefusalLog.constFind(address);
    if (it != m_lastRefusalLog.constEnd() && now - it.value() < RefusalLogIntervalMs)
        return false;
    m_lastRefusalLog.insert(address, now);
    return true;
}

int ConnectionCaps::total() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections.size();
}

QString ConnectionCaps::describe(Refusal refusal)
{
    switch (refusal)
    {
    case Refusal::Total:
        return QStringLiteral("the server holds its most connections (setting 'server/maxConnections')");
    case Refusal::Address:
        return QStringLiteral("the address holds its most connections not signed in (setting "
                              "'server/maxConnectionsPerAddress')");
    case Refusal::User:
        return QStringLiteral("the user holds its most connections (setting 'server/maxConnectionsPerUser')");
    case Refusal::None:
        break;
    }
    return QString();
}

QString ConnectionCaps::addressText(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : address.toString();
}
} // namespace VexoCore
