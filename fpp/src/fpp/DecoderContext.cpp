#include "fpp/DecoderContext.h"

#include "fpp/FFmpegException.h"
#include "fpp/Logger.h"
#include "fpp/Utils.h"

#include <stdexcept>

namespace fpp
{
DecoderContext::DecoderContext(std::shared_ptr<Parameters> parameters, Options options)
    : CodecContext(std::move(parameters))
{
    setName("DecCtx");
    if (!m_parameters->isDecoder())
        throw std::runtime_error("Decoder cannot be initialized with encoder parameters");
    init(std::move(options));
}

DecoderContext::~DecoderContext() = default;

void DecoderContext::prepare(AVCodecContext* context)
{
    if (type() != MediaType::Video)
        return;
    m_framePool = std::make_shared<FramePool>(IdlePictures);
    m_framePool->install(context);
}

std::list<Frame> DecoderContext::decode(const Packet& packet)
{
    AVCodecContext* context = raw();
    const int sent = avcodec_send_packet(context, packet.raw());
    // A refused packet is logged as an error, unless the caller keeps
    // FFmpeg's failures to say them itself (a live stream that lost
    // datagrams, or whose sender began again, counts them in its warnings).
    if (sent != 0 && !Logger::keptByCapture(name() + ": " + utils::send_packet_error_text(sent)))
        log(name(), LogLevel::Error, utils::send_packet_error_text(sent));

    std::list<Frame> frames;
    for (;;)
    {
        Frame frame(m_parameters->type());
        const int result = avcodec_receive_frame(context, frame.raw());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        if (result < 0)
            throw FFmpegException(utils::receive_frame_error_text(result), result);
        frame.setTimeBase(m_parameters->timeBase());
        frame.raw()->pict_type = AV_PICTURE_TYPE_NONE;
        frames.push_back(frame);
    }
    return frames;
}
} // namespace fpp
