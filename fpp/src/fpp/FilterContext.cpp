/*
 * Runs frames through an FFmpeg filter graph described by a text. init() creates the graph and its
 * two end filters, parses the description between them and configures the result; it must succeed
 * before filter() is called. Each call then pushes one frame into the source and drains the sink,
 * so it can return no frame, one or several.
 */
#include "fpp/FilterContext.h"

#include "fpp/FFmpegException.h"
#include "fpp/Logger.h"

extern "C"
{
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace fpp
{
FilterContext::FilterContext(std::shared_ptr<Parameters> parameters, std::string description)
    : m_parameters(std::move(parameters)), m_description(std::move(description))
{
    setName("FilterContext");
}

FilterContext::~FilterContext()
{
    // The end filters belong to the graph: the graph frees them.
    m_bufferSink.reset();
    m_bufferSource.reset();
    m_outputs.reset();
    m_inputs.reset();
    m_graph.reset();
}

void FilterContext::init()
{
    AVFilterGraph* graph = avfilter_graph_alloc();
    if (!graph)
        throw FFmpegException("avfilter_graph_alloc failed", AVERROR(ENOMEM));
    m_graph.reset(graph, [](AVFilterGraph* g) { avfilter_graph_free(&g); });
    // Has to be set before filters are added to the graph.
    graph->nb_threads = 1;
    // Both end filters must exist before parsing, because the lists below point at them.
    initBufferSource();
    initBufferSink();

    // The lists are consumed by the parser; whatever it leaves is freed here.
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (!inputs)
        throw FFmpegException("fpp::FilterContext::initInputs failed", AVERROR(ENOMEM));
    // The names look swapped because they are seen from the description: its open output "out"
    // feeds the sink, and its open input "in" is fed by the source.
    inputs->name = av_strdup("out");
    inputs->filter_ctx = m_bufferSink.get();
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    AVFilterInOut* outputs = avfilter_inout_alloc();
    if (!outputs)
    {
        avfilter_inout_free(&inputs);
        throw FFmpegException("fpp::FilterContext::initOutputs failed", AVERROR(ENOMEM));
    }
    outputs->name = av_strdup("in");
    outputs->filter_ctx = m_bufferSource.get();
    outputs->pad_idx = 0;
    outputs->next = nullptr;

    const int parsed = avfilter_graph_parse_ptr(graph, m_description.c_str(), &inputs, &outputs, nullptr);
    // Freed before the result is checked, so a parse error that throws does not leak the lists.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    FPP_CHECK(parsed, "avfilter_graph_parse_ptr", "fpp::FilterContext::init");
    log(name(), LogLevel::Info, "Filter description: ", m_description);
    // Configuration checks the links and negotiates formats, so it comes after the whole graph is
    // parsed.
    FPP_CHECK(avfilter_graph_config(graph, nullptr), "avfilter_graph_config", "fpp::FilterContext::init");
}

std::list<Frame> FilterContext::filter(Frame frame)
{
    // KEEP_REF makes the source take its own reference and leaves the frame passed in intact.
    FPP_CHECK(av_buffersrc_add_frame_flags(m_bufferSource.get(), frame.raw(), AV_BUFFERSRC_FLAG_KEEP_REF),
              "av_buffersrc_add_frame_flags", "fpp::FilterContext::filter");
    std::list<Frame> frames;
    for (;;)
    {
        Frame output(m_parameters->type());
        const int result = av_buffersink_get_frame(m_bufferSink.get(), output.raw());
        // The sink has nothing more until another frame is pushed, or the stream has ended.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        if (result < 0)
            throw FFmpegException("av_buffersink_get_frame failed", result);
        output.setTimeBase(m_parameters->timeBase());
        frames.push_back(output);
    }
    return frames;
}
} // namespace fpp
