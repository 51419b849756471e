#pragma once
// A bound on one blocking wait of a test: after boundMs it raises a stop flag
// that the waiting format context was given, so a time-out that never comes
// ends the wait and shows as a failed check (fired()) instead of a suite that
// hangs until it is killed. Lives on the test's thread; its own thread only
// waits and raises the flag. Destroying it ends that thread at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace fppTest
{
class Watchdog
{
public:
    Watchdog(std::atomic<bool>& stop, int boundMs);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Whether the bound passed and the flag was raised by the watchdog.
    bool fired() const { return m_fired; }
    int boundMs() const { return m_boundMs; }

private:
    std::atomic<bool>& m_stop;
    const int m_boundMs;
    std::atomic<bool> m_fired{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};
} // namespace fppTest
