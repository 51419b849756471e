#pragma once
// The device test of a camera source: opens the source with the stream
// probe and, when that fails, asks the route fix for a host route towards
// the source's host (mask 255.255.255.255). Only network sources (rtsp,
// rtsps, http, https) are probed, with a network-only protocol list; any other
// source is neither probed nor routed.
// Thread: start() runs each test as a background job of the server
// (JobThreads), which the orderly stop waits for within its bound; run() on
// the caller's. Shares nothing but the log and the route fix's seam.
#include <QString>
#include <memory>

namespace Corvane
{
class CameraSourceTest
{
public:
    static constexpr const char* ProtocolWhitelist = "rtsp,rtp,udp,tcp,http,https,tls";

    // Starts run() as a background job and returns at once; false (nothing
    // started) once the server stops. The job holds slot until it ends.
    static bool start(const QString& source, int timeoutMs, std::shared_ptr<void> slot = {});
    // The test itself: true when the source did not open and the route fix was asked.
    static bool run(const QString& source, int timeoutMs);
};
} // namespace Corvane
