#include "fpp/TimeoutClock.h"

#include "fpp/Logger.h"

namespace fpp
{
int TimeoutClock::interrupt(void* opaque)
{
    auto* clock = static_cast<TimeoutClock*>(opaque);
    if (clock && clock->stopped())
        return 1;
    if (clock)
    {
        // The thread did not run since the last call: that time is not waited.
        const Clock::time_point now = Clock::now();
        const Clock::duration gap = now - clock->m_lastCall;
        if (gap >= std::chrono::milliseconds(StallMs))
            clock->m_start += gap;
        clock->m_lastCall = now;
    }
    if (!clock || clock->elapsedMs() <= clock->m_timeoutMs)
        return 0;
    // FFmpeg asks again while it unwinds; the line is written once. A peer
    // that falls silent is no fault of this program: its caller says what
    // follows (a camera lost, a stream ended), so a warning.
    if (!clock->m_fired.exchange(true))
        log("interrupt_callback", LogLevel::Warning, "Timed out: ", clock->m_timeoutMs);
    return 1;
}
} // namespace fpp
