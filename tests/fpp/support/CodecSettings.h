#pragma once
// Codec settings the tests share: the pipeline's decoder and low-latency
// H.264 encoder options, and H.264 encoder parameters.
#include "fpp/Options.h"
#include "fpp/VideoParameters.h"

#include <memory>

namespace fppTest
{
inline const fpp::Options DecoderOptions{{"threads", "1"}, {"thread_type", "slice"}};
inline const fpp::Options H264Options{{"threads", "1"}, {"thread_type", "slice"}, {"preset", "ultrafast"},
                                      {"crf", "30"},    {"tune", "zerolatency"},  {"profile", "main"}};

inline std::shared_ptr<fpp::VideoParameters> h264Params(int width, int height, AVRational timeBase)
{
    auto p = std::make_shared<fpp::VideoParameters>();
    p->setEncoder(AV_CODEC_ID_H264);
    p->setWidth(width);
    p->setHeight(height);
    p->setPixelFormat(AV_PIX_FMT_YUV420P);
    p->setFrameRate({25, 1});
    p->setGopSize(12);
    p->setTimeBase(timeBase);
    p->setSampleAspectRatio({1, 1});
    p->setStreamIndex(0);
    return p;
}
} // namespace fppTest
