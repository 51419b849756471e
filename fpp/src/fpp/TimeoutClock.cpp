#include "fpp/TimeoutClock.h"

#include "fpp/Logger.h"

namespace fpp
{
int TimeoutClock::interrupt(void* opaque)
{
    auto* clock = static_cast<TimeoutClock*>(opaque);
    if (clock && clock->stopped())
        return 1;
    if (!clock || clock->elapsedMs() <= clock->m_timeoutMs)
        return 0;
    // FFmpeg asks again while it unwinds; the line is written once.
    if (!clock->m_fired.exchange(true))
        log("interrupt_callback", LogLevel::Error, "Timed out: ", clock->m_timeoutMs);
    return 1;
}
} // namespace fpp
