#pragma once
// The packets of one live stream between the thread that reads them from the
// socket and the thread that decodes them, so that reading never waits for
// the decoder: a burst the decoder cannot keep up with waits here instead of
// in the socket's receive buffer, where the kernel would drop it.
// A live picture must stay close to real time: each packet keeps the moment
// it arrived, and once the oldest one waiting has waited longer than the
// delay bound, the packets before the newest key picture that came within
// the bound go; without such a key picture all go, and what comes is dropped
// until the next key picture. So decoding always goes on from a key picture
// and never shows a picture more than the bound late (it may stand still
// until the next key picture instead). Looked at on each push and each pop,
// so also while the decoder is stuck. The bytes bound is only a ceiling: when
// full, the oldest whole group of pictures (from one key picture to the next)
// goes. Push and pop say how many packets went, for the caller's count.
// Thread: any; push from the reading thread, pop from the decoding thread,
// close from any (under its mutex). Owner: the live engine's reader state.
#include "fpp/Packet.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace QmlVlc
{
class LivePacketQueue
{
public:
    using Clock = std::chrono::steady_clock;

    LivePacketQueue(std::size_t maxBytes, Clock::duration maxDelay);

    // Adds a packet that arrived then; returns how many packets were dropped
    // (the packet itself among them when it must wait for a key picture).
    int push(const fpp::Packet& packet, Clock::time_point arrived = Clock::now());
    // The next packet; waits while the queue is empty and open; none once it
    // is closed and empty. Adds the packets dropped first to *dropped.
    std::optional<fpp::Packet> pop(int* dropped = nullptr);
    // No more packets: the reader ended (or a stop); pop() drains and ends.
    void close();

private:
    struct Entry
    {
        fpp::Packet packet;
        Clock::time_point arrived;
    };
    int dropOldestGroup();
    int catchUp(Clock::time_point now);

    const std::size_t m_maxBytes;
    const Clock::duration m_maxDelay;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Entry> m_packets;
    std::size_t m_bytes = 0;
    bool m_closed = false;
    // After the whole queue went, packets wait for the next key picture.
    bool m_waitForKey = false;
};
} // namespace QmlVlc
