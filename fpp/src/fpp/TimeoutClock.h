#pragma once
// The record behind FFmpeg's interrupt callback: a steady-clock start, a
// time-out in milliseconds and an optional stop flag of the owner. A blocking
// FFmpeg call made with the callback gives up (AVERROR_EXIT) once the
// time-out since the last restart passes, or at once when the flag is up.
// Time in which the thread did not run (the process stopped, the machine
// suspended: a gap of StallMs or more between two calls of the callback,
// which FFmpeg makes every 100 ms while it waits) is not the peer's and does
// not count: what the peer sent meanwhile is read once the thread runs again.
// Thread: the thread that owns the format context; the callback runs on it
// inside FFmpeg's blocking call. Owner: the format context.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace fpp
{
class TimeoutClock
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::int64_t StallMs = 1000;

    void restart(std::int64_t timeoutMs)
    {
        m_start = Clock::now();
        m_lastCall = m_start;
        m_timeoutMs = timeoutMs;
        m_fired = false;
    }
    std::int64_t timeoutMs() const { return m_timeoutMs; }
    std::int64_t elapsedMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count();
    }
    // Whether the callback stopped a call since the last restart.
    bool fired() const { return m_fired; }
    // A flag owned by the caller (it outlives the clock's use); raised from
    // any thread, it ends the blocking call in progress and every later one.
    void setStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }
    bool stopped() const { return m_stop && m_stop->load(); }
    const std::atomic<bool>* stopFlag() const { return m_stop; }

    // FFmpeg's interrupt callback; the opaque value is the clock.
    static int interrupt(void* opaque);

private:
    Clock::time_point m_start{Clock::now()};
    // The callback's last call (or the last restart).
    Clock::time_point m_lastCall{m_start};
    std::int64_t m_timeoutMs = 0;
    std::atomic<bool> m_fired{false};
    const std::atomic<bool>* m_stop = nullptr;
};
} // namespace fpp
