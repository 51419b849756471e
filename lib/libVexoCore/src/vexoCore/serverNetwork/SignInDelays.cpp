#include "vexoCore/serverNetwork/SignInDelays.h"

#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"

#include <algorithm>

namespace VexoCore
{
namespace
{
constexpr qint64 DayMs = 24LL * 3600 * 1000;
// A sign of any length is told apart by its start only.
constexpr int SignKeyChars = 256;
} // namespace

SignInDelays& SignInDelays::instance()
{
    static SignInDelays delays(
        SettingsSimple::positiveNumber(QStringLiteral("server/signInFreeAttempts"), DefaultFreeAttempts),
        SettingsSimple::positiveNumber(QStringLiteral("server/signInFirstDelayMs"), DefaultFirstDelayMs),
        SettingsSimple::positiveNumber(QStringLiteral("server/signInMaxDelayMs"), DefaultMaxDelayMs));
    return delays;
}

SignInDelays::SignInDelays(qint64 freeAttempts, qint64 firstDelayMs, qint64 maxDelayMs)
    : m_freeAttempts(std::clamp<qint64>(freeAttempts, 1, 1 << 20)),
      m_firstDelayMs(std::clamp<qint64>(firstDelayMs, 1, DayMs)),
      m_maxDelayMs(std::clamp<qint64>(maxDelayMs, m_firstDelayMs, DayMs))
{
    m_clock.start();
}

qint64 SignInDelays::delayOf(qint64 attempts) const
{
    qint64 delay = m_firstDelayMs;
    for (qint64 past = attempts - m_freeAttempts - 1; past > 0 && delay < m_maxDelayMs; --past)
        delay *= 2;
    return std::min(delay, m_maxDelayMs);
}

SignInDelays::Count& SignInDelays::countOf(Table& table, const QString& key, qint64 at)
{
    auto found = table.find(key);
    if (found != table.end())
    {
        if (at - found->lastSeen > ForgetAfterMs)
            *found = Count();
        return *found;
    }
    if (table.size() >= MaxTracked)
    {
        for (auto it = table.begin(); it != table.end();)
            it = at - it->lastSeen > ForgetAfterMs ? table.erase(it) : std::next(it);
        if (table.size() >= MaxTracked)
        {
            auto quietest =
                std::min_element(table.begin(), table.end(),
                                 [](const Count& a, const Count& b) { return a.lastSeen < b.lastSeen; });
            table.erase(quietest);
        }
    }
    return table[key];
}

SignInDelays::Admission SignInDelays::admit(const QString& sign, const QString& origin, bool mayWait)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 at = now();
    Count& bySign = countOf(m_signs, sign.left(SignKeyChars), at);
    Count& byOrigin = countOf(m_origins, origin, at);
    bySign.lastSeen = at;
    byOrigin.lastSeen = at;

    // Each further attempt is checked a delay after the one before (so
    // attempts that wait together are checked one delay apart).
    qint64 checkAt = at;
    for (const Count* count : {&bySign, &byOrigin})
        if (count->attempts + 1 > m_freeAttempts)
            checkAt = std::max(checkAt, count->lastCheckAt + delayOf(count->attempts + 1));
    Admission admission;
    if (checkAt - at > (mayWait ? m_maxDelayMs : 0))
    {
        admission.refused = true;
        return admission;
    }
    admission.waitMs = checkAt - at;
    const auto count = [&](Count& counted, const QString& what)
    {
        ++counted.attempts;
        counted.lastCheckAt = std::max(counted.lastCheckAt, checkAt);
        if (counted.attempts <= m_freeAttempts || counted.announced)
            return;
        counted.announced = true;
        admission.bursts.append(QString("Sign-in attempts %1 wait before their check: %2 attempts without "
                                        "a right password, each further one waits longer, up to %3 ms "
                                        "(setting 'server/signInMaxDelayMs'); said once until they stop")
                                    .arg(what)
                                    .arg(counted.attempts - 1)
                                    .arg(m_maxDelayMs));
    };
    count(bySign, QString("for sign '%1'").arg(Log::peerValue(sign)));
    count(byOrigin, QString("from %1").arg(origin));
    return admission;
}

void SignInDelays::succeeded(const QString& sign, const QString& origin)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signs.remove(sign.left(SignKeyChars));
    auto found = m_origins.find(origin);
    // The origin's next attempt is free again, and only that one.
    if (found != m_origins.end())
        found->attempts = std::max<qint64>(0, std::min(found->attempts - 1, m_freeAttempts - 1));
}

QString SignInDelays::originOf(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(v4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    // One network hands out any number of addresses of its /64.
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}
} // namespace VexoCore
