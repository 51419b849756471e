#pragma once
// Payload handle of the media pipeline: a std::shared_ptr plus the time of its
// creation on the steady clock (a step of the system clock changes no age);
// copies keep the creation time. Thread: any.
#include <chrono>
#include <cstdint>
#include <memory>

namespace VexoCore
{
// The clock payload ages are read from.
using PayloadClock = std::chrono::steady_clock;

template <class T> class TimedSharedPointer
{
public:
    using Clock = PayloadClock;

    TimedSharedPointer() : m_created(Clock::now()) {}
    TimedSharedPointer(std::shared_ptr<T> ptr) : m_ptr(std::move(ptr)), m_created(Clock::now()) {}
    TimedSharedPointer(const TimedSharedPointer&) = default;
    TimedSharedPointer& operator=(const TimedSharedPointer&) = default;

    const std::shared_ptr<T>& ptr() const { return m_ptr; }
    T* get() const { return m_ptr.get(); }
    T* operator->() const { return m_ptr.get(); }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return static_cast<bool>(m_ptr); }

    Clock::time_point createdAt() const { return m_created; }
    // Age in whole milliseconds (truncated).
    std::int64_t ageMsecs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_created).count();
    }

private:
    std::shared_ptr<T> m_ptr;
    Clock::time_point m_created;
};
} // namespace VexoCore
