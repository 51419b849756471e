#pragma once
// Plays a video file like a camera: holds each packet back until its own
// time stamp is due (counted from the first packet of the pass), then moves
// its stamps onto the pipeline's time line (MediaClock), so replays keep
// rising. Used by the reader
// in its thread; owned by the reader.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace fpp
{
class Packet;
}

namespace VexoStreamer
{
class FilePacer
{
public:
    // Starts a new pass (a new open of the file).
    void restart() { m_started = false; }

    // Waits for the packet's time; false when the stop flag rose meanwhile.
    bool pace(fpp::Packet& packet, const std::atomic<bool>& stop);

private:
    bool m_started = false;
    std::int64_t m_firstMs = 0;
    std::int64_t m_wallStartUs = 0;
    std::chrono::steady_clock::time_point m_steadyStart;
};
} // namespace VexoStreamer
