/*
 * Turns frames into packets with FFmpeg's send and receive calls. Both encode() and flush() send
 * first and then share one loop that collects whatever is ready, which may be nothing while the
 * encoder buffers frames.
 */
#include "fpp/EncoderContext.h"

#include "fpp/FFmpegException.h"
#include "fpp/Utils.h"

#include <stdexcept>

namespace fpp
{
EncoderContext::EncoderContext(std::shared_ptr<Parameters> parameters, Options options)
    : CodecContext(std::move(parameters))
{
    setName("EncCtx");
    if (!m_parameters->isEncoder())
        throw std::runtime_error("Encoder cannot be initialized with decoder parameters");
    init(std::move(options));
}

EncoderContext::~EncoderContext() = default;

std::list<Packet> EncoderContext::encode(const Frame& frame)
{
    const int sent = avcodec_send_frame(raw(), frame.raw());
    if (sent != 0)
        throw FFmpegException(utils::send_frame_error_text(sent), sent);
    // Kept for flush(), which has no frame to take a time base from.
    m_lastTimeBase = frame.timeBase();
    return receivePackets(frame.timeBase());
}

std::list<Packet> EncoderContext::flush()
{
    const int sent = avcodec_send_frame(raw(), nullptr);
    // The encoder was already flushed, so a repeated flush returns an empty list instead of
    // throwing.
    if (sent == AVERROR_EOF)
        return {};
    if (sent != 0)
        throw FFmpegException(utils::send_frame_error_text(sent), sent);
    return receivePackets(m_lastTimeBase);
}

std::list<Packet> EncoderContext::receivePackets(AVRational timeBase)
{
    std::list<Packet> packets;
    for (;;)
    {
        Packet packet(m_parameters->type());
        const int result = avcodec_receive_packet(raw(), packet.raw());
        // EAGAIN means the encoder wants another frame, EOF that it is drained; both end the loop
        // normally.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        if (result < 0)
            throw FFmpegException(utils::receive_packet_error_text(result), result);
        packet.setStreamIndex(static_cast<int>(m_parameters->streamIndex()));
        packet.setTimeBase(timeBase);
        packets.push_back(packet);
    }
    return packets;
}
} // namespace fpp
