/*
 * Scales video frames from one size and pixel format to another. The constructor builds the scaler
 * once from both parameter sets; scale() makes a target with createFrame() and fills it through
 * scaleInto(), which callers can also use with their own buffer. Each frame is checked with fits()
 * first, because the scaler is bound to the input size it was made for.
 */
#include "fpp/RescaleContext.h"

#include "fpp/FFmpegException.h"
#include "fpp/Logger.h"
#include "fpp/VideoParameters.h"

#include <stdexcept>
#include <string>

namespace fpp
{
RescaleContext::RescaleContext(IOParams params)
    : m_input(std::move(params.first)), m_output(std::move(params.second))
{
    setName("Rescaler");
    const auto in = std::static_pointer_cast<VideoParameters>(m_input);
    const auto out = std::static_pointer_cast<VideoParameters>(m_output);
    // sws_getContext returns null for a conversion it cannot do. The holder then stays empty and
    // the first scaleInto() throws from raw().
    reset(sws_getContext(in->width(), in->height(), static_cast<AVPixelFormat>(in->pixelFormat()),
                         out->width(), out->height(), static_cast<AVPixelFormat>(out->pixelFormat()),
                         SWS_BICUBIC, nullptr, nullptr, nullptr));
    log(name(), LogLevel::Info, "Inited from [", in->width(), "x", in->height(), ", ", in->pixelFormat(),
        "] to [", out->width(), "x", out->height(), ", ", out->pixelFormat(), "]");
}

Frame RescaleContext::createFrame() const
{
    const auto out = std::static_pointer_cast<VideoParameters>(m_output);
    Frame frame(out->type());
    frame.raw()->width = out->width();
    frame.raw()->height = out->height();
    frame.raw()->format = out->pixelFormat();
    // Size and format must be set before this call, which derives the planes and line sizes from
    // them.
    FPP_CHECK(av_frame_get_buffer(frame.raw(), 32), "av_frame_get_buffer",
              "fpp::RescaleContext::createFrame");
    return frame;
}

bool RescaleContext::fits(const Frame& frame) const
{
    const auto in = std::static_pointer_cast<VideoParameters>(m_input);
    const AVFrame* raw = frame.raw();
    return raw->width == in->width() && raw->height == in->height() && raw->format == in->pixelFormat();
}

void RescaleContext::scaleInto(const Frame& frame, std::uint8_t* const data[], const int linesize[])
{
    // Fetched first, so a missing scaler is reported ahead of a frame that does not fit.
    SwsContext* scaler = raw();
    if (!fits(frame))
    {
        const auto in = std::static_pointer_cast<VideoParameters>(m_input);
        throw std::invalid_argument("Rescaler: a frame of " + std::to_string(frame.raw()->width) + "x" +
                                    std::to_string(frame.raw()->height) + ", " +
                                    std::to_string(frame.raw()->format) + " does not fit the input " +
                                    std::to_string(in->width()) + "x" + std::to_string(in->height()) + ", " +
                                    std::to_string(in->pixelFormat()));
    }
    // Hands over the whole picture as one slice from row 0; the result is the number of rows
    // written.
    const int rows =
        sws_scale(scaler, frame.raw()->data, frame.raw()->linesize, 0, frame.raw()->height, data, linesize);
    if (rows <= 0)
        throw FFmpegException("sws_scale failed", rows);
}

Frame RescaleContext::scale(Frame frame)
{
    Frame output = createFrame();
    scaleInto(frame, output.raw()->data, output.raw()->linesize);
    // Copies the timestamps and other metadata but not the size, format or pixels. The time base
    // is then taken from the input parameters.
    av_frame_copy_props(output.raw(), frame.raw());
    output.setTimeBase(m_input->timeBase());
    return output;
}
} // namespace fpp
