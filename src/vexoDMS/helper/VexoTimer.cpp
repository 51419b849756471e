/*
 * Keeps a start time of the steady clock and measures from it, so that a change of the system's
 * date does not disturb the elapsed time.
 */
#include "vexoDMS/helper/VexoTimer.h"

#include <chrono>

namespace Corvane
{
namespace
{
std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

VexoTimer::VexoTimer(bool withoutLock)
{
    // A null mutex is what tells reset() and startNs() to work without locking.
    if (!withoutLock)
        m_mutex = std::make_unique<std::mutex>();
    reset();
}

void VexoTimer::reset()
{
    const std::int64_t now = nowNs();
    if (m_mutex)
    {
        std::lock_guard<std::mutex> lock(*m_mutex);
        m_startNs = now;
    }
    else
        m_startNs = now;
}

std::int64_t VexoTimer::startNs() const
{
    if (m_mutex)
    {
        std::lock_guard<std::mutex> lock(*m_mutex);
        return m_startNs;
    }
    return m_startNs;
}

std::int64_t VexoTimer::elapsedMs() const
{
    // Whole milliseconds, the rest cut off: 1999999 ns give 1.
    return (nowNs() - startNs()) / 1000000;
}
} // namespace Corvane
