/*
 * Turns compressed packets into timed video and audio frames. onReaderStartedSlot builds the
 * decoders, plus a scaler or resampler where input and output differ, and then works off the sound
 * that waited for it. After that each packet slot decodes its packet and hands the frames to
 * passVideoFrame or passAudioFrame, which convert, time or drop them before emitting. Resampled
 * sound is timed by a running sample count that passes from frame to frame, so audio packets have
 * to come in order. The end of input drains the audio decoder first and the resampler second, then
 * announces the end.
 */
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
// Used for every decoder built here, including the one rebuilt after an input ends. Frame
// threading, which returns frames several packets late, stays off.
const fpp::Options DecoderOptions{{"threads", "1"}, {"thread_type", "slice"}};

// Null entries are skipped, and a list without the type gives null, which both callers turn into
// an exception. The result still shares the list's object, so the callers fill parameters of their
// own from it.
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
    // An output frame size of 0 sets no fixed size, so nothing needs cutting. With 1152 samples in
    // and 1024 out this is true.
    return out.frameSize() > 0 && in.frameSize() != out.frameSize();
}
} // namespace

DecoderStreamProducer::DecoderStreamProducer(const QString& ctxProducerKey)
    : ProducerBase(ctxProducerKey, "decoder")
{
}

DecoderStreamProducer::~DecoderStreamProducer()
{
    // The thread has to stop here, while the decoders and queues its slots use still exist;
    // members are destroyed only after this body.
    quitAndWait();
}

void DecoderStreamProducer::run()
{
    // An exception that left a thread's function would end the whole program, so it is caught
    // here.
    try
    {
        ProducerBase::run();
        // Sent before the event loop starts: slots queued to this thread run only once exec() is
        // entered.
        emit initFinished();
        exec();
    }
    VEXO_CATCH_ALL(logName())
}

ParamsList DecoderStreamProducer::readerInputParams(const QString&) const
{
    // Stays empty both when no lookup was set and when the lookup finds nothing for the key;
    // either way the set-up ends with the exception below.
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
        // The scaler and the filter are set and cleared together, so later code tests only the
        // scaler. Clearing matters because a repeated set-up may find formats that now agree.
        if (fpp::utils::rescaling_required(io))
        {
            // The length of one 25 fps picture, 40 ms, in ticks of the input's time base: 3600 for
            // 1/90000. After the fps filter PTS counts pictures, so setpts turns picture 2 into
            // 7200.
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
    // Looked at before the output parameters are, so a silent camera returns early and never fails
    // for want of an output audio entry.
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
        // A copy, for the same reason as with video: the decoder is opened on it.
        auto in = std::make_shared<fpp::AudioParameters>();
        *in = static_cast<const fpp::AudioParameters&>(*shared);
        const fpp::IOParams io{in, out};
        const auto& inAudio = static_cast<const fpp::AudioParameters&>(*in);
        if (fpp::utils::resampling_required(io) || frameSizeDiffers(inAudio, *out))
            m_audioResampler = std::make_shared<fpp::ResampleContext>(io);
        else
            m_audioResampler.reset();
        m_audioDecoder = std::make_shared<fpp::DecoderContext>(in, DecoderOptions);
        // Kept together with the output parameters so that passAudioFrame and onInputEndedSlot can
        // build a new resampler or decoder without another set-up.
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
        // Video comes first, and an exception from it skips the audio set-up too.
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
    // Runs even after a failed set-up, so the waiting packets are either decoded or let go, and
    // has its own handler for errors in decoding them.
    try
    {
        decodeEarlyAudio();
    }
    VEXO_CATCH_ALL(logName())
}

void DecoderStreamProducer::decodeEarlyAudio()
{
    std::deque<VexoCore::TimedSharedPointer<const fpp::Packet>> early;
    // The queue is emptied before anything else, so its packets are never decoded twice, even if
    // one of them throws or there is no audio decoder.
    early.swap(m_earlyAudio);
    if (!m_audioReady)
        return;
    for (const auto& packet : early)
        for (const auto& frame : m_audioDecoder->decode(*packet))
            passAudioFrame(frame);
}

void DecoderStreamProducer::onVideoPacketReadySlot(VexoCore::TimedSharedPointer<const fpp::Packet> packet)
{
    try
    {
        if (!m_videoReady || !packet)
            return;
        // One packet may give no frame or several, as decoders hold frames back for reordering.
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
    // The size is that of the tightly packed picture (alignment 1), without row padding. A
    // negative error code counts as 0, so the sum of held bytes cannot be lowered by it.
    const std::int64_t bytes = std::max(
        0, av_image_get_buffer_size(static_cast<AVPixelFormat>(raw->format), raw->width, raw->height, 1));
    const std::int64_t held = m_framesHeld->load();
    // With nothing held the frame passes whatever its size, so a single picture above the limit
    // cannot stop the video. A 1920x1080 YUV 4:2:0 picture takes 3110400 bytes: under the default
    // 50331648 sixteen fit, and the seventeenth would make 52876800 and is dropped. The decoder
    // has already seen the packet, so later pictures still decode correctly.
    if (held > 0 && held + bytes > m_framesHeldLimit)
    {
        // Only the first drop of a run is logged; the count is reported and reset when a frame
        // passes again.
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
    // The deleter holds the counter itself and not this object, so a receiver may release its
    // frame after the stage is gone. The bytes are given back when the last holder lets go, in
    // whichever thread that happens.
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
        if (!packet)
            return;
        if (!m_audioReady)
        {
            // The pipeline's start has not set this stage up yet, while the
            // pictures of the same moments pass on to the recordings: the
            // sound waits for the set-up instead of being lost.
            m_earlyAudio.push_back(packet);
            // Checked after the push, so at most EarlyAudioLimit packets remain and the newest is
            // always among them.
            if (m_earlyAudio.size() > EarlyAudioLimit)
                m_earlyAudio.pop_front();
            return;
        }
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
        // The end-of-file packet makes the decoder give up the frames it still holds. They go
        // through the resampler, so this has to come before the flush.
        for (const auto& frame : m_audioDecoder->decode(fpp::Packet(fpp::MediaType::EndOfFile)))
            passAudioFrame(frame);
        // Tested only after the drain, because a short last frame can itself make passAudioFrame
        // create the resampler.
        if (m_audioResampler)
        {
            std::list<fpp::Frame> rest = m_audioResampler->flush();
            for (auto& out : rest)
            {
                // The last samples follow the ones before.
                if (m_nextAudioPts != AV_NOPTS_VALUE && out.raw()->sample_rate == m_audioRate)
                {
                    out.setPts(m_nextAudioPts);
                    out.setTimeBase(AVRational{1, m_audioRate});
                    m_nextAudioPts += out.raw()->nb_samples;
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
    // A source can announce one frame size and deliver another, so the real sample count is
    // checked as well. Once made, the resampler also takes the following frames, even those of the
    // right size.
    if (!m_audioResampler && m_audioOutput &&
        static_cast<const fpp::AudioParameters&>(*m_audioOutput).frameSize() > 0 &&
        frame.raw()->nb_samples != static_cast<const fpp::AudioParameters&>(*m_audioOutput).frameSize())
    {
        // Frames of another size than the encoder's: cut them from now on.
        m_audioResampler = std::make_shared<fpp::ResampleContext>(fpp::IOParams{m_audioInput, m_audioOutput});
    }
    if (!m_audioResampler)
    {
        // Frames that need no resampling keep their own time stamps and leave the running count
        // untouched.
        emit audioFrameReady(
            VexoCore::TimedSharedPointer<const fpp::Frame>(std::make_shared<const fpp::Frame>(frame)));
        return;
    }
    std::list<fpp::Frame> outputs = m_audioResampler->resample(fpp::Frame(frame));
    // Has to follow resample(), since it reads how many samples the resampler holds after this
    // input.
    stampResampled(frame, outputs);
    for (auto& out : outputs)
        emit audioFrameReady(
            VexoCore::TimedSharedPointer<const fpp::Frame>(std::make_shared<const fpp::Frame>(out)));
}

void DecoderStreamProducer::stampResampled(const fpp::Frame& input, std::list<fpp::Frame>& outputs)
{
    // The resampler delivers its frames from samples of this and earlier
    // input frames: by the input's clock the first of them starts where this
    // input ends, less every sample still to come out (these frames and what
    // the resampler holds). That clock only anchors the count: it is coarse
    // (a time base of 1/8000 cannot say where a 1024-sample frame of 44.1 kHz
    // ends) and jitters, where the samples themselves follow each other.
    if (outputs.empty())
        return;
    const int rate = outputs.front().raw()->sample_rate;
    const AVRational inBase = input.timeBase();
    const int inRate = input.raw()->sample_rate;
    // Guards the divisions below as well: both rates and the time base must be positive.
    if (input.pts() == AV_NOPTS_VALUE || inBase.num <= 0 || inBase.den <= 0 || inRate <= 0 || rate <= 0)
    {
        // No clock to read: the count goes on, once it has begun.
        if (m_nextAudioPts == AV_NOPTS_VALUE || rate != m_audioRate)
            return;
        for (auto& out : outputs)
        {
            out.setPts(m_nextAudioPts);
            out.setTimeBase(AVRational{1, rate});
            m_nextAudioPts += out.raw()->nb_samples;
        }
        return;
    }
    // Everything not yet timed: the frames just delivered plus what stays in the resampler.
    std::int64_t pending = m_audioResampler->bufferedSamples();
    for (const auto& out : outputs)
        pending += out.raw()->nb_samples;
    // The input's end in output samples, less the pending ones. For 160 samples at 8000 Hz with
    // pts 8000 in 1/8000, going to 48000 Hz: 48000 + 960 = 48960. With one frame of 1024 out and
    // 256 held back, the first frame starts at 48960 - 1280 = 47680.
    std::int64_t at = av_rescale_q(input.pts(), inBase, AVRational{1, rate}) +
                      av_rescale(input.raw()->nb_samples, rate, inRate) - pending;
    for (auto out = outputs.begin(); out != outputs.end();)
    {
        // Read before the frame may be erased. The position moves on past dropped frames too,
        // since their samples still took up input time.
        const int samples = out->raw()->nb_samples;
        if (stampResampledFrame(*out, at, rate))
            ++out;
        else
            out = outputs.erase(out);
        at += samples;
    }
}

bool DecoderStreamProducer::stampResampledFrame(fpp::Frame& out, std::int64_t inputAt, int rate)
{
    // In samples of the output rate: 4800 at 48000 Hz. Differences up to this, either way, count
    // as jitter and the count simply goes on.
    const std::int64_t limit = rate * AudioJumpLimitMs / 1000;
    const std::int64_t samples = out.raw()->nb_samples;
    // The rate is compared because the count is in samples of the old rate and means nothing in
    // another. A gap example at 48000 Hz: next 48960, input at 60000, so 11040 > 4800 and the
    // count restarts at 60000.
    if (m_nextAudioPts == AV_NOPTS_VALUE || rate != m_audioRate || inputAt - m_nextAudioPts > limit)
    {
        // The first frame, another rate, or a gap in the input (the camera
        // came back, sound was lost on the way): counted from here on.
        m_nextAudioPts = inputAt;
        m_audioRate = rate;
    }
    else if (inputAt - m_nextAudioPts < -limit)
    {
        // The input's clock went back: these samples' time has gone out
        // already. They are dropped until the input reaches it again, so the
        // sound keeps to the pictures' time and never overlaps itself.
        if (m_audioDropped++ == 0)
        {
            ++m_audioStepsBack;
            const auto now = std::chrono::steady_clock::now();
            // The first step is logged regardless, because the log time then still has its default
            // value and says nothing about a real line.
            if (m_audioStepsBack == 1 || now - m_audioStepLoggedAt >= std::chrono::minutes(1))
            {
                VexoCore::Log::info(
                    logName(), QString("The camera's sound went back %1 ms on its clock: what it sends "
                                       "for the time already recorded is dropped (steps back so far: %2)")
                                   .arg((m_nextAudioPts - inputAt) * 1000 / rate)
                                   .arg(m_audioStepsBack));
                m_audioStepLoggedAt = now;
            }
        }
        return false;
    }
    // A frame that passes ends the run of drops, so the next one dropped counts as a new step
    // back.
    m_audioDropped = 0;
    out.setPts(m_nextAudioPts);
    out.setTimeBase(AVRational{1, rate});
    m_nextAudioPts += samples;
    return true;
}
} // namespace VexoStreamer
