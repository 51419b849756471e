#include "vexoDMC/qmlvlc/FfmpegLiveEngine.h"

#include "fpp/DecoderContext.h"
#include "fpp/InputFormatContext.h"

#include <QUrl>

extern "C"
{
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

#include <cerrno>

namespace QmlVlc
{
namespace
{
// Options of the reader: the SDP file names UDP ports; no buffering and a
// small probe, so that the first picture comes as soon as a key frame does.
fpp::Options inputOptions()
{
    return {{"protocol_whitelist", "file,udp,rtp"},
            {"fflags", "nobuffer"},
            {"probesize", "32768"},
            {"analyzeduration", "500000"},
            {"reorder_queue_size", "0"}};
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

// Converts decoded pictures to 32-bit RGB images, made smaller (keeping the
// aspect ratio) when they are shown smaller than the stream's size.
class RgbConverter
{
public:
    ~RgbConverter() { sws_freeContext(m_context); }

    QImage convert(const AVFrame* frame, const QSize& shown)
    {
        if (frame->width <= 0 || frame->height <= 0)
            return {};
        QSize size(frame->width, frame->height);
        if (!shown.isEmpty() && (shown.width() < size.width() || shown.height() < size.height()))
            size.scale(shown, Qt::KeepAspectRatio);
        size = size.expandedTo(QSize(2, 2));
        m_context = sws_getCachedContext(
            m_context, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), size.width(),
            size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_context)
            return {};
        QImage image(size, QImage::Format_RGB32);
        uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
        sws_scale(m_context, frame->data, frame->linesize, 0, frame->height, planes, strides);
        return image;
    }

private:
    SwsContext* m_context = nullptr;
};
} // namespace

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
    m_reader.join();
    if (running)
        events()->engineState(PlayerState::Stopped);
}

void FfmpegLiveEngine::read(const std::string& path, const std::shared_ptr<ReaderState>& state)
{
    readStream(path, state->stop);
    state->finished = true;
}

void FfmpegLiveEngine::readStream(const std::string& path, const std::atomic<bool>& stopFlag)
{
    bool playing = false;
    const bool camera = isCameraAddress(QString::fromStdString(path));
    try
    {
        fpp::InputFormatContext input(path, camera ? nullptr : "sdp");
        // A stop ends a read that waits for packets at once.
        input.setStopFlag(&stopFlag);
        if (camera)
        {
            input.setProtocolWhitelist("rtsp,rtsps,tcp,udp,rtp,srtp,tls");
            input.setOpeningTimeout(CameraOpenTimeoutMs);
        }
        if (!input.open(camera ? cameraOptions() : inputOptions()))
        {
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
        RgbConverter converter;
        while (!stopFlag.load())
        {
            const fpp::Packet packet = input.read();
            if (packet.type() == fpp::MediaType::EndOfFile)
                break;
            if (packet.streamIndex() != video->raw()->index)
                continue;
            for (const fpp::Frame& frame : decoder.decode(packet))
            {
                const QImage image = converter.convert(frame.raw(), events()->displaySizeHint());
                if (image.isNull())
                    continue;
                if (!playing)
                {
                    playing = true;
                    events()->engineState(PlayerState::Playing);
                }
                events()->engineFrame(image);
            }
        }
    }
    catch (const std::exception&)
    {
        // A stream that stops delivering ends the read with a time-out.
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
