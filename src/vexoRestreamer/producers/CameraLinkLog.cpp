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
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void CameraLinkLog::failed(const QString& reason)
{
    const auto at = now();
    ++m_failures;
    if (!m_lost)
    {
        m_lost = true;
        m_lostAt = m_loggedAt = at;
        VexoCore::Log::warn(m_logName, QString("Camera unreachable: '%1': %2").arg(m_source, reason));
        return;
    }
    if (at - m_loggedAt < RepeatInterval)
        return;
    m_loggedAt = at;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at - m_lostAt).count();
    VexoCore::Log::warn(m_logName, QString("Camera still unreachable after %1 s (%2 attempts): '%3': %4")
                                       .arg(seconds)
                                       .arg(m_failures)
                                       .arg(m_source, reason));
}

void CameraLinkLog::reached()
{
    if (m_lost)
    {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now() - m_lostAt).count();
        VexoCore::Log::info(m_logName,
                            QString("Camera reachable again after %1 s: '%2'").arg(seconds).arg(m_source));
    }
    m_lost = false;
    m_failures = 0;
}
} // namespace VexoStreamer
