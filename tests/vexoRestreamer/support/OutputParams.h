#pragma once
// Stream parameters for the stage tests: the output streams as the pipeline
// start builds them from a camera's input parameters (the pipeline's own
// rule: a re-encoded video stream becomes H.264 yuv420p of at most 1280x720
// with gop 12, a re-encoded audio stream AAC FLTP 44100 Hz stereo, here with
// a frame size; a passed-through stream is a completed copy), and entries made
// by hand. Thread: any.
#include "vexoRestreamer/PipelineTypes.h"

#include <initializer_list>
#include <memory>

extern "C"
{
#include <libavutil/rational.h>
}

namespace fpp
{
class VideoParameters;
class AudioParameters;
} // namespace fpp

namespace PipelineTest
{
class OutputParams
{
public:
    static VexoStreamer::SpParamsList make(const VexoStreamer::SpParamsList& input, bool reencodeVideo,
                                           bool reencodeAudio, int audioFrameSize = 1024);
    // One H.264 yuv420p video entry (gop 12), as a camera or the pipeline
    // announces it: alone, or in a list of its own.
    static std::shared_ptr<fpp::VideoParameters> h264Video(int width, int height, int fps,
                                                           AVRational timeBase);
    static VexoStreamer::SpParamsList h264(int width, int height, int fps, AVRational timeBase);
    // One AAC FLTP 44100 Hz stereo audio entry (time base 1/44100).
    static std::shared_ptr<fpp::AudioParameters> aac();
    static VexoStreamer::SpParamsList list(std::initializer_list<std::shared_ptr<fpp::Parameters>> entries);
    static std::shared_ptr<fpp::Parameters> first(const VexoStreamer::SpParamsList& list, int mediaType);
};
} // namespace PipelineTest
