/*
 * Delays packets to real-time speed and shifts their stamps by a constant offset per pass. The
 * first stamped packet after restart() sets the anchors: its own time, a steady clock for waiting
 * and MediaClock for the new stamps.
 */
#include "vexoRestreamer/producers/FilePacer.h"

#include "fpp/Packet.h"
#include "vexoRestreamer/MediaClock.h"

extern "C"
{
#include <libavutil/avutil.h>
}

#include <thread>

extern "C"
{
#include <libavutil/mathematics.h>
}

namespace VexoStreamer
{
bool FilePacer::pace(fpp::Packet& packet, const std::atomic<bool>& stop)
{
    const AVRational timeBase = packet.timeBase();
    // The decoding stamp is preferred because pts can jump back and forth where frames are
    // reordered.
    const std::int64_t stamp = packet.dts() != AV_NOPTS_VALUE ? packet.dts() : packet.pts();
    // Without a usable stamp or time base the packet passes at once, unchanged.
    if (stamp == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0)
        return !stop;
    const std::int64_t ms = av_rescale_q(stamp, timeBase, AVRational{1, 1000});
    if (!m_started)
    {
        m_started = true;
        m_firstMs = ms;
        m_steadyStart = std::chrono::steady_clock::now();
        m_wallStartUs = MediaClock::nowUs();
    }
    // With a first packet at 2000 ms, one at 2040 ms is due 40 ms after the start.
    const auto due = m_steadyStart + std::chrono::milliseconds(ms - m_firstMs);
    // Sleeps last at most 100 ms, so a raised stop flag is noticed soon even before a long gap.
    while (!stop && std::chrono::steady_clock::now() < due)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            due - std::chrono::steady_clock::now(), std::chrono::milliseconds(100)));
    if (stop)
        return false;

    // The packet's time on the pipeline's time line is the pass start plus
    // its distance from the first packet; pts keeps its distance from dts.
    const std::int64_t offset =
        av_rescale_q(m_wallStartUs - m_firstMs * 1000, AVRational{1, 1000000}, timeBase);
    // With time base 1/90000, a first packet at 2000 ms and a start at 10 s, the offset is 8 s or
    // 720000 ticks: dts 180000 becomes 900000.
    if (packet.dts() != AV_NOPTS_VALUE)
        packet.setDts(packet.dts() + offset);
    if (packet.pts() != AV_NOPTS_VALUE)
        packet.setPts(packet.pts() + offset);
    return true;
}
} // namespace VexoStreamer
