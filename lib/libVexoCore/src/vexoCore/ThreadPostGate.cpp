#include "vexoCore/ThreadPostGate.h"

namespace VexoCore
{
bool ThreadPostGate::post(QObject* receiver, std::function<void()> call)
{
    // The lock is held until the post has woken the thread's dispatcher;
    // close takes it before the thread goes on to free that dispatcher.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
        return false;
    return QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
}

void ThreadPostGate::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
}
} // namespace VexoCore
