#pragma once
// What FFmpeg says about a live stream after packets were lost on the way
// (the decoder's "error while decoding MB", "corrupted macroblock", a
// depacketizer's or parser's complaints), said as one warning with a count
// instead of an error line per macroblock: a network that loses datagrams is
// no fault of this program, and a picture broken that way heals at the next
// key picture. The packets skipped because the decoder fell behind (too
// late to be shown, or beyond the queue's bytes) are counted too. At most one line a second: what was noted
// is said once the first of it is a second old, and when the stream ends. Thread: any thread notes; the
// decoding thread reports (under its mutex). Owner: the live engine's reader state.
#include <chrono>
#include <mutex>
#include <string>

namespace QmlVlc
{
class LiveLossLog
{
public:
    explicit LiveLossLog(std::string stream);

    // FFmpeg complained while one packet was read or decoded (its last word).
    void complaint(const std::string& message);
    // Packets the reader dropped while the decoder was behind.
    void dropped(int packets);
    // After each decoded packet: says what was noted when it is due.
    void packetDecoded();
    // Says what is left (the stream ended or stopped).
    void flush();

private:
    void noteBegins();
    void report();

    const std::string m_stream;
    std::mutex m_mutex;
    int m_complaints = 0;
    int m_dropped = 0;
    std::string m_last;
    std::chrono::steady_clock::time_point m_since;
};
} // namespace QmlVlc
