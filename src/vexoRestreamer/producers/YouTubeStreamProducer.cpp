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
#include <stdexcept>

extern "C"
{
#include <libavutil/mathematics.h>
}

namespace VexoStreamer
{
QString YouTubeStreamProducer::silenceSource()
{
    return QString("anullsrc=r=") + QString::number(44100) + ":cl=mono";
}

YouTubeStreamProducer::YouTubeStreamProducer(const QString& ctxProducerKey)
    : ProducerBase(ctxProducerKey, QStringLiteral("decoder"))
{
}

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
        ProducerBase::run();
        emit initFinished();
        exec();
    }
    VEXO_CATCH_ALL(logName())
}

std::string YouTubeStreamProducer::outputUrl(const QString& serverUrl, const QString& streamKey)
{
    static const QRegularExpression safeKey(QStringLiteral("^[A-Za-z0-9._~-]+$"));
    if (!safeKey.match(streamKey).hasMatch())
        throw std::runtime_error("YouTube stream key is not URL-safe");
    checkServerUrl(serverUrl);
    return (serverUrl + "/" + streamKey).toUtf8().toStdString();
}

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
        _output_params = output_params;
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
        if (!dto)
            throw std::runtime_error(QString("%1. DTO is absent").arg(VEXO_LOCATION).toStdString());
        initOutput(dto);
        if (!_output_format_context_youtube->open())
            throw std::runtime_error("Failed to start YouTube stream");
        VexoCore::Log::info(logName(),
                            QString("YouTube stream started: '%1', ctxProducerKey: '%2'")
                                .arg(QString::fromStdString(_output_format_context_youtube->maskedLocator()),
                                     m_ctxProducerKey));
    }
    VEXO_CATCH_ALL(logName())
}

void YouTubeStreamProducer::initOutput(const SpDto& dto)
{
    _video_elapsed_ms = 0;
    _audio_elapsed_ms = 0;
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
    auto video = std::make_shared<fpp::VideoParameters>();
    video->completeFrom(videoEntry);
    _output_format_context_youtube->createStream(video);
}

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
        _audio_elapsed_ms = av_rescale_q(packet->dts() - _first_audio_dts, packet->timeBase(), {1, 1000});
        for (auto& frame : _decoder_context_silence->decode(*packet))
        {
            for (auto& resampled : _resample_context_silence->resample(frame))
            {
                for (auto& aac : _encoder_context_silence->encode(resampled))
                {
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
                            return;
                        }
                    }
                }
            }
        }
    }
    VEXO_CATCH_ALL(logName())
}

bool YouTubeStreamProducer::outputLost() const
{
    if (!_output_format_context_youtube->opened())
        return true;
    // The muxer may take a packet that its byte stream then failed to send
    // (a write that timed out): the error stays on the byte stream.
    const AVFormatContext* context = _output_format_context_youtube->raw();
    return context && context->pb && context->pb->error < 0;
}

void YouTubeStreamProducer::stopAfterLostOutput()
{
    VexoCore::Log::error(
        logName(),
        QString("YouTube stream stopped: the ingest server does not take data, ctxProducerKey: '%1'")
            .arg(m_ctxProducerKey));
    _output_format_context_youtube.reset();
    _is_started = false;
}

void YouTubeStreamProducer::onStopSlot()
{
    try
    {
        closeOutput();
    }
    VEXO_CATCH_ALL(logName())
}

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
