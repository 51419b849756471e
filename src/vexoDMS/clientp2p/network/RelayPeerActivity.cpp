/*
 * Keeps one last-heard time per relay sign: noteActivity overwrites it, and takeSilent removes the
 * signs whose time is too old, so each silence is reported once. Times come from now(), a
 * monotonic clock unless a test has set its own.
 */
#include "vexoDMS/clientp2p/network/RelayPeerActivity.h"

#include <chrono>
#include <mutex>

namespace VexoServerMediaClientP2P
{
namespace
{
std::mutex clockMutex;

std::function<qint64()>& testClock()
{
    static std::function<qint64()> clock;
    return clock;
}
} // namespace

qint64 RelayPeerActivity::now()
{
    {
        const std::lock_guard<std::mutex> lock(clockMutex);
        // The test clock runs with clockMutex held, so it must not call setClockForTests itself.
        if (testClock())
            return testClock()();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RelayPeerActivity::setClockForTests(std::function<qint64()> clock)
{
    const std::lock_guard<std::mutex> lock(clockMutex);
    testClock() = std::move(clock);
}

void RelayPeerActivity::noteActivity(const QString& sign)
{
    if (!sign.isEmpty())
        m_lastHeard.insert(sign, now());
}

QStringList RelayPeerActivity::takeSilent()
{
    const qint64 at = now();
    QStringList silent;
    for (auto it = m_lastHeard.begin(); it != m_lastHeard.end();)
    {
        // Strictly more than the bound: a sign heard at 1000 is kept at 61000 and taken at 61001.
        if (at - it.value() > SilenceBoundMs)
        {
            silent.append(it.key());
            it = m_lastHeard.erase(it);
        }
        else
            ++it;
    }
    return silent;
}

void RelayPeerActivity::forget(const QString& sign)
{
    m_lastHeard.remove(sign);
}

void RelayPeerActivity::clear()
{
    m_lastHeard.clear();
}
} // namespace VexoServerMediaClientP2P
