#pragma once
// The time line of the camera pipelines: the time stamps the reader gives
// camera packets, and so every frame, packet and recording made from them.
// It counts on the steady clock from an origin read from the system clock at
// its first use, so its readings look like the system clock's (microseconds
// since the epoch) but never step when the system clock does: a recording
// keeps every second of its video whatever is done to the system clock.
// Recordings are dated by the system clock; one that ran across a step is
// moved by the step (wallStepMsSince). Static; any thread.
#include <QString>
#include <atomic>
#include <cstdint>
#include <string>

namespace VexoStreamer
{
class MediaClock
{
public:
    // Now on the pipeline's time line (us).
    static std::int64_t nowUs();
    // The system clock minus the steady clock (ms): it changes when the
    // system clock steps (and by the little a time service slews it).
    static std::int64_t wallOffsetMs();
    // How far the system clock stepped since wallOffsetMs() read offsetMs;
    // 0 when it moved by less than StepLimitMs (a slew, the reads' jitter).
    static std::int64_t wallStepMsSince(std::int64_t offsetMs);
    // Compares the system clock with the steady clock; a step of at least
    // StepLimitMs since the last look (by any thread) is logged once, on the
    // logger of the thread that sees it first.
    static void watchSystemClock(const std::string& logName);

    static constexpr std::int64_t StepLimitMs = 1000;

private:
    static std::atomic<std::int64_t> s_seenOffsetMs;
};
} // namespace VexoStreamer
