#include "vexoDMC/qmlvlc/FfmpegLiveEngine.h"

#include "fpp/DecoderContext.h"
#include "fpp/InputFormatContext.h"
#include "fpp/Logger.h"
#include "vexoDMC/qmlvlc/LiveLossLog.h"

#include <QUrl>

extern "C"
{
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <fstream>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace QmlVlc
{
namespace
{
// Options of the reader: the SDP file names UDP ports; no buffering and a
// small probe, so that the first picture comes as soon as a key frame does.
// The sockets of the ports get the large receive buffer.
fpp::Options inputOptions()
{
    return {{"protocol_whitelist", "file,udp,rtp"},
            {"fflags", "nobuffer"},
            {"probesize", "32768"},
            {"analyzeduration", "500000"},
            {"reorder_queue_size", "0"},
            {"buffer_size", std::to_string(FfmpegLiveEngine::ReceiveBufferBytes)}};
}

// The system's bound on a socket's receive buffer, 0 when it cannot be read.
long receiveBufferBound()
{
    std::ifstream file("/proc/sys/net/core/rmem_max");
    long bound = 0;
    return file >> bound ? bound : 0;
}

// A camera over RTSP: interleaved in the TCP connection, without buffering.
fpp::Options cameraOptions()
{
    return {{"rtsp_transport", "tcp"}, {"fflags", "nobuffer"}};
}

// Why a camera's address did not open, from FFmpeg's answer.
PlayerProblem problemOf(int error)
{
    switch (error)
    {
    case AVERROR(ECONNREFUSED):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETUNREACH):
        return PlayerProblem::Refused;
    case AVERROR(ETIMEDOUT):
    case AVERROR_EXIT: // the opening time ran out
        return PlayerProblem::NoAnswer;
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR_HTTP_FORBIDDEN:
        return PlayerProblem::WrongLogin;
    default:
        return PlayerProblem::NotPlayable;
    }
}

// The size a picture of the stream is drawn at: fitted into the box (or
// filling it), the stream's own size when the box is not known.
QSize drawnSize(const QSize& picture, const DisplayHint& hint)
{
    if (hint.box.isEmpty())
        return picture;
    QSize size = hint.keepAspect ? picture.scaled(hint.box, Qt::KeepAspectRatio) : hint.box;
    return size.expandedTo(QSize(2, 2));
}

std::atomic<int> g_decodingDelayMsForTests{0};
} // namespace

// Converts decoded pictures to 32-bit RGB images at the size they are drawn,
// and holds the last decoded picture while it is not converted, so that one
// decoded while no surface showed it is converted when one does again.
// Thread: the reader thread and the GUI thread (refresh), under its mutex.
class FfmpegLiveEngine::Pictures
{
public:
    Pictures() : m_last(av_frame_alloc()) {}
    ~Pictures()
    {
        av_frame_free(&m_last);
        sws_freeContext(m_context);
    }
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    // A new decoded picture: the image to deliver, null while nothing shows it.
    QImage take(const AVFrame* frame, const DisplayHint& hint)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        av_frame_unref(m_last);
        if (av_frame_ref(m_last, frame) < 0)
            return {};
        m_converted = false;
        return hint.shown ? convertLast(hint) : QImage();
    }
    // The held picture when it has not been delivered yet and is shown now.
    QImage pending(const DisplayHint& hint)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_converted || !hint.shown || !m_last->data[0])
            return {};
        return convertLast(hint);
    }

private:
    QImage convertLast(const DisplayHint& hint)
    {
        const AVFrame* frame = m_last;
        if (frame->width <= 0 || frame->height <= 0)
            return {};
        const QSize size = drawnSize(QSize(frame->width, frame->height), hint);
        m_context = sws_getCachedContext(
            m_context, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), size.width(),
            size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_context)
            return {};
        QImage image(size, QImage::Format_RGB32);
        uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
        sws_scale(m_context, frame->data, frame->linesize, 0, frame->height, planes, strides);
        // Delivered: the decoder may have its buffer back.
        av_frame_unref(m_last);
        m_converted = true;
        return image;
    }

    std::mutex m_mutex;
    AVFrame* m_last;
    bool m_converted = false;
    SwsContext* m_context = nullptr;
};

FfmpegLiveEngine::ReaderState::ReaderState() : pictures(std::make_unique<Pictures>()) {}
FfmpegLiveEngine::ReaderState::~ReaderState() = default;

FfmpegLiveEngine::FfmpegLiveEngine(EngineEvents* events) : PlaybackEngine(events) {}

FfmpegLiveEngine::~FfmpegLiveEngine()
{
    stop();
}

QString FfmpegLiveEngine::localPath(const QString& mrl)
{
    const QUrl url(mrl);
    return url.isLocalFile() ? url.toLocalFile() : mrl;
}

bool FfmpegLiveEngine::isCameraAddress(const QString& mrl)
{
    const QString scheme = QUrl(mrl.trimmed()).scheme().toLower();
    return scheme == QLatin1String("rtsp") || scheme == QLatin1String("rtsps");
}

void FfmpegLiveEngine::play(const QString& mrl)
{
    if (m_reader.joinable() && !m_state->finished && !m_state->stop)
        return; // already reading the stream
    // An ended or failed read is started again; only a running one reports
    // that it was stopped.
    if (m_reader.joinable() && m_state->finished)
        m_reader.join();
    stop();
    m_state = std::make_shared<ReaderState>();
    events()->engineState(PlayerState::Opening);
    m_reader = std::thread(&FfmpegLiveEngine::read, this, localPath(mrl).toStdString(), m_state);
}

void FfmpegLiveEngine::stop()
{
    if (!m_reader.joinable())
        return;
    const bool running = !m_state->finished;
    m_state->stop = true;
    m_state->endReading = true;
    m_state->packets.close();
    m_reader.join();
    if (running)
        events()->engineState(PlayerState::Stopped);
}

void FfmpegLiveEngine::refresh()
{
    if (!m_state || m_state->stop || m_state->finished)
        return;
    const QImage image = m_state->pictures->pending(events()->displayHint());
    if (!image.isNull())
        events()->engineFrame(image);
}

void FfmpegLiveEngine::read(const std::string& path, const std::shared_ptr<ReaderState>& state)
{
    readStream(path, *state);
    state->finished = true;
}

void FfmpegLiveEngine::setDecodingDelayForTests(int ms)
{
    g_decodingDelayMsForTests = ms;
}

void FfmpegLiveEngine::waitForTests(const std::atomic<bool>& stop)
{
    const int delayMs = g_decodingDelayMsForTests.load();
    if (delayMs <= 0)
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    while (!stop.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void FfmpegLiveEngine::noteSmallReceiveBuffer()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       const long bound = receiveBufferBound();
                       // A warning, once: the client's log keeps no
                       // information lines of the media wrapper, and a
                       // busy machine then loses datagrams at the socket.
                       if (bound > 0 && bound < ReceiveBufferBytes)
                           fpp::log("LiveEngine", fpp::LogLevel::Warning,
                                    "live streams get a receive buffer of the system's bound, ", bound,
                                    " bytes (net.core.rmem_max), where they ask for ", ReceiveBufferBytes,
                                    ": on a busy machine their pictures may break; raise the bound "
                                    "(sysctl -w net.core.rmem_max=",
                                    ReceiveBufferBytes, ")");
                   });
}

void FfmpegLiveEngine::readStream(const std::string& path, ReaderState& state)
{
    const std::atomic<bool>& stopFlag = state.stop;
    bool playing = false;
    const bool camera = isCameraAddress(QString::fromStdString(path));
    try
    {
        fpp::InputFormatContext input(path, camera ? nullptr : "sdp");
        // A stop, or the end of decoding, ends a read that waits for packets
        // at once.
        input.setStopFlag(&state.endReading);
        // A stream that cannot be opened is said once below, as a warning:
        // the player shows why (a camera that refuses or does not answer is
        // no fault of this program).
        input.setQuietFailure(true);
        if (camera)
        {
            input.setProtocolWhitelist("rtsp,rtsps,tcp,udp,rtp,srtp,tls");
            input.setOpeningTimeout(CameraOpenTimeoutMs);
        }
        else
            noteSmallReceiveBuffer();
        bool opened = false;
        std::string probeMessage;
        {
            // A stream joined between key pictures shows the probe pictures
            // whose parameter sets have not come yet: FFmpeg's complaints
            // about them are expected and kept here; the reason of a failed
            // open is logged below.
            fpp::Logger::FailureCapture capture;
            opened = input.open(camera ? cameraOptions() : inputOptions());
            probeMessage = capture.lastMessage();
        }
        if (!opened)
        {
            if (!stopFlag.load())
                fpp::log("LiveEngine", fpp::LogLevel::Warning, "cannot open ", input.maskedLocator(), ": ",
                         probeMessage.empty() ? input.lastError() : probeMessage);
            if (!stopFlag.load())
            {
                if (camera)
                    events()->engineProblem(problemOf(input.openError()));
                events()->engineState(PlayerState::Error);
            }
            return;
        }
        const std::shared_ptr<fpp::Stream> video = input.stream(fpp::MediaType::Video);
        if (!video)
        {
            if (camera)
                events()->engineProblem(PlayerProblem::NotPlayable);
            events()->engineState(PlayerState::Error);
            return;
        }
        fpp::DecoderContext decoder(video->parameters, {{"flags", "low_delay"}});
        LiveLossLog loss(input.maskedLocator());
        const int videoIndex = video->raw()->index;

        // Reading: packets go to the queue as they come, whatever the
        // decoder does. Decoding starts at the first key picture: it carries
        // the parameter sets (in band, or after those of the description)
        // that the pictures before it would lack; until then FFmpeg's
        // complaints of the same missing sets are expected and kept back
        // like the probe's.
        std::atomic<bool> readFailed{false};
        std::thread reading(
            [&]
            {
                bool keyRead = false;
                try
                {
                    while (!state.endReading.load())
                    {
                        fpp::Logger::FailureCapture capture;
                        const fpp::Packet packet = input.read();
                        if (keyRead && !capture.lastMessage().empty())
                            loss.complaint(capture.lastMessage());
                        if (packet.type() == fpp::MediaType::EndOfFile)
                            break;
                        if (packet.streamIndex() != videoIndex)
                            continue;
                        keyRead = keyRead || packet.isKeyframe();
                        const int dropped = state.packets.push(packet);
                        loss.dropped(dropped);
                        if (dropped > 0)
                            events()->engineDropped(dropped);
                    }
                }
                catch (const std::exception&)
                {
                    // A stream that stops delivering ends the read with a
                    // time-out.
                    readFailed = true;
                }
                state.packets.close();
            });
        // The reading ends with the decoding, however that ends.
        struct ReadingEnd
        {
            ReaderState& state;
            std::thread& reading;
            ~ReadingEnd()
            {
                state.endReading = true;
                state.packets.close();
                reading.join();
            }
        } readingEnd{state, reading};

        bool keySeen = false;
        auto beforeKey = std::make_unique<fpp::Logger::FailureCapture>();
        while (!stopFlag.load())
        {
            waitForTests(stopFlag);
            int dropped = 0;
            const std::optional<fpp::Packet> packet = state.packets.pop(&dropped);
            if (dropped > 0)
            {
                loss.dropped(dropped);
                events()->engineDropped(dropped);
            }
            if (!packet)
                break;
            if (!keySeen && !packet->isKeyframe())
                continue;
            keySeen = true;
            beforeKey.reset();
            std::list<fpp::Frame> frames;
            {
                fpp::Logger::FailureCapture capture;
                frames = decoder.decode(*packet);
                if (!capture.lastMessage().empty())
                    loss.complaint(capture.lastMessage());
            }
            for (const fpp::Frame& frame : frames)
            {
                // Decoding goes on while no surface shows the pictures, so
                // that showing them again is instant; only the conversion
                // stops.
                const QImage image = state.pictures->take(frame.raw(), events()->displayHint());
                if (!playing)
                {
                    playing = true;
                    events()->engineState(PlayerState::Playing);
                }
                events()->engineFrame(image);
            }
            loss.packetDecoded();
        }
        loss.flush();
        if (readFailed.load() && !stopFlag.load() && !playing)
            throw std::runtime_error("the stream delivered no picture");
    }
    catch (const std::exception&)
    {
        if (!stopFlag.load() && !playing)
        {
            if (camera)
                events()->engineProblem(PlayerProblem::NotPlayable);
            events()->engineState(PlayerState::Error);
            return;
        }
    }
    if (!stopFlag.load())
        events()->engineState(PlayerState::Ended);
}
} // namespace QmlVlc
