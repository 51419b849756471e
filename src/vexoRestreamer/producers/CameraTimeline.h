#pragma once
// Puts a camera's packets on the pipeline's time line (MediaClock): each
// packet keeps the spacing the camera's own clock (its RTP time stamps) gives
// it, anchored on the steady clock once per connection. So the packets that
// arrive in a burst (what the camera and FFmpeg buffered while the stream was
// opened, what piled up while the server stalled) keep their time apart
// instead of sharing the moment they were read, and a step of the system
// clock changes nothing. Video and sound have clocks of their own: a stream
// whose clock jumps (back, or far from the steady clock) is anchored again
// on its own, and the other stream keeps its time. A stream's time line never
// goes back and never comes closer than the camera's spacing to its last
// packet, also over a reconnect (a gap is left instead). What a server that
// was stopped for longer than the lag bound reads afterwards (the camera's
// pictures of those seconds, buffered on the way) keeps its own time too,
// far behind now, until the stream is caught up: a stall is never taken for
// a clock that jumped. Plain value; used in the reader's thread, owned by it.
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
    void restart();
    // Anchors a new connection on the burst it began with (packets read
    // one right after the other): each stream's newest packet was sent about
    // now, the others keep their spacing before it, and the stream's first
    // comes at least one spacing after its newest stamp already given. A
    // packet without a time (FFmpeg hands a connection's first picture over
    // without one) is placed one spacing before the stream's next. Then
    // stamps them.
    void stampBurst(std::vector<fpp::Packet>& burst, std::int64_t nowUs);
    // Whether a packet read at nowUs is still part of a connection's first
    // burst by its time: its stream's packets are read sooner after each
    // other than the camera sent them (what was buffered is still being
    // caught up on), even where one read took longer because the reader's
    // thread did not run. Called for each packet of the burst, first one
    // included.
    bool catchingUp(const fpp::Packet& packet, std::int64_t nowUs);
    // Rewrites the packet's time stamps onto the pipeline's time line; nowUs
    // is MediaClock::nowUs() as it is read.
    void stamp(fpp::Packet& packet, std::int64_t nowUs);
    // The first video packet of a connection whose time on the camera's
    // clock is not after the one before it (a picture sent again, a clock
    // that stepped back): which video packet of the connection it is
    // (from 1), its camera time and the one before it (us). Picture 0 while
    // there was none. Only a record: the packet is placed as any other.
    struct StepBack
    {
        std::int64_t picture = 0;
        std::int64_t cameraUs = INT64_MIN;
        std::int64_t lastCameraUs = INT64_MIN;
    };
    const StepBack& videoStepBack() const { return m_videoStepBack; }
    // Stamps the packet with the given time (us) alone: for a source whose
    // own stamps are the system clock's (a screen, a capture device).
    static void stampAt(fpp::Packet& packet, std::int64_t us);

private:
    // What the time line knows of one stream (video 0, audio 1).
    struct Stream
    {
        // Its clock is anchored for this connection.
        bool anchored = false;
        // The pipeline's time minus the camera's (us).
        std::int64_t offsetUs = 0;
        // Its latest packet's time on the camera's clock, this connection.
        std::int64_t lastCameraUs = INT64_MIN;
        // The newest stamp given, kept over reconnects.
        std::int64_t lastUs = INT64_MIN;
        // The camera's spacing between its last two packets (0: none seen).
        std::int64_t stepUs = 0;
        // The least read time minus camera time of this connection's burst.
        std::int64_t burstLagUs = INT64_MAX;
        // How far its last packet's time lay behind the time it was read.
        std::int64_t lastLagUs = INT64_MIN;
        // Packets read after a stall are caught up on at their own time,
        // behind the lag bound: the least lag since (INT64_MAX: not now).
        std::int64_t stalledLagUs = INT64_MAX;
    };

    static std::size_t streamOf(const fpp::Packet& packet);
    // The spacing a stream's next packet keeps at least.
    std::int64_t stepOf(std::size_t stream) const;
    // Whether a packet of the stream, continuing its clock but placed
    // usUs behind the lag bound, is what a stall held up: the first one
    // read after the reader's thread did not run (its lag grew at once by
    // far more than any read takes), or one caught up on after it (its lag
    // shrinking as the buffered packets are read at once).
    static bool heldUpByAStall(Stream& stream, std::int64_t us, std::int64_t nowUs);
    // Places one packet whose camera time is cameraUs (INT64_MIN: none).
    void place(fpp::Packet& packet, std::int64_t cameraUs, std::int64_t nowUs);

    std::array<Stream, 2> m_streams;
    // Video packets placed this connection, and the first that stepped back.
    std::int64_t m_videoPictures = 0;
    StepBack m_videoStepBack;
};
} // namespace VexoStreamer
