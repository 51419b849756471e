#include "vexoRestreamer/producers/CameraTimeline.h"

#include "fpp/Packet.h"

#include <algorithm>

extern "C"
{
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace VexoStreamer
{
namespace
{
constexpr std::int64_t StepAfterUs = 1000;

// The packet's time on the camera's clock (us); INT64_MIN when it has none.
std::int64_t cameraUs(const fpp::Packet& packet)
{
    const AVRational timeBase = packet.timeBase();
    const std::int64_t ts = packet.dts() != AV_NOPTS_VALUE ? packet.dts() : packet.pts();
    if (ts == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0)
        return INT64_MIN;
    return av_rescale_q(ts, timeBase, AV_TIME_BASE_Q);
}
} // namespace

std::int64_t CameraTimeline::newestUs() const
{
    return std::max(m_lastUs[0], m_lastUs[1]);
}

void CameraTimeline::anchor(std::int64_t firstCameraUs, std::int64_t lastCameraUs, std::int64_t nowUs)
{
    m_offsetUs = nowUs - lastCameraUs;
    const std::int64_t newest = newestUs();
    if (newest != INT64_MIN)
        m_offsetUs = std::max(m_offsetUs, newest + StepAfterUs - firstCameraUs);
    m_anchored = true;
    m_anchorUs = firstCameraUs + m_offsetUs;
}

void CameraTimeline::stampBurst(std::vector<fpp::Packet>& burst, std::int64_t nowUs)
{
    std::int64_t first = INT64_MAX;
    std::int64_t last = INT64_MIN;
    for (const fpp::Packet& packet : burst)
    {
        const std::int64_t us = cameraUs(packet);
        if (us == INT64_MIN)
            continue;
        first = std::min(first, us);
        last = std::max(last, us);
    }
    // A burst spread wider than the time line lets a camera lead is a
    // clock that jumped: each packet then finds its place as it comes.
    if (last != INT64_MIN && last - first <= MaxLagUs)
        anchor(first, last, nowUs);

    for (fpp::Packet& packet : burst)
        stamp(packet, nowUs);
}

void CameraTimeline::stamp(fpp::Packet& packet, std::int64_t nowUs)
{
    const AVRational timeBase = packet.timeBase();
    if (timeBase.num <= 0 || timeBase.den <= 0)
        return;
    const std::size_t stream = packet.type() == fpp::MediaType::Audio ? 1 : 0;
    const std::int64_t last = m_lastUs[stream];
    const std::int64_t camera = cameraUs(packet);
    std::int64_t us = INT64_MIN;
    if (camera != INT64_MIN)
    {
        if (!m_anchored)
            anchor(camera, camera, nowUs);
        us = camera + m_offsetUs;
        // The camera's clock jumped (or drifted far): anchored again, on now
        // or just after the stream's last packet, whichever is later. One
        // that steps back a little goes on just after its last packet.
        std::int64_t at = us;
        if (us > nowUs + MaxLeadUs || us < nowUs - MaxLagUs)
            at = last == INT64_MIN ? nowUs : std::max(nowUs, last + StepAfterUs);
        else if (last != INT64_MIN && us <= last)
            at = last + StepAfterUs;
        if (at != us)
        {
            m_offsetUs = at - camera;
            us = at;
        }
    }
    else if (last != INT64_MIN)
        us = last + StepAfterUs;
    else
        // A stream's first packet without a time (a camera's parameter sets
        // before its first picture): just before the connection's first.
        us = m_anchored ? m_anchorUs - StepAfterUs : nowUs;
    m_lastUs[stream] = us;
    stampAt(packet, us);
}

void CameraTimeline::stampAt(fpp::Packet& packet, std::int64_t us)
{
    const AVRational timeBase = packet.timeBase();
    if (timeBase.num <= 0 || timeBase.den <= 0)
        return;
    const std::int64_t was = packet.dts() != AV_NOPTS_VALUE ? packet.dts() : packet.pts();
    const std::int64_t stamp = av_rescale_q(us, AV_TIME_BASE_Q, timeBase);
    if (packet.pts() != AV_NOPTS_VALUE && was != AV_NOPTS_VALUE)
        packet.setPts(packet.pts() - was + stamp);
    else
        packet.setPts(stamp);
    packet.setDts(stamp);
}
} // namespace VexoStreamer
