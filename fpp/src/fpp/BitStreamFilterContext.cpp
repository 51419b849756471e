/*
 * Passes packets one at a time through an FFmpeg filter that is looked up by name and set up from
 * stream parameters. The result takes over the media type and time base of the packet sent in.
 */
#include "fpp/BitStreamFilterContext.h"

#include "fpp/FFmpegException.h"

#include <string>

namespace fpp
{
BitStreamFilterContext::BitStreamFilterContext(std::shared_ptr<Parameters> parameters,
                                               std::string_view filterName)
{
    setName("BSFContext");
    const std::string name(filterName);
    const AVBitStreamFilter* filter = av_bsf_get_by_name(name.c_str());
    if (!filter)
        throw FFmpegException("no such bitstream filter exists: " + name, 0);
    AVBSFContext* context = nullptr;
    FPP_CHECK(av_bsf_alloc(filter, &context), "::av_bsf_alloc",
              "fpp::BitStreamFilterContext::BitStreamFilterContext");
    reset(context);
    // The input parameters and time base must be in place before av_bsf_init, which reads them to
    // set up the filter.
    parameters->initCodecpar(context->par_in);
    context->time_base_in = parameters->timeBase();
    FPP_CHECK(av_bsf_init(context), "::av_bsf_init", "fpp::BitStreamFilterContext::BitStreamFilterContext");
}

Packet BitStreamFilterContext::filter(Packet packet)
{
    AVBSFContext* context = raw();
    Packet result(packet.type());
    result.setTimeBase(packet.timeBase());
    FPP_CHECK(av_bsf_send_packet(context, packet.raw()), "::av_bsf_send_packet",
              "fpp::BitStreamFilterContext::filter");
    // Needing more input (EAGAIN) is negative too, so a filter that holds a packet back makes this
    // throw.
    FPP_CHECK(av_bsf_receive_packet(context, result.raw()), "::av_bsf_receive_packet",
              "fpp::BitStreamFilterContext::filter");
    return result;
}
} // namespace fpp
