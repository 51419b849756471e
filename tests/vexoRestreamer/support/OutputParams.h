#pragma once
// Output stream parameters as the pipeline start builds them from a camera's
// input parameters: a re-encoded video stream becomes H.264 yuv420p of at
// most 1280x720 with gop 12, a re-encoded audio stream AAC FLTP 44100 Hz
// stereo; a passed-through stream is a completed copy. Thread: any.
#include "vexoRestreamer/PipelineTypes.h"

extern "C"
{
#include <libavutil/rational.h>
}

namespace PipelineTest
{
class OutputParams
{
public:
    static VexoStreamer::SpParamsList make(const VexoStreamer::SpParamsList& input, bool reencodeVideo,
                                           bool reencodeAudio, int audioFrameSize = 1024);
    // One H.264 yuv420p video entry, as a camera or the pipeline announces it.
    static VexoStreamer::SpParamsList h264(int width, int height, int fps, AVRational timeBase);
    static std::shared_ptr<fpp::Parameters> first(const VexoStreamer::SpParamsList& list, int mediaType);
};
} // namespace PipelineTest
