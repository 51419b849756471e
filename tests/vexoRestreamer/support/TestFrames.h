#pragma once
// Decoded frames made in memory for stage tests: YUV 4:2:0 pictures (flat or
// noise) and planar float audio blocks. Thread: any.
#include "fpp/Frame.h"

#include <cstdint>
#include <memory>

namespace PipelineTest
{
class TestFrames
{
public:
    // A yuv420p picture; luma is the given value, or noise when value < 0.
    static std::shared_ptr<fpp::Frame> picture(int width, int height, int luma, std::int64_t pts,
                                               AVRational timeBase);
    // A flat grey picture that carries its number as the numbered test
    // camera's do: NumberBits blocks across its top NumberBand rows, white
    // for a 1 bit, lowest bit on the left (TestMedia::pictureNumbers reads
    // them back).
    static std::shared_ptr<fpp::Frame> numberedPicture(int width, int height, int number, std::int64_t pts,
                                                       AVRational timeBase);
    static constexpr int NumberBits = 16;
    static constexpr int NumberBand = 20;
    // A stereo fltp block of silence at 44100 Hz.
    static std::shared_ptr<fpp::Frame> audio(int samples, std::int64_t pts, AVRational timeBase);
};
} // namespace PipelineTest
