/*
 * Turns audio frames of one format into frames of another with a fixed number of samples.
 * resample() and flush() pass through convertIntoFifo(), which appends the converted samples to
 * m_fifo, and drain() then cuts whole frames from it with readFrame(). m_samplesOut counts the
 * samples handed out since init() and gives each frame its time. flush() belongs after the last
 * resample(), since it empties both the converter and the queue.
 */
#include "fpp/ResampleContext.h"

#include "fpp/AudioParameters.h"
#include "fpp/FFmpegException.h"
#include "fpp/Logger.h"
#include "fpp/Utils.h"

#include <new>

extern "C"
{
#include <libavutil/audio_fifo.h>
#include <libavutil/mathematics.h>
}

namespace fpp
{
namespace
{
// The layout to configure: the native mask, or the default layout of the
// channel count when the parameters have no mask.
AVChannelLayout layoutOf(const AudioParameters& params)
{
    AVChannelLayout layout{};
    // A mask of 0 skips the conversion. Two channels without a mask, for example, become stereo.
    // The caller must release the layout with av_channel_layout_uninit.
    if (params.channelLayout() == 0 || av_channel_layout_from_mask(&layout, params.channelLayout()) < 0)
        av_channel_layout_default(&layout, params.channels());
    return layout;
}
} // namespace

ResampleContext::ResampleContext(IOParams params)
    : m_input(std::move(params.first)), m_output(std::move(params.second))
{
    setName("Resampler");
    init();
}

// Builds converter and queue anew from the stored parameters and restarts the sample count, so
// samples still waiting from before are dropped.
void ResampleContext::init()
{
    const auto in = std::static_pointer_cast<AudioParameters>(m_input);
    const auto out = std::static_pointer_cast<AudioParameters>(m_output);
    AVChannelLayout inLayout = layoutOf(*in);
    AVChannelLayout outLayout = layoutOf(*out);
    SwrContext* context = nullptr;
    const int allocated = swr_alloc_set_opts2(
        &context, &outLayout, static_cast<AVSampleFormat>(out->sampleFormat()), out->sampleRate(), &inLayout,
        static_cast<AVSampleFormat>(in->sampleFormat()), in->sampleRate(), 0, nullptr);
    // The converter holds its own copies of the layouts, so both can go whether or not the
    // allocation succeeded.
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    // A failed allocation leaves the holder empty, and raw() on the next line then throws.
    reset(allocated < 0 ? nullptr : context);
    FPP_CHECK(swr_init(raw()), "swr_init", "fpp::ResampleContext::init");

    // The queue needs room for at least one sample, and writing enlarges it when required, so this
    // is only a starting size.
    AVAudioFifo* fifo = av_audio_fifo_alloc(static_cast<AVSampleFormat>(out->sampleFormat()), out->channels(),
                                            out->frameSize() > 0 ? out->frameSize() : 1);
    if (!fifo)
        throw std::bad_alloc();
    m_fifo.reset(fifo, av_audio_fifo_free);
    m_samplesOut = 0;
    m_lastInputPts = 0;

    log(name(), LogLevel::Info, "Inited from [ch_layout ",
        utils::channel_layout_to_string(in->channels(), in->channelLayout()), ", smp_rate ", in->sampleRate(),
        ", ", in->sampleFormat(), ", nb_smp ", in->frameSize(), "] to [ch_layout ",
        utils::channel_layout_to_string(out->channels(), out->channelLayout()), ", smp_rate ",
        out->sampleRate(), ", ", out->sampleFormat(), ", nb_smp ", out->frameSize(), "] ");
}

std::list<Frame> ResampleContext::resample(Frame frame)
{
    convertIntoFifo(frame.raw());
    // Set before drain(), because readFrame() looks at it to decide whether the frames get a time
    // at all.
    m_lastInputPts = frame.pts();
    return drain();
}

void ResampleContext::convertIntoFifo(const AVFrame* input)
{
    SwrContext* context = raw();
    const auto out = std::static_pointer_cast<AudioParameters>(m_output);
    // Convert everything the resampler can give for this input (or, without
    // one, everything it still holds) into a scratch frame; whole output
    // frames are cut from the queue.
    Frame converted(MediaType::Audio);
    AVChannelLayout outLayout = layoutOf(*out);
    av_channel_layout_copy(&converted.raw()->ch_layout, &outLayout);
    av_channel_layout_uninit(&outLayout);
    converted.raw()->format = out->sampleFormat();
    converted.raw()->sample_rate = out->sampleRate();
    // An upper bound that includes samples held from earlier calls; swr_convert_frame later
    // replaces it with the number really converted.
    converted.raw()->nb_samples = swr_get_out_samples(context, input ? input->nb_samples : 0);
    if (converted.raw()->nb_samples > 0)
    {
        const int allocated = av_frame_get_buffer(converted.raw(), 32);
        if (allocated < 0)
            throw FFmpegException("av_frame_get_buffer failed", allocated);
    }
    // With no output expected the converter gets a null frame and just keeps the input for the
    // next call.
    const int result =
        swr_convert_frame(context, converted.raw()->nb_samples > 0 ? converted.raw() : nullptr, input);
    if (result != 0)
        throw FFmpegException("swr_convert_frame failed: " + utils::resample_error_text(result), result);
    if (converted.raw()->nb_samples > 0 &&
        av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(converted.raw()->extended_data),
                            converted.raw()->nb_samples) < converted.raw()->nb_samples)
        throw std::bad_alloc();
}

std::list<Frame> ResampleContext::flush()
{
    // Asked first, so that an empty converter is not run without input.
    if (swr_get_delay(raw(), std::static_pointer_cast<AudioParameters>(m_output)->sampleRate()) > 0)
        convertIntoFifo(nullptr);
    std::list<Frame> frames = drain();
    // With a frame size of 1024 and 2500 samples queued, drain() takes two frames and 452 samples
    // are left for the short one.
    const int left = av_audio_fifo_size(m_fifo.get());
    if (left > 0)
        frames.push_back(readFrame(left));
    return frames;
}

std::list<Frame> ResampleContext::drain()
{
    const int frameSize = std::static_pointer_cast<AudioParameters>(m_output)->frameSize();
    std::list<Frame> frames;
    // A frame size of 0 yields no frames here; the samples then stay queued until flush() returns
    // them as one frame.
    while (frameSize > 0 && av_audio_fifo_size(m_fifo.get()) >= frameSize)
        frames.push_back(readFrame(frameSize));
    return frames;
}

Frame ResampleContext::readFrame(int samples)
{
    const auto out = std::static_pointer_cast<AudioParameters>(m_output);
    Frame frame(out->type());
    frame.raw()->nb_samples = samples;
    AVChannelLayout layout = layoutOf(*out);
    av_channel_layout_copy(&frame.raw()->ch_layout, &layout);
    av_channel_layout_uninit(&layout);
    frame.raw()->format = out->sampleFormat();
    frame.raw()->sample_rate = out->sampleRate();
    const int allocated = av_frame_get_buffer(frame.raw(), 32);
    if (allocated < 0)
        throw FFmpegException("av_frame_get_buffer failed", allocated);
    frame.raw()->nb_samples =
        av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame.raw()->extended_data), samples);
    // The time comes from the total of samples, not from adding rounded steps, so rounding errors
    // do not pile up. At 48000 Hz and a time base of 1/1000, frames of 1024 samples start at 0, 21
    // and 43. The input's pts matters only when it is missing: then the output has none either.
    frame.setPts(m_lastInputPts == AV_NOPTS_VALUE
                     ? AV_NOPTS_VALUE
                     : av_rescale_q(m_samplesOut, {1, out->sampleRate()}, m_input->timeBase()));
    // Advanced after the pts is set, so that a frame carries the time of its first sample.
    m_samplesOut += frame.raw()->nb_samples;
    frame.setTimeBase(m_input->timeBase());
    return frame;
}

std::int64_t ResampleContext::bufferedSamples()
{
    const auto out = std::static_pointer_cast<AudioParameters>(m_output);
    // swr_get_delay is asked in units of the output rate, so both parts count the same kind of
    // sample and can be added.
    return swr_get_delay(raw(), out->sampleRate()) + av_audio_fifo_size(m_fifo.get());
}
} // namespace fpp
