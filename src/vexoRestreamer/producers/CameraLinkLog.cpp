/*
 * Reduces a stream of open attempts to one log line per loss and one per return, with m_lost
 * switching between the two states.
 */
#include "vexoRestreamer/producers/CameraLinkLog.h"

#include "vexoCore/Log.h"

namespace VexoStreamer
{
CameraLinkLog::CameraLinkLog(std::string logName, Clock clock)
    : m_logName(std::move(logName)), m_clock(std::move(clock))
{
}

std::chrono::steady_clock::time_point CameraLinkLog::now() const
{
    // An empty Clock means the real steady clock.
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void CameraLinkLog::failed(const QString& reason)
{
    // Counted before the early return, so the failure that began the loss is included: three
    // failures, then a success, log 3.
    ++m_failures;
    if (m_lost)
        return;
    m_lost = true;
    m_lostAt = now();
    VexoCore::Log::warn(m_logName, QString("Camera unreachable: '%1': %2").arg(m_source, reason));
}

void CameraLinkLog::reached()
{
    if (m_lost)
    {
        // Fractions are dropped: 2.9 s is logged as 2.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now() - m_lostAt).count();
        VexoCore::Log::info(m_logName, QString("Camera reachable again after %1 s (%2 failed attempts): '%3'")
                                           .arg(seconds)
                                           .arg(m_failures)
                                           .arg(m_source));
    }
    m_lost = false;
    m_failures = 0;
}
} // namespace VexoStreamer
