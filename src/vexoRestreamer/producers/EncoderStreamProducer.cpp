/*
 * Turns decoded frames into encoded packets, video as stream 0 and audio as stream 1. Set-up comes
 * first: it walks the source's parameter list, opens the encoders asked for and emits the list
 * that describes the resulting streams. After that each frame slot takes the current encoder,
 * drops frames that are missing or too old, fits the frame to the encoder and emits whatever
 * packets come out. The two encoder pointers are the state shared between threads and are read and
 * replaced under one mutex.
 */
#include "vexoRestreamer/producers/EncoderStreamProducer.h"

#include "fpp/AudioParameters.h"
#include "fpp/EncoderContext.h"
#include "fpp/Frame.h"
#include "fpp/FrameConverter.h"
#include "fpp/Packet.h"
#include "fpp/VideoParameters.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

extern "C"
{
#include <libavutil/mathematics.h>
}

namespace VexoStreamer
{
namespace
{
constexpr int GlobalHeaderFlag = 0x40; // AVFMT_GLOBALHEADER
const fpp::Options AudioEncoderOptions{{"threads", "1"}, {"thread_type", "slice"}};
} // namespace

EncoderStreamProducer::EncoderStreamProducer(const QString& ctxProducerKey)
    : ProducerBase(ctxProducerKey, "encoder")
{
}

EncoderStreamProducer::~EncoderStreamProducer()
{
    // The thread must have ended before the members go: its slots use the encoders, the mutex and
    // the converter, which are destroyed as soon as this body returns.
    quitAndWait();
}

void EncoderStreamProducer::run()
{
    try
    {
        ProducerBase::run();
        emit initFinished();
        exec();
    }
    VEXO_CATCH_ALL(logName())
}

void EncoderStreamProducer::initVideoAndAudioEncoders(
    VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> params)
{
    setUp(params, true, true);
}

void EncoderStreamProducer::initVideoEncoderOnly(
    VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> params)
{
    setUp(params, true, false);
}

void EncoderStreamProducer::initAudioEncoderOnly(
    VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> params)
{
    setUp(params, false, true);
}

// Builds the new list in the order of the old one. A kind that is not re-encoded keeps its
// original entry, while null entries and kinds other than video and audio are left out. With video
// only, {video, null, audio} becomes {new video parameters, the same audio entry}.
void EncoderStreamProducer::setUp(
    const VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>>& params, bool video,
    bool audio)
{
    VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> out(
        new QVector<std::shared_ptr<fpp::Parameters>>());
    for (const auto& entry : *params.data())
    {
        if (!entry)
            continue;
        if (entry->type() == fpp::MediaType::Video)
            out->append(video ? initVideoEncoder(entry) : entry);
        else if (entry->type() == fpp::MediaType::Audio)
            out->append(audio ? initAudioEncoder(entry) : entry);
    }
    // Emitted last, when the encoders are already in place. If opening one throws, no list goes
    // out.
    emit outputParamsReadySignal(out);
}

std::shared_ptr<fpp::Parameters>
EncoderStreamProducer::initVideoEncoder(const std::shared_ptr<fpp::Parameters>& entry)
{
    auto params = std::make_shared<fpp::VideoParameters>();
    params->completeFrom(entry);
    // Set before the context is built from these parameters, so that the encoder is opened with
    // the flag already there.
    params->setFormatFlags(GlobalHeaderFlag);
    // These settings favour speed and low delay over compression: "zerolatency" keeps x264 from
    // holding frames back for look-ahead.
    auto context = std::make_shared<fpp::EncoderContext>(params, fpp::Options{{"threads", "1"},
                                                                              {"thread_type", "slice"},
                                                                              {"preset", "ultrafast"},
                                                                              {"crf", "30"},
                                                                              {"tune", "zerolatency"},
                                                                              {"profile", "main"}});
    // The lock is taken only once the encoder is built, so a frame slot asking for the current
    // encoder never waits for one to open.
    std::lock_guard<std::mutex> lock(m_contextMutex);
    m_videoEncoderContext = context;
    return params;
}

std::shared_ptr<fpp::Parameters>
EncoderStreamProducer::initAudioEncoder(const std::shared_ptr<fpp::Parameters>& entry)
{
    auto params = std::make_shared<fpp::AudioParameters>();
    params->completeFrom(entry);
    params->setFormatFlags(GlobalHeaderFlag);
    auto context = std::make_shared<fpp::EncoderContext>(params, AudioEncoderOptions);
    std::lock_guard<std::mutex> lock(m_contextMutex);
    m_audioEncoderContext = context;
    return params;
}

// Returns a shared pointer and not a reference: the caller's encoder stays alive even if set-up
// replaces the member while a frame is being encoded.
std::shared_ptr<fpp::EncoderContext> EncoderStreamProducer::videoEncoder() const
{
    std::lock_guard<std::mutex> lock(m_contextMutex);
    return m_videoEncoderContext;
}

std::shared_ptr<fpp::EncoderContext> EncoderStreamProducer::audioEncoder() const
{
    std::lock_guard<std::mutex> lock(m_contextMutex);
    return m_audioEncoderContext;
}

void EncoderStreamProducer::onVideoFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame> frame)
{
    try
    {
        // Fetched once per frame, so that the size check, the conversion and the encoding all use
        // the same encoder.
        const auto encoder = videoEncoder();
        if (!encoder)
        {
            VexoCore::Log::error(logName(), "_video_encoder_context is null");
            return;
        }
        // Late video, over two seconds old, is dropped without a log line, unlike late audio
        // below.
        if (!frame || payloadAgeTicks(frame) > VideoAgeLimitTicks)
            return;
        const auto& params = static_cast<const fpp::VideoParameters&>(*encoder->parameters());
        // The converter is tied to one encoder's size and pixel format, so a replaced encoder
        // needs a new one. The raw pointer serves only for this comparison and is not
        // dereferenced.
        if (!m_videoFitter || m_videoFitterFor != encoder.get())
        {
            m_videoFitter =
                std::make_unique<fpp::FrameConverter>(params.width(), params.height(), params.pixelFormat());
            m_videoFitterFor = encoder.get();
            m_videoFitterUsed = false;
        }
        const bool converted = !m_videoFitter->matches(*frame);
        const fpp::Frame fitted = converted ? m_videoFitter->convert(*frame) : fpp::Frame(*frame);
        // Logs the first converted frame, not each one: with a 1920x1080 encoder, the first
        // 1280x720 frame sets m_videoFitterUsed below, and later ones are logged only when
        // takeShapeChange() reports true. That call stands first so that it runs for every frame.
        if (m_videoFitter->takeShapeChange() || (converted && !m_videoFitterUsed))
            VexoCore::Log::info(logName(), QString("Video changed mid-stream to %1x%2, pixel format %3")
                                               .arg(frame->raw()->width)
                                               .arg(frame->raw()->height)
                                               .arg(frame->raw()->format));
        m_videoFitterUsed = m_videoFitterUsed || converted;
        for (const auto& packet : encoder->encode(fitted))
        {
            auto out = std::make_shared<fpp::Packet>(packet);
            out->setStreamIndex(0);
            emit videoPacketReady(VexoCore::TimedSharedPointer<const fpp::Packet>(std::move(out)));
        }
    }
    VEXO_CATCH_ALL(logName())
}

void EncoderStreamProducer::onAudioFrameReadySlot(VexoCore::TimedSharedPointer<const fpp::Frame> frame)
{
    try
    {
        const auto encoder = audioEncoder();
        if (!encoder)
        {
            VexoCore::Log::error(logName(), "_audio_encoder_context is null");
            return;
        }
        if (!frame)
            return;
        if (payloadAgeTicks(frame) > AudioAgeLimitTicks)
        {
            logStalePayload(logName(), VEXO_LOCATION);
            return;
        }
        // The encoder counts time in its samples: its priming delay is then
        // 1024 samples, whatever the source's time base.
        const auto& params = static_cast<const fpp::AudioParameters&>(*encoder->parameters());
        // The incoming frame is shared and const, so the new time stamp goes on a copy.
        fpp::Frame input(*frame);
        // AV_NOPTS_VALUE is a marker and not a time, so it must not be scaled; such a frame goes
        // in as it is. Otherwise, at 48000 Hz, a pts of 90000 in base 1/90000 (one second) becomes
        // 48000 in base 1/48000.
        if (params.sampleRate() > 0 && input.pts() != AV_NOPTS_VALUE && input.timeBase().num != 0)
        {
            const AVRational samplesBase{1, params.sampleRate()};
            input.setPts(av_rescale_q(input.pts(), input.timeBase(), samplesBase));
            input.setTimeBase(samplesBase);
        }
        emitAudioPackets(encoder->encode(input));
    }
    VEXO_CATCH_ALL(logName())
}

void EncoderStreamProducer::onAudioEndedSlot()
{
    try
    {
        const auto encoder = audioEncoder();
        if (!encoder)
            return;
        // Flushing comes before the replacement, as a drained FFmpeg encoder normally accepts no
        // further frames.
        emitAudioPackets(encoder->flush());
        auto fresh = std::make_shared<fpp::EncoderContext>(encoder->parameters(), AudioEncoderOptions);
        std::lock_guard<std::mutex> lock(m_contextMutex);
        // Set-up may have installed another encoder during the flush. That one is kept, and the
        // fresh one is discarded.
        if (m_audioEncoderContext == encoder)
            m_audioEncoderContext = fresh;
    }
    VEXO_CATCH_ALL(logName())
}

// Shared by normal encoding and the final flush, so both give packets the same stream index. An
// empty list emits nothing.
void EncoderStreamProducer::emitAudioPackets(const std::list<fpp::Packet>& packets)
{
    for (const auto& packet : packets)
    {
        auto out = std::make_shared<fpp::Packet>(packet);
        out->setStreamIndex(1);
        emit audioPacketReady(VexoCore::TimedSharedPointer<const fpp::Packet>(std::move(out)));
    }
}
} // namespace VexoStreamer
