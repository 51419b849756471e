#include "vexoDMS/server/threads/onfivSearchEngine/HelperRunSlots.h"

#include <chrono>

namespace Corvane
{
HelperRunSlots& HelperRunSlots::instance()
{
    static HelperRunSlots shared;
    return shared;
}

bool HelperRunSlots::acquire(const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_running >= m_limit)
    {
        if (stop)
            return false;
        // The stop flag is set without this lock; look at it again now and then.
        m_freed.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (stop)
        return false;
    ++m_running;
    return true;
}

void HelperRunSlots::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_running;
    }
    m_freed.notify_one();
}

void HelperRunSlots::setLimit(int limit)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_limit = limit < 1 ? 1 : limit;
    }
    m_freed.notify_all();
}

int HelperRunSlots::running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}
} // namespace Corvane
