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

LivePacketQueue::LivePacketQueue(std::size_t maxBytes, Clock::duration maxDelay)
    : m_maxBytes(maxBytes), m_maxDelay(maxDelay)
{
}

int LivePacketQueue::push(const fpp::Packet& packet, Clock::time_point arrived)
{
    int dropped = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return 0;
        dropped += catchUp(arrived);
        if (m_waitForKey && !packet.isKeyframe())
            return dropped + 1;
        m_waitForKey = false;
        while (!m_packets.empty() && m_bytes + bytesOf(packet) > m_maxBytes)
            dropped += dropOldestGroup();
        if (m_waitForKey && !packet.isKeyframe())
            return dropped + 1;
        m_waitForKey = false;
        m_packets.push_back({packet, arrived});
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
        m_bytes -= bytesOf(m_packets.front().packet);
        m_packets.pop_front();
        ++dropped;
    } while (!m_packets.empty() && !m_packets.front().packet.isKeyframe());
    if (m_packets.empty())
        m_waitForKey = true;
    return dropped;
}

int LivePacketQueue::catchUp(Clock::time_point now)
{
    if (m_packets.empty() || now - m_packets.front().arrived <= m_maxDelay)
        return 0;
    // From the newest key picture that came within the bound (never the
    // first packet, which came before it); without one nothing waiting can
    // be shown in time, and all of it goes.
    std::size_t drop = m_packets.size();
    for (std::size_t i = m_packets.size(); i-- > 0 && now - m_packets[i].arrived <= m_maxDelay;)
        if (m_packets[i].packet.isKeyframe())
        {
            drop = i;
            break;
        }
    for (std::size_t i = 0; i < drop; ++i)
    {
        m_bytes -= bytesOf(m_packets.front().packet);
        m_packets.pop_front();
    }
    if (m_packets.empty())
        m_waitForKey = true;
    return static_cast<int>(drop);
}

std::optional<fpp::Packet> LivePacketQueue::pop(int* dropped)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_changed.wait(lock, [this] { return m_closed || !m_packets.empty(); });
        const int gone = catchUp(Clock::now());
        if (dropped)
            *dropped += gone;
        if (!m_packets.empty() || m_closed)
            break;
    }
    if (m_packets.empty())
        return std::nullopt;
    fpp::Packet packet = m_packets.front().packet;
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
