#include "vexoDMC/qmlvlc/LivePacketQueue.h"

namespace QmlVlc
{
namespace
{
std::size_t bytesOf(const fpp::Packet& packet)
{
    return packet.raw()->size > 0 ? static_cast<std::size_t>(packet.raw()->size) : 0;
}
} // namespace

LivePacketQueue::LivePacketQueue(std::size_t maxBytes) : m_maxBytes(maxBytes) {}

int LivePacketQueue::push(const fpp::Packet& packet)
{
    int dropped = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return 0;
        if (m_waitForKey && !packet.isKeyframe())
            return 1;
        m_waitForKey = false;
        while (!m_packets.empty() && m_bytes + bytesOf(packet) > m_maxBytes)
            dropped += dropOldestGroup();
        if (m_waitForKey && !packet.isKeyframe())
            return dropped + 1;
        m_waitForKey = false;
        m_packets.push_back(packet);
        m_bytes += bytesOf(packet);
    }
    m_changed.notify_one();
    return dropped;
}

int LivePacketQueue::dropOldestGroup()
{
    // The group that begins the queue, up to the next key picture; without
    // one the whole queue, and what comes waits for the next key picture.
    int dropped = 0;
    do
    {
        m_bytes -= bytesOf(m_packets.front());
        m_packets.pop_front();
        ++dropped;
    } while (!m_packets.empty() && !m_packets.front().isKeyframe());
    if (m_packets.empty())
        m_waitForKey = true;
    return dropped;
}

std::optional<fpp::Packet> LivePacketQueue::pop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_closed || !m_packets.empty(); });
    if (m_packets.empty())
        return std::nullopt;
    fpp::Packet packet = m_packets.front();
    m_packets.pop_front();
    m_bytes -= bytesOf(packet);
    return packet;
}

void LivePacketQueue::close()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}
} // namespace QmlVlc
