/*
 * Provides a time line that reads like the system clock but advances with the steady clock, and
 * measures how far the two clocks move apart. The step functions compare the present
 * system-minus-steady offset with an earlier one. The only shared mutable state is the last seen
 * offset, an atomic that watching threads compete to update.
 */
#include "vexoRestreamer/MediaClock.h"

#include "vexoCore/Log.h"

#include <QDateTime>
#include <chrono>
#include <climits>
#include <cstdlib>

namespace VexoStreamer
{
namespace
{
std::int64_t steadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t systemUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
} // namespace

std::atomic<std::int64_t> MediaClock::s_seenOffsetMs{INT64_MIN};

std::int64_t MediaClock::nowUs()
{
    // Set once, even when several threads make the first call together; recomputing it would let
    // system clock steps back into the readings.
    static const std::int64_t origin = systemUs() - steadyUs();
    return steadyUs() + origin;
}

std::int64_t MediaClock::wallOffsetMs()
{
    return QDateTime::currentMSecsSinceEpoch() - steadyUs() / 1000;
}

std::int64_t MediaClock::wallStepMsSince(std::int64_t offsetMs)
{
    const std::int64_t step = wallOffsetMs() - offsetMs;
    // A change of 999 ms gives 0, while one of -1000 ms is returned as -1000.
    return std::llabs(step) < StepLimitMs ? 0 : step;
}

void MediaClock::watchSystemClock(const std::string& logName)
{
    const std::int64_t offset = wallOffsetMs();
    std::int64_t seen = s_seenOffsetMs.load(std::memory_order_relaxed);
    // The offset follows slews in small steps; a step is taken by one thread.
    if (seen != INT64_MIN && std::llabs(offset - seen) < StepLimitMs)
    {
        // Moving the stored offset along keeps many small slews from adding up to a false step.
        // Losing the exchange is harmless: another thread has just stored its own reading.
        if (offset != seen)
            s_seenOffsetMs.compare_exchange_strong(seen, offset, std::memory_order_relaxed);
        return;
    }
    // Only the thread whose exchange succeeds goes on to log. The first look finds INT64_MIN,
    // stores the offset and stays silent, having nothing to compare with.
    if (!s_seenOffsetMs.compare_exchange_strong(seen, offset, std::memory_order_relaxed) || seen == INT64_MIN)
        return;
    // Whole seconds: the two clocks are read one after the other.
    const qint64 seconds = qRound64(static_cast<double>(offset - seen) / 1000.0);
    // A difference of 3599998 ms is reported as 3600 s; a clock set back gives a negative number.
    VexoCore::Log::warn(logName, QString("The system clock stepped by %1 s: recordings keep every second of "
                                         "their video and are dated by the new time")
                                     .arg(seconds));
}
} // namespace VexoStreamer
