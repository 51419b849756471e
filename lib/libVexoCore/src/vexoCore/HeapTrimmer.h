#pragma once
// Hands the heap's free pages back to the system at a fixed period. Each of
// a camera's stage threads allocates from an arena of its own in the C
// library's heap; packets, small pictures and codec buffers freed there
// leave whole free pages that stay resident, since a free returns only the
// top of an arena (at one 1080p camera some 50 MiB). malloc_trim returns
// every whole free page of every arena; it holds one arena's lock at a
// time, for about a millisecond.
// Thread: one of its own, from construction to destruction; made and owned
// by the pipeline manager, with its first pipeline.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace VexoCore
{
class HeapTrimmer
{
public:
    static constexpr std::chrono::milliseconds DefaultPeriod{5000};

    explicit HeapTrimmer(std::chrono::milliseconds period = DefaultPeriod);
    ~HeapTrimmer();
    HeapTrimmer(const HeapTrimmer&) = delete;
    HeapTrimmer& operator=(const HeapTrimmer&) = delete;

    // How many times the heap was trimmed so far.
    int trims() const;

private:
    void run(std::chrono::milliseconds period);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    int m_trims = 0;
    std::thread m_thread;
};
} // namespace VexoCore
