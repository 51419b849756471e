/*
 * Raises a stop flag from a thread of its own once the bound has passed, unless the destructor
 * sets the done flag and wakes it first.
 */
#include "support/Watchdog.h"

namespace fppTest
{
Watchdog::Watchdog(std::atomic<bool>& stop, int boundMs) : m_stop(stop), m_boundMs(boundMs)
{
    m_thread = std::thread(
        [this]()
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_wake.wait_for(lock, std::chrono::milliseconds(m_boundMs), [this]() { return m_done; }))
                return;
            // Set before the stop flag, so a wait ended by that flag already finds fired() true.
            m_fired = true;
            m_stop = true;
        });
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
}
} // namespace fppTest
