#pragma once
// Puts a camera's packets on the pipeline's time line (MediaClock): each
// packet keeps the spacing the camera's own clock (its RTP time stamps) gives
// it, anchored on the steady clock once per connection. So the packets that
// arrive in a burst (what the camera and FFmpeg buffered while the stream was
// opened, what piled up while the server stalled) keep their time apart
// instead of sharing the moment they were read, and a step of the system
// clock changes nothing. A camera clock that jumps (back, or far from the
// steady clock) is anchored again; the time line never goes back, also over
// a reconnect. Plain value; used in the reader's thread, owned by it.
#include <array>
#include <climits>
#include <cstdint>
#include <vector>

namespace fpp
{
class Packet;
}

namespace VexoStreamer
{
class CameraTimeline
{
public:
    // A camera's clock may run ahead of the steady clock by this much, or
    // behind it (a server that stalled and reads what the camera sent
    // meanwhile), before it is anchored again.
    static constexpr std::int64_t MaxLeadUs = 3000000;
    static constexpr std::int64_t MaxLagUs = 30000000;

    // A new connection: the next packets anchor the time line again.
    void restart() { m_anchored = false; }
    // Anchors a new connection on the burst it began with (packets read
    // one right after the other): its newest packet was sent about now, the
    // others keep their spacing before it, and none goes before the newest
    // stamp already given. Then stamps them.
    void stampBurst(std::vector<fpp::Packet>& burst, std::int64_t nowUs);
    // Rewrites the packet's time stamps onto the pipeline's time line; nowUs
    // is MediaClock::nowUs() as it is read.
    void stamp(fpp::Packet& packet, std::int64_t nowUs);
    // Stamps the packet with the given time (us) alone: for a source whose
    // own stamps are the system clock's (a screen, a capture device).
    static void stampAt(fpp::Packet& packet, std::int64_t us);

private:
    void anchor(std::int64_t firstCameraUs, std::int64_t lastCameraUs, std::int64_t nowUs);
    std::int64_t newestUs() const;

    bool m_anchored = false;
    // The pipeline's time minus the camera's (us).
    std::int64_t m_offsetUs = 0;
    // The stamp of the connection's earliest packet.
    std::int64_t m_anchorUs = 0;
    // The newest stamp given per stream (video 0, audio 1).
    std::array<std::int64_t, 2> m_lastUs{{INT64_MIN, INT64_MIN}};
};
} // namespace VexoStreamer
