#pragma once
// Test helper: lets a number of threads through only once all of them have
// arrived, so that they start the work under test together. Thread: any;
// owned by the test that makes it, alive until its threads have passed.
#include <condition_variable>
#include <mutex>

namespace AnalyticsTest
{
class Latch
{
public:
    explicit Latch(int count) : m_count(count) {}
    void arriveAndWait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (--m_count == 0)
            m_all.notify_all();
        m_all.wait(lock, [this]() { return m_count == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_all;
    int m_count;
};
} // namespace AnalyticsTest
