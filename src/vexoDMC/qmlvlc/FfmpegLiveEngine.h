#pragma once
// Plays a live RTP stream described by an SDP file, or a camera's RTSP
// address, through FFmpeg (the fpp wrapper), with low-delay reading and
// decoding. The state reports what really happens: Opening until the first
// picture is decoded, then Playing; Error when the stream cannot be opened
// (for a camera with the reason: refused, no answer, wrong login), Ended when
// it stops delivering.
// A live stream has no length and cannot be paused or sought.
// A live stream's socket asks for a receive buffer of ReceiveBufferBytes
// (the kernel gives at most its bound, net.core.rmem_max), and its packets
// are read by a thread of their own that never waits for the decoder: a
// burst waits in a bounded queue (LivePacketQueue). The pictures shown stay
// within MaxDelayMs of real time: a decoder that falls further behind goes
// on from the newest key picture, and the packets it skipped are reported
// (EngineEvents::engineDropped) and logged. FFmpeg's complaints about
// pictures broken by lost packets are said as one counted warning a second
// (LiveLossLog), not as an error line per macroblock.
// Thread: controlled from the GUI thread; each play reads on one thread and
// decodes on another, both ended by stop. Pictures are converted to RGB at the size they
// are drawn, and not at all while no surface shows them (decoding goes on). Owner: the player item;
// destruction stops and joins the reader.
#include "vexoDMC/qmlvlc/LivePacketQueue.h"
#include "vexoDMC/qmlvlc/PlaybackEngine.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace QmlVlc
{
class FfmpegLiveEngine : public PlaybackEngine
{
public:
    explicit FfmpegLiveEngine(EngineEvents* events);
    ~FfmpegLiveEngine() override;

    void play(const QString& mrl) override;
    void pause() override {}
    void stop() override;
    bool seekable() const override { return false; }
    void setPosition(float) override {}
    void setTime(qint64) override {}
    void setMute(bool) override {}
    void setVolume(int) override {}
    void refresh() override;

    // The SDP file path of a "file://" address, or the address itself.
    static QString localPath(const QString& mrl);
    // A camera's own address ("rtsp://", "rtsps://"), read over RTSP.
    static bool isCameraAddress(const QString& mrl);
    // How long a camera may take to answer before the open is given up.
    static constexpr int CameraOpenTimeoutMs = 10000;
    // The receive buffer a live stream's socket asks for: seconds of a
    // 1080p camera's stream at several Mbit/s, key pictures and all, so that
    // a reader held up on a busy machine finds its datagrams still there.
    static constexpr int ReceiveBufferBytes = 8 * 1024 * 1024;
    // The packets read but not yet decoded that a stream may hold: a
    // ceiling; the delay bound empties the queue long before.
    static constexpr std::size_t QueuedBytes = 16 * 1024 * 1024;
    // How long a packet may wait for the decoder before the decoder skips
    // to the newest key picture: the shown picture stays this close to
    // real time.
    static constexpr int MaxDelayMs = 1000;

    // Tests only: every live stream of the process waits this long before
    // each packet it decodes (0: not at all), as a decoder that cannot keep
    // up on a busy machine; the reading goes on meanwhile.
    static void setDecodingDelayForTests(int ms);

private:
    class Pictures;
    struct ReaderState
    {
        ReaderState();
        ~ReaderState();
        std::atomic<bool> stop{false};
        std::atomic<bool> finished{false};
        // Ends the packet reading: a stop, or the decoding's end.
        std::atomic<bool> endReading{false};
        std::unique_ptr<Pictures> pictures;
        LivePacketQueue packets{QueuedBytes, std::chrono::milliseconds(MaxDelayMs)};
    };
    void read(const std::string& path, const std::shared_ptr<ReaderState>& state);
    void readStream(const std::string& path, ReaderState& state);
    static void noteSmallReceiveBuffer();
    static void waitForTests(const std::atomic<bool>& stop);

    std::thread m_reader;
    std::shared_ptr<ReaderState> m_state;
};
} // namespace QmlVlc
