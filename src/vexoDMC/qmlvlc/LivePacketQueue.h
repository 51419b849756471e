#pragma once
// The packets of one live stream between the thread that reads them from the
// socket and the thread that decodes them, so that reading never waits for
// the decoder: a burst the decoder cannot keep up with waits here instead of
// in the socket's receive buffer, where the kernel would drop it. Bounded in
// bytes: when full, the oldest whole group of pictures (from one key picture
// to the next) goes, so that decoding always goes on from a key picture; the
// dropped packets are counted for the caller's warning.
// Thread: any; push from the reading thread, pop from the decoding thread,
// close from any (under its mutex). Owner: the live engine's reader state.
#include "fpp/Packet.h"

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
    explicit LivePacketQueue(std::size_t maxBytes);

    // Adds a packet; returns how many packets were dropped to make room.
    int push(const fpp::Packet& packet);
    // The next packet; waits while the queue is empty and open; none once it
    // is closed and empty.
    std::optional<fpp::Packet> pop();
    // No more packets: the reader ended (or a stop); pop() drains and ends.
    void close();

private:
    int dropOldestGroup();

    const std::size_t m_maxBytes;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<fpp::Packet> m_packets;
    std::size_t m_bytes = 0;
    bool m_closed = false;
    // After the whole queue went, packets wait for the next key picture.
    bool m_waitForKey = false;
};
} // namespace QmlVlc
