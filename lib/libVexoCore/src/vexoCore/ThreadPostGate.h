#pragma once
// Queues calls into the thread of a receiver until that thread begins to
// end: a thread frees its event dispatcher after its finished handlers, and
// a post that woke the dispatcher then would meet freed memory. close() is
// called in that thread from a finished handler (a direct connection); a
// post either completes its wake-up before close() returns or is refused.
// Thread: any, under its own lock; owned by the object whose thread it
// guards.
#include <QObject>
#include <functional>
#include <mutex>

namespace VexoCore
{
class ThreadPostGate
{
public:
    // Queues the call to run in receiver's thread; false, with nothing
    // queued, once the gate is closed.
    bool post(QObject* receiver, std::function<void()> call);
    // From now on nothing is queued; call in the guarded thread as it ends.
    void close();

private:
    std::mutex m_mutex;
    bool m_closed = false;
};
} // namespace VexoCore
