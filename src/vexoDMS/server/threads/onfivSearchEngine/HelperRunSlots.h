#pragma once
// Bounds the number of helper processes that run at once, process-wide. A
// waiting caller also watches its search's stop flag and gives up when it is
// set. The slots bound processes, not threads: the search's waits are nested
// (scan, camera, login), so bounding threads could deadlock.
// Thread: any. Owner: process-wide (function-local static).
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Corvane
{
class HelperRunSlots
{
public:
    static constexpr int DefaultLimit = 16;

    static HelperRunSlots& instance();

    // Takes a slot; false when the stop flag was set first.
    bool acquire(const std::atomic<bool>& stop);
    void release();
    // Tests: another bound (at least 1).
    void setLimit(int limit);
    int running() const;

    // Holds one slot for the length of a scope.
    class Slot
    {
    public:
        explicit Slot(const std::atomic<bool>& stop) : m_taken(instance().acquire(stop)) {}
        ~Slot()
        {
            if (m_taken)
                instance().release();
        }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        bool taken() const { return m_taken; }

    private:
        bool m_taken;
    };

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    int m_limit = DefaultLimit;
    int m_running = 0;
};
} // namespace Corvane
