/*
 * Runs a thread that trims the heap after each period until the destructor wakes and joins it.
 */
#include "vexoCore/HeapTrimmer.h"

#include <malloc.h>
#include <pthread.h>

namespace VexoCore
{
HeapTrimmer::HeapTrimmer(std::chrono::milliseconds period) : m_thread([this, period] { run(period); }) {}

HeapTrimmer::~HeapTrimmer()
{
    {
        // Setting the flag under the lock keeps the wake-up from falling between the thread's
        // check and its wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

int HeapTrimmer::trims() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_trims;
}

void HeapTrimmer::run(std::chrono::milliseconds period)
{
    ::pthread_setname_np(::pthread_self(), "heapTrimmer");
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_wake.wait_for(lock, period, [this] { return m_stopping; }))
    {
        // Trimming without the lock keeps trims() and the destructor's flag from waiting on it.
        lock.unlock();
        ::malloc_trim(0);
        lock.lock();
        ++m_trims;
    }
}
} // namespace VexoCore
