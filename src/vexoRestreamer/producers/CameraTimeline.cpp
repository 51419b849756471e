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
// The least a stream's next stamp keeps from its last one while the
// camera's spacing is not known yet.
constexpr std::int64_t StepAfterUs = 1000;
// A longer spacing between two packets is a gap (pictures lost, a pause of
// the camera), not the camera's rate.
constexpr std::int64_t MaxStepUs = 1000000;
// A packet read this much sooner, against the camera's clock, than every
// one before it in the burst was buffered, not sent just now.
constexpr std::int64_t CatchingUpUs = 5000;
// A packet whose lag grew this much at once since its stream's last one was
// held up by a stall of the reader (a stopped process, a suspended machine).
constexpr std::int64_t StallUs = 1000000;
// While caught up on after a stall, a read may lag this much behind the
// least lag so far (the thread busy a moment) and still be part of it.
constexpr std::int64_t StallJitterUs = 500000;

// The packet's time on the camera's clock (us); INT64_MIN when it has none.
std::int64_t cameraUs(const fpp::Packet& packet)
{
    const AVRational timeBase = packet.timeBase();
    const std::int64_t ts = packet.dts() != AV_NOPTS_VALUE ? packet.dts() : packet.pts();
    if (ts == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0)
        return INT64_MIN;
    return av_rescale_q(ts, timeBase, AV_TIME_BASE_Q);
}

bool hasTimeBase(const fpp::Packet& packet)
{
    return packet.timeBase().num > 0 && packet.timeBase().den > 0;
}
} // namespace

void CameraTimeline::restart()
{
    for (Stream& stream : m_streams)
    {
        stream.anchored = false;
        stream.lastCameraUs = INT64_MIN;
        stream.burstLagUs = INT64_MAX;
        stream.lastLagUs = INT64_MIN;
        stream.stalledLagUs = INT64_MAX;
    }
    m_videoPictures = 0;
    m_videoStepBack = StepBack();
}

bool CameraTimeline::heldUpByAStall(Stream& stream, std::int64_t us, std::int64_t nowUs)
{
    const std::int64_t lag = nowUs - us;
    if (stream.stalledLagUs != INT64_MAX && lag <= stream.stalledLagUs + StallJitterUs)
    {
        stream.stalledLagUs = std::min(stream.stalledLagUs, lag);
        return true;
    }
    if (stream.lastLagUs != INT64_MIN && lag >= stream.lastLagUs + StallUs)
    {
        stream.stalledLagUs = lag;
        return true;
    }
    return false;
}

bool CameraTimeline::catchingUp(const fpp::Packet& packet, std::int64_t nowUs)
{
    const std::int64_t camera = cameraUs(packet);
    if (camera == INT64_MIN)
        return false;
    Stream& stream = m_streams[streamOf(packet)];
    const std::int64_t lag = nowUs - camera;
    const bool sooner = stream.burstLagUs == INT64_MAX || lag < stream.burstLagUs - CatchingUpUs;
    stream.burstLagUs = std::min(stream.burstLagUs, lag);
    return sooner;
}

std::size_t CameraTimeline::streamOf(const fpp::Packet& packet)
{
    return packet.type() == fpp::MediaType::Audio ? 1 : 0;
}

std::int64_t CameraTimeline::stepOf(std::size_t stream) const
{
    return m_streams[stream].stepUs > 0 ? m_streams[stream].stepUs : StepAfterUs;
}

void CameraTimeline::stampBurst(std::vector<fpp::Packet>& burst, std::int64_t nowUs)
{
    std::vector<std::int64_t> camera(burst.size());
    for (std::size_t i = 0; i < burst.size(); ++i)
        camera[i] = cameraUs(burst[i]);

    for (std::size_t s = 0; s < m_streams.size(); ++s)
    {
        // The camera's spacing: its first two timed packets in a row.
        std::int64_t step = 0;
        std::int64_t previous = INT64_MIN;
        for (std::size_t i = 0; i < burst.size() && step == 0; ++i)
        {
            if (streamOf(burst[i]) != s)
                continue;
            if (previous != INT64_MIN && camera[i] > previous && camera[i] - previous <= MaxStepUs)
                step = camera[i] - previous;
            previous = camera[i];
        }
        if (step == 0)
            step = stepOf(s);
        // Packets without a time before the stream's first timed one (the
        // connection's first picture) come one spacing before their next.
        std::int64_t next = INT64_MIN;
        for (std::size_t i = burst.size(); i-- > 0;)
        {
            if (streamOf(burst[i]) != s || !hasTimeBase(burst[i]))
                continue;
            if (camera[i] != INT64_MIN)
                next = camera[i];
            else if (next != INT64_MIN)
                camera[i] = next = next - step;
        }
        std::int64_t first = INT64_MAX;
        std::int64_t last = INT64_MIN;
        for (std::size_t i = 0; i < burst.size(); ++i)
            if (streamOf(burst[i]) == s && camera[i] != INT64_MIN)
            {
                first = std::min(first, camera[i]);
                last = std::max(last, camera[i]);
            }
        // Each stream's newest packet was sent about now. A burst spread
        // wider than the time line lets a camera lag is a clock that jumped:
        // each packet then finds its place as it comes.
        Stream& stream = m_streams[s];
        if (last == INT64_MIN || last - first > MaxLagUs)
            continue;
        stream.offsetUs = nowUs - last;
        if (stream.lastUs != INT64_MIN)
            stream.offsetUs = std::max(stream.offsetUs, stream.lastUs + step - first);
        stream.anchored = true;
    }

    for (std::size_t i = 0; i < burst.size(); ++i)
        place(burst[i], camera[i], nowUs);
}

void CameraTimeline::stamp(fpp::Packet& packet, std::int64_t nowUs)
{
    place(packet, cameraUs(packet), nowUs);
}

void CameraTimeline::place(fpp::Packet& packet, std::int64_t camera, std::int64_t nowUs)
{
    if (!hasTimeBase(packet))
        return;
    Stream& stream = m_streams[streamOf(packet)];
    const std::int64_t step = stepOf(streamOf(packet));
    const bool timed = camera != INT64_MIN;
    if (streamOf(packet) == 0)
    {
        ++m_videoPictures;
        if (timed && m_videoStepBack.picture == 0 && stream.lastCameraUs != INT64_MIN &&
            camera <= stream.lastCameraUs)
            m_videoStepBack = StepBack{m_videoPictures, camera, stream.lastCameraUs};
    }
    // A packet without a time comes one spacing after the stream's last.
    if (!timed && stream.lastCameraUs != INT64_MIN)
        camera = stream.lastCameraUs + step;
    if (camera == INT64_MIN)
    {
        // Nothing of the camera's clock yet: now, after the stream's last.
        const std::int64_t us = stream.lastUs == INT64_MIN ? nowUs : std::max(nowUs, stream.lastUs + step);
        stream.lastUs = us;
        stampAt(packet, us);
        return;
    }
    if (!stream.anchored)
    {
        // A stream that was not in the connection's first burst: its first
        // packet was sent about now.
        stream.offsetUs = nowUs - camera;
        if (stream.lastUs != INT64_MIN)
            stream.offsetUs = std::max(stream.offsetUs, stream.lastUs + step - camera);
        stream.anchored = true;
    }
    std::int64_t us = camera + stream.offsetUs;
    // The stream's clock jumped (or drifted far): anchored again, on now or
    // one spacing after the stream's last packet, whichever is later. One
    // that steps back goes on one spacing after its last packet; one that
    // leaps ahead by more than a gap between pictures is never placed after
    // the moment it was read (it was sent by then). The other stream keeps
    // its own anchor. Packets a stall of the reader held up longer than the
    // lag bound keep their own time while they continue the stream's clock:
    // they were sent then, not now.
    std::int64_t at = us;
    const bool continues = timed && stream.lastCameraUs != INT64_MIN && camera > stream.lastCameraUs &&
                           stream.lastUs != INT64_MIN && us > stream.lastUs;
    const bool lagging = us < nowUs - MaxLagUs;
    if (lagging && continues && heldUpByAStall(stream, us, nowUs))
        at = us;
    else if (us > nowUs + MaxLeadUs || lagging)
        at = stream.lastUs == INT64_MIN ? nowUs : std::max(nowUs, stream.lastUs + step);
    else if (stream.lastUs != INT64_MIN &&
             (us <= stream.lastUs || (stream.lastCameraUs != INT64_MIN && camera <= stream.lastCameraUs)))
        at = stream.lastUs + step;
    else if (timed && stream.lastCameraUs != INT64_MIN && camera - stream.lastCameraUs > MaxStepUs &&
             us > nowUs)
        at = std::min(us, std::max(nowUs, stream.lastUs + step));
    if (at != us)
    {
        stream.offsetUs = at - camera;
        us = at;
    }
    if (timed && stream.lastCameraUs != INT64_MIN && camera > stream.lastCameraUs &&
        camera - stream.lastCameraUs <= MaxStepUs)
        stream.stepUs = camera - stream.lastCameraUs;
    if (!lagging)
        stream.stalledLagUs = INT64_MAX;
    stream.lastCameraUs = camera;
    stream.lastUs = us;
    stream.lastLagUs = nowUs - us;
    stampAt(packet, us);
}

void CameraTimeline::stampAt(fpp::Packet& packet, std::int64_t us)
{
    if (!hasTimeBase(packet))
        return;
    const std::int64_t was = packet.dts() != AV_NOPTS_VALUE ? packet.dts() : packet.pts();
    const std::int64_t stamp = av_rescale_q(us, AV_TIME_BASE_Q, packet.timeBase());
    if (packet.pts() != AV_NOPTS_VALUE && was != AV_NOPTS_VALUE)
        packet.setPts(packet.pts() - was + stamp);
    else
        packet.setPts(stamp);
    packet.setDts(stamp);
}
} // namespace VexoStreamer
