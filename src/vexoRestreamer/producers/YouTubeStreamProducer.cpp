/*
 * Sends a camera's encoded video on to an RTMP ingest server without re-encoding it, and adds a
 * silent audio track made on the spot. A start request is checked and kept in m_wanted;
 * attemptStart then builds and opens the output, and a failure arms a single-shot timer that tries
 * again after growing pauses. Video packets set the pace: after each one, silence is read,
 * decoded, resampled, encoded and written until it has caught up. A lost output goes back to the
 * same retry path, while a stop clears m_wanted so that nothing starts again. The status and the
 * last request are read under m_statusMutex.
 */
#include "vexoRestreamer/producers/YouTubeStreamProducer.h"

#include "fpp/AudioParameters.h"
#include "fpp/DecoderContext.h"
#include "fpp/EncoderContext.h"
#include "fpp/FFmpegException.h"
#include "fpp/InputFormatContext.h"
#include "fpp/OutputFormatContext.h"
#include "fpp/Packet.h"
#include "fpp/ResampleContext.h"
#include "fpp/Utils.h"
#include "fpp/VideoParameters.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QRegularExpression>
#include <QUrl>
#include <QtDebug>
#include <algorithm>
#include <stdexcept>

extern "C"
{
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

namespace VexoStreamer
{
namespace
{
const QString IngestUnreachable = QStringLiteral("the ingest server cannot be reached");
const QString IngestNotFound = QStringLiteral("the ingest server was not found");

// Compares texts because only FFmpeg's message is at hand here, not its code. The match is exact,
// so a message with anything put before or after it counts as another error.
bool isFfmpegError(const std::string& text, int code)
{
    char expected[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, expected, sizeof(expected));
    return text == expected;
}
} // namespace

const QString YouTubeStreamProducer::IngestRefused = QStringLiteral("the ingest server refused the stream");

// The result decides more than the wording: retryLater compares it with IngestRefused and then
// waits the longest pause at once. An error that matches no listed code counts as unreachable.
QString YouTubeStreamProducer::openFailureReason(const std::string& ffmpegError)
{
    // The server answered: an error to the connect or the publish (a key or
    // an application it does not know), or it closed the connection.
    for (const int code : {AVERROR(EPERM), AVERROR(EACCES), AVERROR_UNKNOWN, AVERROR_EOF, AVERROR(ECONNRESET),
                           AVERROR(EPIPE), AVERROR_INVALIDDATA})
        if (isFfmpegError(ffmpegError, code))
            return IngestRefused;
    // FFmpeg's TCP layer answers a host name that does not resolve so.
    if (isFfmpegError(ffmpegError, AVERROR(EIO)) || isFfmpegError(ffmpegError, AVERROR(ENOENT)))
        return IngestNotFound;
    return IngestUnreachable;
}

// Keeps 1 <= first <= longest, whatever is passed: (0, 0) gives 1 and 1, and (5000, 1000) gives
// 5000 and 5000. The next pause starts over from the first one.
void YouTubeStreamProducer::setRetryPauses(int firstMs, int longestMs)
{
    m_firstRetryMs = std::max(1, firstMs);
    m_longestRetryMs = std::max(m_firstRetryMs, longestMs);
    m_retryDelayMs = m_firstRetryMs;
}

// Returns a copy of the last request, also of one that onStartSlot turned down; empty again after
// a stop. It holds the stream key in full, unlike the log lines, which show the masked locator.
QJsonObject YouTubeStreamProducer::askedFor() const
{
    const std::lock_guard<std::mutex> lock(m_statusMutex);
    return m_askedFor;
}

QString YouTubeStreamProducer::silenceSource()
{
    return QString("anullsrc=r=") + QString::number(44100) + ":cl=mono";
}

YouTubeStreamProducer::YouTubeStreamProducer(const QString& ctxProducerKey)
    : ProducerBase(ctxProducerKey, QStringLiteral("decoder"))
{
}

// The thread has to end here, while the members its slots work on still exist; the base destructor
// would run after they are gone.
YouTubeStreamProducer::~YouTubeStreamProducer()
{
    quitAndWait();
}

void YouTubeStreamProducer::run()
{
    try
    {
        connect(this, &YouTubeStreamProducer::startSignal, this, &YouTubeStreamProducer::onStartSlot);
        connect(this, &YouTubeStreamProducer::stopSignal, this, &YouTubeStreamProducer::onStopSlot);
        // Created inside run() so that the timer lives in this thread: a QTimer can be started and
        // stopped only from its own thread. Before this line the pointer is null, hence the checks
        // in the slots.
        m_retryTimer = new QTimer();
        m_retryTimer->setSingleShot(true);
        connect(m_retryTimer, &QTimer::timeout, this, &YouTubeStreamProducer::onRetryTimeout);
        ProducerBase::run();
        emit initFinished();
        exec();
        // The timer belongs to this thread: released here.
        delete m_retryTimer;
        m_retryTimer = nullptr;
    }
    VEXO_CATCH_ALL(logName())
}

QJsonObject YouTubeStreamProducer::liveStatus() const
{
    const std::lock_guard<std::mutex> lock(m_statusMutex);
    return m_status;
}

// Replaces the whole object, so a reason or pause from an earlier state does not linger. It takes
// m_statusMutex itself, which is not recursive: never call it with that lock held.
void YouTubeStreamProducer::setStatus(const QString& state, const QString& reason, int retryInMs)
{
    QJsonObject status{{"state", state}};
    if (!reason.isEmpty())
        status.insert("reason", reason);
    // "retrying" carries the pause even when it is 0 (waiting for the camera, no timer set). Other
    // states carry it only when a retry is due, as "stopped" does after a refusal.
    if (state == QLatin1String("retrying") || retryInMs > 0)
        status.insert("retryInMs", retryInMs);
    const std::lock_guard<std::mutex> lock(m_statusMutex);
    m_status = status;
}

// Joins the server url, a slash and the key, or throws. onStartSlot calls it only for the check,
// initOutput for the result.
std::string YouTubeStreamProducer::outputUrl(const QString& serverUrl, const QString& streamKey)
{
    // These are the characters a URL takes unescaped. A key with a slash, a question mark or a
    // percent sign is refused, since it would change the path or start a query.
    static const QRegularExpression safeKey(QStringLiteral("^[A-Za-z0-9._~-]+$"));
    if (streamKey.isEmpty())
        throw std::runtime_error("YouTube stream key is missing");
    if (!safeKey.match(streamKey).hasMatch())
        throw std::runtime_error("YouTube stream key is not URL-safe");
    checkServerUrl(serverUrl);
    return (serverUrl + "/" + streamKey).toUtf8().toStdString();
}

// The key is appended to the end of this URL, so a query or fragment would swallow it instead of
// leaving it in the path. The error text masks the URL because it ends up in the status.
void YouTubeStreamProducer::checkServerUrl(const QString& serverUrl)
{
    const QUrl server(serverUrl, QUrl::StrictMode);
    const QString scheme = server.scheme().toLower();
    if (!server.isValid() || (scheme != "rtmp" && scheme != "rtmps") || server.host().isEmpty() ||
        !server.userInfo().isEmpty() || server.hasQuery() || server.hasFragment())
        throw std::runtime_error(
            QString("YouTube server url is not an rtmp or rtmps URL with a host: '%1'")
                .arg(QString::fromStdString(fpp::utils::masked_locator(serverUrl.toStdString())))
                .toStdString());
}

void YouTubeStreamProducer::onReaderStartedSlot(
    VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params)
{
    try
    {
        // Kept even while streaming; a running output goes on with the parameters it was built
        // from, and the next attempt uses the new ones. If the retry timer is running, that
        // attempt is left to it.
        _output_params = output_params;
        // A start that waited for the camera's first picture goes on now.
        if (m_wanted && !_is_started && m_retryTimer && !m_retryTimer->isActive())
            attemptStart();
    }
    catch (const std::exception& e)
    {
        VexoCore::Log::exception(logName(), VEXO_LOCATION, e, "_ctxProducerKey: " + m_ctxProducerKey);
    }
    catch (...)
    {
        VexoCore::Log::undefinedException(VEXO_LOCATION, "_ctxProducerKey: " + m_ctxProducerKey);
    }
}

void YouTubeStreamProducer::onStartSlot(SpDto dto)
{
    try
    {
        // Thrown before anything is changed, so a call without a DTO leaves a running stream and
        // its retries as they were.
        if (!dto)
            throw std::runtime_error(QString("%1. DTO is absent").arg(VEXO_LOCATION).toStdString());
        if (m_retryTimer)
            m_retryTimer->stop();
        m_retryDelayMs = m_firstRetryMs;
        m_troubleLogged = false;
        // Stays empty until the request has passed the check, so that a rejected start leaves
        // nothing for the timer or onReaderStartedSlot to pick up.
        m_wanted.reset();
        {
            const std::lock_guard<std::mutex> lock(m_statusMutex);
            m_askedFor = QJsonObject{{"serverURL", dto->value("serverURL").toString()},
                                     {"streamKey", dto->value("streamKey").toString()}};
        }
        // A start that can never work (no key, a URL or key the output
        // refuses) is not tried again.
        try
        {
            if (!dto->contains("streamKey"))
                throw std::runtime_error("YouTube stream key not found");
            if (!dto->contains("serverURL"))
                throw std::runtime_error("YouTube server url not found");
            outputUrl(dto->value("serverURL").toString(), dto->value("streamKey").toString());
        }
        catch (const std::exception& e)
        {
            // A rejected request also ends the stream that was running from an earlier one.
            closeOutput();
            setStatus("stopped", QString::fromStdString(e.what()));
            throw;
        }
        m_wanted = dto;
        attemptStart();
    }
    VEXO_CATCH_ALL(logName())
}

// The one way into streaming, shared by a new start, the first reader parameters and the retry
// timer. Both a false open() and an exception end up as a reason for retryLater.
void YouTubeStreamProducer::attemptStart()
{
    if (!m_wanted)
        return;
    if (_output_params.isNull())
    {
        // onReaderStartedSlot tries again with the camera's first picture.
        closeOutput();
        setStatus("retrying", "waiting for the camera's picture", 0);
        return;
    }
    QString trouble;
    try
    {
        initOutput(m_wanted);
        if (!_output_format_context_youtube->open())
            trouble = openFailureReason(_output_format_context_youtube->lastError());
    }
    catch (const std::exception& e)
    {
        trouble = QString::fromStdString(e.what());
    }
    if (!trouble.isEmpty())
    {
        // initOutput sets the flag before the connection is opened, so a failed open has to take
        // it back; otherwise onRetryTimeout would see a started stream and do nothing.
        _is_started = false;
        _output_format_context_youtube.reset();
        retryLater(trouble);
        return;
    }
    const QString where = QString::fromStdString(_output_format_context_youtube->maskedLocator());
    if (m_troubleLogged)
        VexoCore::Log::info(
            logName(),
            QString("YouTube stream is back: '%1', ctxProducerKey: '%2'").arg(where, m_ctxProducerKey));
    else
        VexoCore::Log::info(
            logName(),
            QString("YouTube stream started: '%1', ctxProducerKey: '%2'").arg(where, m_ctxProducerKey));
    m_troubleLogged = false;
    m_retryDelayMs = m_firstRetryMs;
    setStatus("streaming");
}

// Arms the timer with the current pause, then doubles it up to the longest. With pauses of 5 s and
// 60 s the waits are 5, 10, 20, 40, 60, 60 s. After a refusal the pause stays at the longest until
// a stream opens or a new start resets it.
void YouTubeStreamProducer::retryLater(const QString& reason)
{
    // A refusal does not pass by itself (the key is wrong, or its stream is
    // not set up at the ingest yet): it is only asked again now and then.
    const bool refused = reason == IngestRefused;
    if (refused)
        m_retryDelayMs = m_longestRetryMs;
    // One error line per outage: later failures only update the status until attemptStart succeeds
    // and clears the flag.
    if (!m_troubleLogged)
    {
        const QString retry = refused ? QString("it is tried again every %1 s").arg(m_longestRetryMs / 1000.0)
                                      : QString("it is tried again after pauses from %1 s up to %2 s")
                                            .arg(m_firstRetryMs / 1000.0)
                                            .arg(m_longestRetryMs / 1000.0);
        VexoCore::Log::error(logName(), QString("YouTube stream stopped: %1; %2, ctxProducerKey: '%3'")
                                            .arg(reason, retry, m_ctxProducerKey));
    }
    m_troubleLogged = true;
    setStatus(refused ? "stopped" : "retrying", reason, m_retryDelayMs);
    if (m_retryTimer)
        m_retryTimer->start(m_retryDelayMs);
    m_retryDelayMs = std::min(m_retryDelayMs * 2, m_longestRetryMs);
}

void YouTubeStreamProducer::onRetryTimeout()
{
    try
    {
        if (m_wanted && !_is_started)
            attemptStart();
    }
    VEXO_CATCH_ALL(logName())
}

// Builds the output and its streams but does not connect; attemptStart opens it. Video must be
// created before audio, because the writers address them as stream 0 and stream 1.
void YouTubeStreamProducer::initOutput(const SpDto& dto)
{
    _video_elapsed_ms = 0;
    _audio_elapsed_ms = 0;
    // A 0 in the first-dts fields means that no packet has been seen, so the next one becomes the
    // new starting point.
    _first_video_dts = 0;
    _first_audio_dts = 0;
    if (!dto->contains("streamKey"))
        throw std::runtime_error("YouTube stream key not found");
    if (!dto->contains("serverURL"))
        throw std::runtime_error("YouTube server url not found");
    const std::string url = outputUrl(dto->value("serverURL").toString(), dto->value("streamKey").toString());
    // Replacing a running output closes it.
    _is_started = false;
    _output_format_context_youtube.reset();
    _output_format_context_youtube = std::make_shared<fpp::OutputFormatContext>(url, ProtocolWhitelist);
    createVideoStream();
    createAudioStream();
    _is_started = true;
}

void YouTubeStreamProducer::createVideoStream()
{
    std::shared_ptr<fpp::Parameters> videoEntry;
    for (const auto& entry : *_output_params.data())
    {
        if (entry && entry->type() == fpp::MediaType::Video)
        {
            videoEntry = entry;
            break;
        }
    }
    if (!videoEntry)
        throw std::runtime_error(QString("%1. Failed to get output video params. key='%2'")
                                     .arg(VEXO_LOCATION, m_ctxProducerKey)
                                     .toStdString());
    // The camera's packets are passed on as they are, so the stream has to be described by the
    // camera's own parameters.
    auto video = std::make_shared<fpp::VideoParameters>();
    video->completeFrom(videoEntry);
    _output_format_context_youtube->createStream(video);
}

// The same track object goes to the output and to the encoder, so the stream's description and the
// encoded audio agree. The silence source is opened anew for each output, together with the reset
// audio clock.
void YouTubeStreamProducer::createAudioStream()
{
    openSilenceInput();
    const auto silence = _input_format_context_silence->stream(fpp::MediaType::Audio)->parameters;
    std::shared_ptr<fpp::Parameters> track = fpp::utils::make_youtube_audio_params();
    track->completeFrom(silence);
    _output_format_context_youtube->createStream(track);
    initSilenceTranscoding(silence, track);
}

void YouTubeStreamProducer::openSilenceInput()
{
    _input_format_context_silence = std::make_shared<fpp::InputFormatContext>(silenceSource().toStdString());
    if (!_input_format_context_silence->open())
        throw std::runtime_error("Failed to open _input_format_context_silence");
}

void YouTubeStreamProducer::initSilenceTranscoding(const std::shared_ptr<fpp::Parameters>& silence,
                                                   const std::shared_ptr<fpp::Parameters>& track)
{
    _decoder_context_silence = std::make_shared<fpp::DecoderContext>(silence);
    _encoder_context_silence = std::make_shared<fpp::EncoderContext>(track);
    _resample_context_silence = std::make_shared<fpp::ResampleContext>(fpp::IOParams{silence, track});
}

// Drives both tracks. With a time base of 1/90000, a first dts of 180000 and a packet at 189000,
// 9000 ticks make 100 ms of video. Silence in packets of 1024 samples at 44100 Hz is then read
// until a packet's start reaches 100 ms: 93 ms is not enough, 116 ms ends the loop.
void YouTubeStreamProducer::onVideoPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet> packet)
{
    try
    {
        if (!_is_started || !packet)
            return;
        if (packet->dts() == AV_NOPTS_VALUE || packet->pts() == AV_NOPTS_VALUE)
            return;
        if (_first_video_dts == 0)
        {
            _first_video_dts = packet->dts();
            _video_time_base = packet->timeBase();
        }
        _video_elapsed_ms = av_rescale_q(packet->dts() - _first_video_dts, packet->timeBase(), {1, 1000});
        writeVideoPacket(*packet);
        if (!_input_format_context_silence)
            return;
        // The flag is checked each round because a write inside the loop can lose the output and
        // clear it.
        while (_is_started && _audio_elapsed_ms < _video_elapsed_ms)
        {
            fpp::Packet silent = _input_format_context_silence->read();
            if (silent.type() == fpp::MediaType::EndOfFile)
                break;
            onAudioPacketReadySlot(
                VexoCore::TimedSharedPointer<const fpp::Packet>(std::make_shared<const fpp::Packet>(silent)));
        }
    }
    VEXO_CATCH_ALL(logName())
}

void YouTubeStreamProducer::writeVideoPacket(const fpp::Packet& packet)
{
    if (!_output_format_context_youtube || !_output_format_context_youtube->opened())
        return;
    // The incoming packet is const and shared, so the stream index is set on a copy.
    fpp::Packet copy(packet);
    copy.setStreamIndex(0);
    _output_format_context_youtube->write(copy, fpp::FormatContext::Direct);
    if (outputLost())
        stopAfterLostOutput();
}

void YouTubeStreamProducer::onAudioPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet> packet)
{
    try
    {
        if (!_is_started)
            return;
        if (_first_audio_dts == 0)
            _first_audio_dts = packet->dts();
        // Measured on the source packet, before encoding: the encoder may hold samples back, and
        // the catch-up loop must still advance.
        _audio_elapsed_ms = av_rescale_q(packet->dts() - _first_audio_dts, packet->timeBase(), {1, 1000});
        for (auto& frame : _decoder_context_silence->decode(*packet))
        {
            for (auto& resampled : _resample_context_silence->resample(frame))
            {
                for (auto& aac : _encoder_context_silence->encode(resampled))
                {
                    // Moves the silence onto the camera's time line, whose timestamps need not
                    // start at 0. A first video dts of 180000 at 1/90000 is 2 s, which is 88200 in
                    // an audio time base of 1/44100; an audio dts of 0 becomes 88200.
                    const std::int64_t offset =
                        av_rescale_q(_first_video_dts, _video_time_base, aac.timeBase());
                    aac.setDts(aac.dts() + offset);
                    aac.setPts(aac.pts() + offset);
                    aac.setStreamIndex(1);
                    if (_output_format_context_youtube && _output_format_context_youtube->opened())
                    {
                        _output_format_context_youtube->write(aac, fpp::FormatContext::Direct);
                        if (outputLost())
                        {
                            stopAfterLostOutput();
                            // Leaves all three loops: the output is gone, and what remains of this
                            // packet is dropped.
                            return;
                        }
                    }
                }
            }
        }
    }
    VEXO_CATCH_ALL(logName())
}

// Needs an existing output; both callers ask right after a write to it.
bool YouTubeStreamProducer::outputLost() const
{
    if (!_output_format_context_youtube->opened())
        return true;
    // The muxer may take a packet that its byte stream then failed to send
    // (a write that timed out): the error stays on the byte stream.
    const AVFormatContext* context = _output_format_context_youtube->raw();
    return context && context->pb && context->pb->error < 0;
}

// Runs in the middle of a write, so callers must not use the output pointer afterwards. It returns
// at once; the reconnect comes later from the timer.
void YouTubeStreamProducer::stopAfterLostOutput()
{
    _output_format_context_youtube.reset();
    _is_started = false;
    retryLater("the ingest server does not take data");
}

void YouTubeStreamProducer::onStopSlot()
{
    try
    {
        // Cleared first: with no wanted stream, neither the timer nor new reader parameters can
        // start it again.
        m_wanted.reset();
        if (m_retryTimer)
            m_retryTimer->stop();
        m_troubleLogged = false;
        closeOutput();
        {
            // The inner block releases the lock before setStatus, which locks the same mutex.
            const std::lock_guard<std::mutex> lock(m_statusMutex);
            m_askedFor = QJsonObject();
        }
        setStatus("off");
    }
    VEXO_CATCH_ALL(logName())
}

// Errors while closing are logged and go no further, so the output is dropped and the flag cleared
// either way. Does nothing when there is no output.
void YouTubeStreamProducer::closeOutput()
{
    if (!_output_format_context_youtube)
        return;
    try
    {
        _output_format_context_youtube->close();
    }
    catch (const fpp::FFmpegException& e)
    {
        qCritical() << "FAILED TO CLOSE _output_format_context_youtube:" << e.what();
    }
    catch (...)
    {
        qCritical() << "FAILED TO CLOSE _output_format_context_youtube:"
                    << "unkonwn exception";
    }
    _output_format_context_youtube.reset();
    _is_started = false;
}
} // namespace VexoStreamer
