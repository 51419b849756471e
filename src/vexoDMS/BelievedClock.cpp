/*
 * Successive looks raise the believed offset, which nowMs() then uses as a ceiling on the system
 * clock.
 */
#include "BelievedClock.h"

#include <algorithm>

namespace Corvane
{
void BelievedClock::restart(qint64 offsetMs)
{
    m_believedMs = offsetMs;
    m_aheadSinceMs = -1;
    m_leastAheadMs = 0;
}

qint64 BelievedClock::look(qint64 offsetMs, qint64 steadyMs)
{
    if (offsetMs < m_believedMs + StepLimitMs)
    {
        // Back where it is believed, or behind it: the step is not held.
        m_aheadSinceMs = -1;
        return 0;
    }
    // The first look ahead only starts the wait, so even a hold of 0 needs a second look.
    if (m_aheadSinceMs < 0)
    {
        m_aheadSinceMs = steadyMs;
        m_leastAheadMs = offsetMs;
        return 0;
    }
    m_leastAheadMs = std::min(m_leastAheadMs, offsetMs);
    if (steadyMs - m_aheadSinceMs < m_holdMs)
        return 0;
    // With 0 believed and looks at 9000 then 7000, the step is 7000.
    const qint64 step = m_leastAheadMs - m_believedMs;
    m_believedMs = m_leastAheadMs;
    m_aheadSinceMs = -1;
    return step;
}

qint64 BelievedClock::nowMs(qint64 offsetMs, qint64 steadyMs) const
{
    // A clock set back is followed here, while m_believedMs stays as it was.
    return steadyMs + std::min(offsetMs, m_believedMs);
}
} // namespace Corvane
