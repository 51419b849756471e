/*
 * Supplies the two ends of a video filter graph: a source described to FFmpeg by an argument
 * string made from the video parameters, and a sink limited to the same pixel format. Both filters
 * are created inside m_graph, which owns them; the members only point at them and must not be used
 * after the graph is gone.
 */
#include "fpp/VideoFilterContext.h"

#include "fpp/FFmpegException.h"
#include "fpp/Logger.h"
#include "fpp/VideoParameters.h"

#include <cstdio>

extern "C"
{
#include <libavutil/opt.h>
}

namespace fpp
{
namespace
{
// End filters live in their graph, which frees them.
void keepInGraph(AVFilterContext*) {}
} // namespace

VideoFilterContext::VideoFilterContext(std::shared_ptr<Parameters> parameters, std::string description)
    : FilterContext(std::move(parameters), std::move(description))
{
    setName("VideoFltCtx");
    // Called here because virtual calls made in the base constructor would not reach the overrides
    // of this class.
    init();
}

std::string VideoFilterContext::toString() const
{
    return name() + ": " + m_description;
}

void VideoFilterContext::initBufferSource()
{
    const auto video = std::static_pointer_cast<VideoParameters>(m_parameters);
    char args[512] = {};
    // The pixel format goes in as its number: 1280x720 in yuv420p (0) starts
    // "video_size=1280x720:pix_fmt=0".
    std::snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                  video->width(), video->height(), video->pixelFormat(), video->timeBase().num,
                  video->timeBase().den, video->sampleAspectRatio().num, video->sampleAspectRatio().den);
    AVFilterContext* source = nullptr;
    FPP_CHECK(avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                           m_graph.get()),
              "avfilter_graph_create_filter", "fpp::VideoFilterContext::initBufferSource");
    // Without the empty deleter the pointer would delete a filter that the graph frees as well.
    m_bufferSource.reset(source, keepInGraph);
    log(name(), LogLevel::Info, "Filter in inited with args: ", args);
}

void VideoFilterContext::initBufferSink()
{
    AVFilterContext* sink = nullptr;
    FPP_CHECK(avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                           m_graph.get()),
              "avfilter_graph_create_filter", "fpp::VideoFilterContext::initBufferSink");
    m_bufferSink.reset(sink, keepInGraph);
    const AVPixelFormat formats[] = {static_cast<AVPixelFormat>(m_parameters->raw()->format),
                                     AV_PIX_FMT_NONE};
    // The size covers the first entry only, so the closing AV_PIX_FMT_NONE is not passed on. The
    // child search is needed because the option belongs to the filter's private data.
    FPP_CHECK(av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t*>(formats), sizeof(formats[0]),
                             AV_OPT_SEARCH_CHILDREN),
              "av_opt_set_bin", "fpp::VideoFilterContext::initBufferSink");
}
} // namespace fpp
