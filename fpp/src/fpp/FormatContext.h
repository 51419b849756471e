#pragma once
// What input and output format contexts share: the media locator, the
// opened flag, the streams, the stamping of packets and the time-outs that
// keep blocking FFmpeg calls from hanging the owning thread (open 20000 ms,
// read 5000 ms, close 5000 ms, write 1000 ms, measured on a steady clock).
// Locators in log lines and exception texts are masked.
// Thread: one pipeline thread at a time. Owner: the producer or consumer
// that created it (held in a std::shared_ptr).
#include "fpp/Options.h"
#include "fpp/Packet.h"
#include "fpp/SharedFFmpegObject.h"
#include "fpp/Stream.h"
#include "fpp/TimeoutClock.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fpp
{
class FormatContext : public SharedFFmpegObject<AVFormatContext>
{
public:
    enum WriteMode
    {
        Direct = 0,
        Interleaved = 1
    };

    ~FormatContext() override;
    FormatContext(const FormatContext&) = delete;
    FormatContext& operator=(const FormatContext&) = delete;

    // formatName() + ", " + locator + ":" and one line per stream.
    std::string toString() const override;

    void setMediaResourceLocator(std::string locator);
    std::string mediaResourceLocator() const { return m_locator; }
    // The locator as log lines may show it (no user-info, no stream key).
    std::string maskedLocator() const;

    // An open that fails logs one error line, unless its owner reports
    // failures itself (an attempt repeated every second): quiet, it only
    // keeps the reason in lastError.
    bool open(Options options = {});
    void setQuietFailure(bool quiet) { m_quietFailure = quiet; }
    // Why the last open failed, FFmpeg's words; empty when it did not.
    const std::string& lastError() const { return m_lastError; }
    void close();
    bool opened() const { return m_opened; }
    bool closed() const { return !m_opened; }

    std::vector<std::shared_ptr<Stream>> streams() const { return m_streams; }
    void setStreams(std::vector<std::shared_ptr<Stream>> streams) { m_streams = std::move(streams); }
    std::shared_ptr<Stream> stream(MediaType type) const;

    void processPacket(Packet& packet);
    // True when FFmpeg took the packet. A write that times out or meets an
    // I/O error closes the context (one error line), unless the context
    // drops failed packets (a datagram output: the packet is lost, the next
    // one is tried); a write on a closed context returns false silently.
    bool write(Packet packet, WriteMode mode = Direct);

    // Written packets are shifted so that the first one written after an
    // open starts at time 0; every stream by the same span, so their
    // alignment holds. For recorded files, whose packets carry wall-clock
    // times that a container (FLV: 32-bit ms) cannot hold.
    void setTimestampsFromZero(bool on) { m_fromZero = on; }
    // Time 0 of the open output (microseconds on the packets' clock), for a
    // writer that knows its earliest packet before the first write.
    void setZeroTime(std::int64_t us)
    {
        m_fromZero = true;
        m_zeroOffsetUs = us;
    }

    void resetTimeout(std::int64_t ms) { m_timeout.restart(ms); }
    // The owner's stop flag: once raised (from any thread), blocking FFmpeg
    // calls of this context give up at once instead of at their time-out.
    void setStopFlag(const std::atomic<bool>* stop) { m_timeout.setStopFlag(stop); }
    std::int64_t openingTimeout() const { return m_openingTimeout; }
    // A shorter bound for the next open (a quick reachability probe).
    void setOpeningTimeout(std::int64_t ms) { m_openingTimeout = ms; }
    std::int64_t closingTimeout() const { return m_closingTimeout; }
    std::int64_t readingTimeout() const { return m_readingTimeout; }
    std::int64_t writingTimeout() const { return m_writingTimeout; }

    // The name of the FFmpeg format in use.
    virtual std::string formatName() const = 0;

    static int interrupt_callback(void* record) { return TimeoutClock::interrupt(record); }
    void setInterruptCallback(AVFormatContext* context);

protected:
    FormatContext();

    virtual void createContext();
    virtual bool openContext(Options options) = 0;
    virtual void closeContext() = 0;
    virtual std::vector<std::shared_ptr<Stream>> parseFormatContext() = 0;
    // Closes the context after a write that cannot go on; by default a
    // normal close with its errors swallowed.
    virtual void closeAfterFailedWrite();
    // Whether a write that met an I/O error (not a time-out) only loses its
    // packet; the byte stream's error is then cleared.
    virtual bool dropsFailedPackets() const { return false; }

    void shiftToZero(Packet& packet);
    // Drops the FFmpeg context and the streams and marks the context closed.
    void release();
    const TimeoutClock& timeoutClock() const { return m_timeout; }
    void setLastError(int code);

private:
    std::string m_locator;
    bool m_opened = false;
    std::vector<std::shared_ptr<Stream>> m_streams;
    TimeoutClock m_timeout;
    bool m_fromZero = false;
    // The first written packet's time in microseconds; unset until then.
    std::int64_t m_zeroOffsetUs = INT64_MIN;
    std::int64_t m_openingTimeout = 20000;
    std::int64_t m_closingTimeout = 5000;
    std::int64_t m_readingTimeout = 5000;
    std::int64_t m_writingTimeout = 1000;
    bool m_quietFailure = false;
    std::string m_lastError;
};
} // namespace fpp
