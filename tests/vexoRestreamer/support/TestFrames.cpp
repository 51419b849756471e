/*
 * Makes raw frames for tests: flat or noisy YUV420P pictures, pictures with a number drawn as
 * bars, and silent stereo audio. numberedPicture() draws over a grey result of picture(). Every
 * call allocates a new frame, and a failed allocation throws.
 */
#include "TestFrames.h"

#include <cstring>
#include <random>
#include <stdexcept>

extern "C"
{
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

namespace PipelineTest
{
std::shared_ptr<fpp::Frame> TestFrames::picture(int width, int height, int luma, std::int64_t pts,
                                                AVRational timeBase)
{
    auto frame = std::make_shared<fpp::Frame>(fpp::MediaType::Video);
    AVFrame* raw = frame->raw();
    raw->width = width;
    raw->height = height;
    raw->format = AV_PIX_FMT_YUV420P;
    // Size and format must be set by now, as they determine the planes. Rows may be padded, so
    // later code steps by linesize, not width.
    if (av_frame_get_buffer(raw, 32) < 0)
        throw std::runtime_error("av_frame_get_buffer failed");
    // The fixed seed repeats the same noise from run to run, while the state carries on between
    // calls, so successive pictures in a thread differ.
    static thread_local std::mt19937 random(12345);
    for (int plane = 0; plane < 3; ++plane)
    {
        // Chroma has half the size both ways: 320x240 luma goes with 160x120 planes.
        const int rows = plane == 0 ? height : height / 2;
        const int cols = plane == 0 ? width : width / 2;
        for (int y = 0; y < rows; ++y)
        {
            std::uint8_t* line = raw->data[plane] + y * raw->linesize[plane];
            // A negative luma asks for noise; otherwise the picture is plain grey, as 128 is
            // neutral chroma.
            if (luma >= 0)
                std::memset(line, plane == 0 ? luma : 128, cols);
            else
                for (int x = 0; x < cols; ++x)
                    line[x] = static_cast<std::uint8_t>(random());
        }
    }
    frame->setPts(pts);
    frame->setTimeBase(timeBase);
    return frame;
}

std::shared_ptr<fpp::Frame> TestFrames::numberedPicture(int width, int height, int number, std::int64_t pts,
                                                        AVRational timeBase)
{
    auto frame = picture(width, height, 128, pts, timeBase);
    AVFrame* raw = frame->raw();
    // One bar per bit, lowest bit leftmost: number 5 starts bright, dark, bright. Columns left
    // over by the division stay grey. The picture must be at least NumberBand high and NumberBits
    // wide.
    const int block = width / NumberBits;
    for (int y = 0; y < NumberBand; ++y)
        for (int x = 0; x < block * NumberBits; ++x)
            raw->data[0][y * raw->linesize[0] + x] = (number >> (x / block)) & 1 ? 235 : 16;
    return frame;
}

std::shared_ptr<fpp::Frame> TestFrames::audio(int samples, std::int64_t pts, AVRational timeBase)
{
    auto frame = std::make_shared<fpp::Frame>(fpp::MediaType::Audio);
    AVFrame* raw = frame->raw();
    raw->nb_samples = samples;
    raw->format = AV_SAMPLE_FMT_FLTP;
    raw->sample_rate = 44100;
    av_channel_layout_default(&raw->ch_layout, 2);
    if (av_frame_get_buffer(raw, 32) < 0)
        throw std::runtime_error("av_frame_get_buffer failed");
    // The new buffer's content is undefined, so silence is written; planar format keeps each
    // channel in its own plane.
    for (int ch = 0; ch < 2; ++ch)
        std::memset(raw->data[ch], 0, sizeof(float) * samples);
    frame->setPts(pts);
    frame->setTimeBase(timeBase);
    return frame;
}
} // namespace PipelineTest
