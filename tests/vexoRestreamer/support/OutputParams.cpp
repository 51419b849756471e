#include "OutputParams.h"

#include "fpp/AudioParameters.h"
#include "fpp/VideoParameters.h"

#include <algorithm>

namespace PipelineTest
{
VexoStreamer::SpParamsList OutputParams::make(const VexoStreamer::SpParamsList& input, bool reencodeVideo,
                                              bool reencodeAudio, int audioFrameSize)
{
    VexoStreamer::SpParamsList out(new VexoStreamer::ParamsList());
    for (const auto& entry : *input.data())
    {
        if (entry->type() == fpp::MediaType::Video)
        {
            auto video = std::make_shared<fpp::VideoParameters>();
            if (reencodeVideo)
            {
                const auto& in = static_cast<const fpp::VideoParameters&>(*entry);
                video->setEncoder(AV_CODEC_ID_H264);
                video->setPixelFormat(AV_PIX_FMT_YUV420P);
                video->setGopSize(12);
                video->setWidth(std::min(in.width(), 1280));
                video->setHeight(std::min(in.height(), 720));
            }
            video->completeFrom(entry);
            out->append(video);
        }
        else if (entry->type() == fpp::MediaType::Audio)
        {
            auto audio = std::make_shared<fpp::AudioParameters>();
            if (reencodeAudio)
            {
                audio->setEncoder(AV_CODEC_ID_AAC);
                audio->setSampleFormat(AV_SAMPLE_FMT_FLTP);
                audio->setSampleRate(44100);
                audio->setBitrate(131072);
                audio->setChannelLayout(AV_CH_LAYOUT_STEREO);
                audio->setChannels(2);
                audio->setFrameSize(audioFrameSize);
            }
            audio->completeFrom(entry);
            out->append(audio);
        }
    }
    return out;
}

VexoStreamer::SpParamsList OutputParams::h264(int width, int height, int fps, AVRational timeBase)
{
    auto video = std::make_shared<fpp::VideoParameters>();
    video->setEncoder(AV_CODEC_ID_H264);
    video->setPixelFormat(AV_PIX_FMT_YUV420P);
    video->setWidth(width);
    video->setHeight(height);
    video->setGopSize(12);
    video->setFrameRate({fps, 1});
    video->setTimeBase(timeBase);
    return VexoStreamer::SpParamsList(new VexoStreamer::ParamsList{video});
}

std::shared_ptr<fpp::Parameters> OutputParams::first(const VexoStreamer::SpParamsList& list, int mediaType)
{
    for (const auto& entry : *list.data())
        if (static_cast<int>(entry->type()) == mediaType)
            return entry;
    return {};
}
} // namespace PipelineTest
