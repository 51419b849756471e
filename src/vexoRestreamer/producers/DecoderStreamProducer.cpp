#include "vexoRestreamer/producers/DecoderStreamProducer.h"

#include "fpp/AudioParameters.h"
#include "fpp/DecoderContext.h"
#include "fpp/Frame.h"
#include "fpp/FrameConverter.h"
#include "fpp/Packet.h"
#include "fpp/ResampleContext.h"
#include "fpp/Utils.h"
#include "fpp/VideoFilterContext.h"
#include "fpp/VideoParameters.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <algorithm>

extern "C"
{
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

namespace VexoStreamer
{
namespace
{
const fpp::Options DecoderOptions{{"threads", "1"}, {"thread_type", "slice"}};

std::shared_ptr<fpp::Parameters> firstOf(const ParamsList& list, fpp::MediaType type)
{
    for (const auto& entry : list)
        if (entry && entry->type() == type)
            return entry;
    return {};
}

// Audio frames must reach the encoder in its own frame size: a source whose
// frames differ (MP3's 1152 samples, PCM's arbitrary blocks) is cut by the
// resampler even when rate, format and layout agree.
bool frameSizeDiffers(const fpp::AudioParameters& in, const fpp::AudioParameters& out)
{
    return out.frameSize() > 0 && in.frameSize() != out.frameSize();
}
} // namespace

DecoderStreamProducer::DecoderStreamProducer(const QString& ctxProducerKey)
    : ProducerBase(ctxProducerKey, "decoder")
{
}

DecoderStreamProducer::~DecoderStreamProducer()
{
    quitAndWait();
}

void DecoderStreamProducer::run()
{
    try
    {
        ProducerBase::run();
        emit initFinished();
        exec();
    }
    VEXO_CATCH_ALL(logName())
}

ParamsList DecoderStreamProducer::readerInputParams(const QString&) const
{
    std::optional<SpParamsList> params;
    if (m_inputParamsLookup)
        params = m_inputParamsLookup(m_ctxProducerKey);
    if (!params)
        VEXO_THROW(QString("Failed to get producer by key. key='%1'").arg(m_ctxProducerKey));
    return *params->data();
}

void DecoderStreamProducer::initVideoDecoder(
    VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params)
{
    const ParamsList input = readerInputParams("video");
    const auto outEntry = firstOf(*output_params.data(), fpp::MediaType::Video);
    if (!outEntry)
        VEXO_THROW(QString("Failed to get output video params. key='%1'").arg(m_ctxProducerKey));
    auto out = std::make_shared<fpp::VideoParameters>();
    out->completeFrom(outEntry);

    for (const auto& shared : input)
    {
        if (!shared || shared->type() != fpp::MediaType::Video)
            continue;
        // The reader's own entry stays untouched: opening the decoder writes
        // the codec's settings back into the parameters it is given.
        auto in = std::make_shared<fpp::VideoParameters>();
        *in = static_cast<const fpp::VideoParameters&>(*shared);
        const fpp::IOParams io{in, out};
        if (fpp::utils::rescaling_required(io))
        {
            const std::int64_t n = av_rescale_q(40, AVRational{1, 1000}, in->timeBase());
            auto rescaler =
                std::make_shared<fpp::FrameConverter>(out->width(), out->height(), out->pixelFormat());
            auto filter = std::make_shared<fpp::VideoFilterContext>(
                in, "fps=fps=25,setpts=" + std::to_string(n) + "*PTS");
            m_videoRescaler = rescaler;
            m_videoFilter = filter;
        }
        else
        {
            m_videoRescaler.reset();
            m_videoFilter.reset();
        }
        m_videoDecoder = std::make_shared<fpp::DecoderContext>(in, DecoderOptions);
        m_videoReady = true;
    }
    if (!m_videoReady)
        VEXO_THROW(QString("Failed to init DecoderStreamProducer. key='%1'").arg(m_ctxProducerKey));
}

void DecoderStreamProducer::initAudioDecoder(
    VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params)
{
    const ParamsList input = readerInputParams("audio");
    const bool inputHasAudio = std::any_of(input.begin(), input.end(),
                                           [](const std::shared_ptr<fpp::Parameters>& shared)
                                           { return shared && shared->type() == fpp::MediaType::Audio; });
    if (!inputHasAudio)
    {
        // A camera without sound is no fault: its pipeline runs on video alone.
        VexoCore::Log::info(
            logName(), QString("The camera has no audio stream, ctxProducerKey: '%1'").arg(m_ctxProducerKey));
        return;
    }
    const auto outEntry = firstOf(*output_params.data(), fpp::MediaType::Audio);
    if (!outEntry)
        VEXO_THROW(QString("Failed to get output audio params. key='%1'").arg(m_ctxProducerKey));
    auto out = std::make_shared<fpp::AudioParameters>();
    *out = *std::static_pointer_cast<fpp::AudioParameters>(outEntry);

    for (const auto& shared : input)
    {
        if (!shared || shared->type() != fpp::MediaType::Audio)
            continue;
        auto in = std::make_shared<fpp::AudioParameters>();
        *in = static_cast<const fpp::AudioParameters&>(*shared);
        const fpp::IOParams io{in, out};
        const auto& inAudio = static_cast<const fpp::AudioParameters&>(*in);
        if (fpp::utils::resampling_required(io) || frameSizeDiffers(inAudio, *out))
            m_audioResampler = std::make_shared<fpp::ResampleContext>(io);
        else
            m_audioResampler.reset();
        m_audioDecoder = std::make_shared<fpp::DecoderContext>(in, DecoderOptions);
        m_audioInput = in;
        m_audioOutput = out;
        m_audioReady = true;
    }
    if (!m_audioReady)
        VEXO_THROW(QString("Failed to init DecoderStreamProducer. key='%1'").arg(m_ctxProducerKey));
}

void DecoderStreamProducer::onReaderStartedSlot(
    VexoCore::SharedPointerEx<QVector<std::shared_ptr<fpp::Parameters>>> output_params)
{
    const QString extra = "_ctxProducerKey: " + m_ctxProducerKey;
    try
    {
        initVideoDecoder(output_params);
        initAudioDecoder(output_params);
    }
    catch (const std::exception& e)
    {
        VexoCore::Log::exception(logName(), VEXO_LOCATION, e, extra);
    }
    catch (...)
    {
        VexoCore::Log::undefinedException(VEXO_LOCATION, extra);
    }
}

void DecoderStreamProducer::onVideoPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet> packet)
{
    try
    {
        if (!m_videoReady || !packet)
            return;
        for (const auto& frame : m_videoDecoder->decode(*packet))
        {
            if (m_videoRescaler)
            {
                for (const auto& filtered : m_videoFilter->filter(fpp::Frame(frame)))
                {
                    const fpp::Frame scaled = m_videoRescaler->convert(filtered);
                    if (m_videoRescaler->takeShapeChange())
                        VexoCore::Log::info(logName(),
                                            QString("Video changed mid-stream to %1x%2, pixel format %3")
                                                .arg(filtered.raw()->width)
                                                .arg(filtered.raw()->height)
                                                .arg(filtered.raw()->format));
                    passVideoFrame(scaled);
                }
            }
            else
                passVideoFrame(frame);
        }
    }
    VEXO_CATCH_ALL(logName())
}

void DecoderStreamProducer::passVideoFrame(const fpp::Frame& frame)
{
    const AVFrame* raw = frame.raw();
    const std::int64_t bytes = std::max(
        0, av_image_get_buffer_size(static_cast<AVPixelFormat>(raw->format), raw->width, raw->height, 1));
    const std::int64_t held = m_framesHeld->load();
    if (held > 0 && held + bytes > m_framesHeldLimit)
    {
        if (m_framesDropped++ == 0)
            VexoCore::Log::warn(logName(), QString("Decoded video frames are dropped: the later stages hold "
                                                   "%1 MiB of them (limit %2 MiB)")
                                               .arg(held >> 20)
                                               .arg(m_framesHeldLimit >> 20));
        return;
    }
    if (m_framesDropped > 0)
    {
        VexoCore::Log::info(logName(),
                            QString("Decoded video frames flow again after %1 dropped").arg(m_framesDropped));
        m_framesDropped = 0;
    }
    *m_framesHeld += bytes;
    const std::shared_ptr<std::atomic<std::int64_t>> counter = m_framesHeld;
    const std::shared_ptr<const fpp::Frame> handed(new fpp::Frame(frame),
                                                   [counter, bytes](const fpp::Frame* gone)
                                                   {
                                                       delete gone;
                                                       *counter -= bytes;
                                                   });
    emit videoFrameReady(VexoCore::TimedSharedPointer<const fpp::Frame>(handed));
}

void DecoderStreamProducer::onAudioPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet> packet)
{
    try
    {
        if (!m_audioReady || !packet)
            return;
        for (const auto& frame : m_audioDecoder->decode(*packet))
            passAudioFrame(frame);
    }
    VEXO_CATCH_ALL(logName())
}

void DecoderStreamProducer::onInputEndedSlot()
{
    try
    {
        if (!m_audioReady)
            return;
        for (const auto& frame : m_audioDecoder->decode(fpp::Packet(fpp::MediaType::EndOfFile)))
            passAudioFrame(frame);
        if (m_audioResampler)
        {
            std::list<fpp::Frame> rest = m_audioResampler->flush();
            for (auto& out : rest)
            {
                if (m_nextAudioPts != AV_NOPTS_VALUE && m_audioTimeBase.num != 0)
                {
                    out.setPts(m_nextAudioPts);
                    out.setTimeBase(m_audioTimeBase);
                    m_nextAudioPts += av_rescale_q(out.raw()->nb_samples,
                                                   AVRational{1, out.raw()->sample_rate}, m_audioTimeBase);
                }
                emit audioFrameReady(
                    VexoCore::TimedSharedPointer<const fpp::Frame>(std::make_shared<const fpp::Frame>(out)));
            }
            // Both are spent: fresh ones take the input if it comes back
            // before the next set-up.
            m_audioResampler =
                std::make_shared<fpp::ResampleContext>(fpp::IOParams{m_audioInput, m_audioOutput});
        }
        m_audioDecoder = std::make_shared<fpp::DecoderContext>(m_audioInput, DecoderOptions);
        emit audioEnded();
    }
    VEXO_CATCH_ALL(logName())
}

void DecoderStreamProducer::passAudioFrame(const fpp::Frame& frame)
{
    if (!m_audioResampler && m_audioOutput &&
        static_cast<const fpp::AudioParameters&>(*m_audioOutput).frameSize() > 0 &&
        frame.raw()->nb_samples != static_cast<const fpp::AudioParameters&>(*m_audioOutput).frameSize())
    {
        // Frames of another size than the encoder's: cut them from now on.
        m_audioResampler = std::make_shared<fpp::ResampleContext>(fpp::IOParams{m_audioInput, m_audioOutput});
    }
    if (!m_audioResampler)
    {
        emit audioFrameReady(
            VexoCore::TimedSharedPointer<const fpp::Frame>(std::make_shared<const fpp::Frame>(frame)));
        return;
    }
    std::list<fpp::Frame> outputs = m_audioResampler->resample(fpp::Frame(frame));
    stampResampled(frame, outputs);
    for (auto& out : outputs)
        emit audioFrameReady(
            VexoCore::TimedSharedPointer<const fpp::Frame>(std::make_shared<const fpp::Frame>(out)));
}

void DecoderStreamProducer::stampResampled(const fpp::Frame& input, std::list<fpp::Frame>& outputs)
{
    // The resampler delivers its frames from samples of this and earlier
    // input frames: time them back from the end of this input, so they
    // follow the source's clock, and keep them from overlapping.
    const AVRational timeBase = input.timeBase();
    if (input.pts() == AV_NOPTS_VALUE || timeBase.num == 0 || outputs.empty())
        return;
    m_audioTimeBase = timeBase;
    const int outRate = outputs.front().raw()->sample_rate;
    const std::int64_t inputEnd =
        input.pts() +
        av_rescale_q(input.raw()->nb_samples, AVRational{1, input.raw()->sample_rate}, timeBase);
    std::int64_t samples = m_audioResampler->bufferedSamples();
    for (const auto& out : outputs)
        samples += out.raw()->nb_samples;
    std::int64_t pts = inputEnd - av_rescale_q(samples, AVRational{1, outRate}, timeBase);
    const std::int64_t oneFrame =
        av_rescale_q(outputs.front().raw()->nb_samples, AVRational{1, outRate}, timeBase);
    if (m_nextAudioPts != AV_NOPTS_VALUE && pts < m_nextAudioPts && m_nextAudioPts - pts <= oneFrame)
        pts = m_nextAudioPts;
    std::int64_t samplesOut = 0;
    for (auto& out : outputs)
    {
        out.setPts(pts + av_rescale_q(samplesOut, AVRational{1, outRate}, timeBase));
        out.setTimeBase(timeBase);
        samplesOut += out.raw()->nb_samples;
    }
    m_nextAudioPts = pts + av_rescale_q(samplesOut, AVRational{1, outRate}, timeBase);
}
} // namespace VexoStreamer
