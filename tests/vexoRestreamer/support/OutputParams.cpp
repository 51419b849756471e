/*
 * Builds parameter lists for tests, either by passing input entries through ContextProducer's
 * output rules or by filling H.264 and AAC entries by hand. h264() is h264Video() wrapped by
 * list(), and first() picks an entry back out by type. The lists hold shared pointers, so changing
 * an entry afterwards also changes what the list shows.
 */
#include "OutputParams.h"

#include "fpp/AudioParameters.h"
#include "fpp/VideoParameters.h"
#include "vexoRestreamer/ContextProducer.h"

namespace PipelineTest
{
VexoStreamer::SpParamsList OutputParams::make(const VexoStreamer::SpParamsList& input, bool reencodeVideo,
                                              bool reencodeAudio, int audioFrameSize)
{
    VexoStreamer::SpParamsList out(new VexoStreamer::ParamsList());
    // Entries that are neither video nor audio are dropped; the others keep their order.
    for (const auto& entry : *input.data())
    {
        if (entry->type() == fpp::MediaType::Video)
        {
            out->append(VexoStreamer::ContextProducer::outputVideoParams(entry, reencodeVideo));
        }
        else if (entry->type() == fpp::MediaType::Audio)
        {
            auto audio = VexoStreamer::ContextProducer::outputAudioParams(entry, reencodeAudio);
            // Only re-encoded audio takes audioFrameSize; a passed-through stream keeps what
            // outputAudioParams() gave it.
            if (reencodeAudio)
                audio->setFrameSize(audioFrameSize);
            out->append(audio);
        }
    }
    return out;
}

std::shared_ptr<fpp::VideoParameters> OutputParams::h264Video(int width, int height, int fps,
                                                              AVRational timeBase)
{
    auto video = std::make_shared<fpp::VideoParameters>();
    video->setEncoder(AV_CODEC_ID_H264);
    video->setPixelFormat(AV_PIX_FMT_YUV420P);
    video->setWidth(width);
    video->setHeight(height);
    video->setGopSize(12);
    video->setFrameRate({fps, 1});
    video->setTimeBase(timeBase);
    return video;
}

VexoStreamer::SpParamsList OutputParams::h264(int width, int height, int fps, AVRational timeBase)
{
    return list({h264Video(width, height, fps, timeBase)});
}

std::shared_ptr<fpp::AudioParameters> OutputParams::aac()
{
    auto audio = std::make_shared<fpp::AudioParameters>();
    audio->setEncoder(AV_CODEC_ID_AAC);
    audio->setSampleFormat(AV_SAMPLE_FMT_FLTP);
    audio->setSampleRate(44100);
    audio->setBitrate(131072);
    audio->setChannelLayout(AV_CH_LAYOUT_STEREO);
    audio->setChannels(2);
    // One tick is one sample, so a frame of 1024 samples lasts 1024 ticks, about 23 ms.
    audio->setTimeBase({1, 44100});
    return audio;
}

VexoStreamer::SpParamsList OutputParams::list(std::initializer_list<std::shared_ptr<fpp::Parameters>> entries)
{
    VexoStreamer::SpParamsList list(new VexoStreamer::ParamsList());
    for (const auto& entry : entries)
        list->append(entry);
    return list;
}

// mediaType is the integer value of an fpp::MediaType. With two streams of that type the earlier
// one wins, and without a match the result is null.
std::shared_ptr<fpp::Parameters> OutputParams::first(const VexoStreamer::SpParamsList& list, int mediaType)
{
    for (const auto& entry : *list.data())
        if (static_cast<int>(entry->type()) == mediaType)
            return entry;
    return {};
}
} // namespace PipelineTest
