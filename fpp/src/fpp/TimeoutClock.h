#pragma once
// The record behind FFmpeg's interrupt callback: a steady-clock start and a
// time-out in milliseconds. A blocking FFmpeg call made with the callback
// gives up (AVERROR_EXIT) once the time-out since the last restart passes.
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

    void restart(std::int64_t timeoutMs)
    {
        m_start = Clock::now();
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

    // FFmpeg's interrupt callback; the opaque value is the clock.
    static int interrupt(void* opaque);

private:
    Clock::time_point m_start{Clock::now()};
    std::int64_t m_timeoutMs = 0;
    std::atomic<bool> m_fired{false};
};
} // namespace fpp
