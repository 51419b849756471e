#pragma once
// The system clock as the old-file clean-up believes it, read as the offset
// of the system clock from the steady clock: it follows the system clock
// back at once, and forward only once a step forward has held, at every
// look, for holdMs; it then believes the least of the steps it saw in that
// time. So a clock set ahead by mistake and set right within holdMs makes
// no recording older than time passing would, while a machine that started
// with its clock behind (no clock battery, a time service late to answer),
// or that was suspended, is believed once the right time has held.
// A plain value, given its readings by its owner: the clean-up keeps the
// process's one (ArchiveCleanup, main thread).
#include <QtGlobal>

namespace Corvane
{
class BelievedClock
{
public:
    // A difference of the two clocks below this is a slew or the jitter of
    // reading them one after the other, not a step.
    static constexpr qint64 StepLimitMs = 1000;

    explicit BelievedClock(qint64 holdMs = 0) : m_holdMs(holdMs) {}

    // Believes the system clock as it reads now (offsetMs: the system clock
    // minus the steady clock) and forgets any step seen.
    void restart(qint64 offsetMs);
    // One look at the clocks at steadyMs. Returns the step forward it
    // believes from now on (ms), 0 when none.
    qint64 look(qint64 offsetMs, qint64 steadyMs);

    // The time believed at steadyMs (ms since the epoch): the earlier of the
    // system clock and the believed one.
    qint64 nowMs(qint64 offsetMs, qint64 steadyMs) const;
    qint64 believedOffsetMs() const { return m_believedMs; }
    // How far ahead of the believed time the clock stood since the step
    // now waited for was first seen (0: none waited for).
    qint64 waitedStepMs() const { return m_aheadSinceMs < 0 ? 0 : m_leastAheadMs - m_believedMs; }

    qint64 holdMs() const { return m_holdMs; }
    void setHoldMs(qint64 ms) { m_holdMs = ms; }

private:
    qint64 m_holdMs = 0;
    qint64 m_believedMs = 0;
    // Since when (steady ms) every look saw the clock ahead; -1: not ahead.
    qint64 m_aheadSinceMs = -1;
    // The least offset those looks saw.
    qint64 m_leastAheadMs = 0;
};
} // namespace Corvane
