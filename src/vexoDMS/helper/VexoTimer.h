#pragma once
// A start time in nanoseconds of the steady high-resolution clock, optionally
// guarded by a mutex of its own. Thread: the owner's; the mutex only guards
// the stored value. Owner: the stream probe that made it.
#include <cstdint>
#include <memory>
#include <mutex>

namespace Corvane
{
class VexoTimer
{
public:
    explicit VexoTimer(bool withoutLock);
    // Stores the current time.
    void reset();
    std::int64_t startNs() const;
    std::int64_t elapsedMs() const;

private:
    std::unique_ptr<std::mutex> m_mutex;
    std::int64_t m_startNs = 0;
};
} // namespace Corvane
