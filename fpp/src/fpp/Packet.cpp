#include "fpp/Packet.h"

#include "fpp/FFmpegException.h"
#include "fpp/Utils.h"

#include <new>

namespace fpp
{
Packet::Packet(MediaType type) : MediaData(type)
{
    allocate();
    setName("Packet");
}

Packet::Packet(const Packet& other) : FFmpegObject<AVPacket>(other), MediaData(other.type())
{
    allocate();
    setName("Packet");
    ref(other);
}

Packet& Packet::operator=(const Packet& other)
{
    if (this == &other)
        return *this;
    av_packet_unref(m_data);
    m_data->pts = 0;
    m_data->dts = 0;
    ref(other);
    setType(other.type());
    return *this;
}

Packet::~Packet()
{
    av_packet_free(&m_data);
}

void Packet::allocate()
{
    m_data = av_packet_alloc();
    if (!m_data)
        throw std::bad_alloc();
    // A new packet carries time stamps 0, not FFmpeg's "no value".
    m_data->pts = 0;
    m_data->dts = 0;
}

void Packet::ref(const Packet& other)
{
    FPP_CHECK(av_packet_ref(m_data, other.m_data), "av_packet_ref", "fpp::Packet::ref");
    m_timeBase = other.m_timeBase;
}

std::string Packet::toString() const
{
    if (type() == MediaType::EndOfFile)
        return "EOF packet";
    return utils::media_type_to_string(type()) + " packet: " + (isKeyframe() ? "[I]" : "[_]") + ", " +
           std::to_string(m_data->size) + " bytes, dts " + utils::timestamp_to_string(m_data->dts) +
           ", pts " + utils::timestamp_to_string(m_data->pts) + ", duration " +
           std::to_string(m_data->duration) + ", time_base " + utils::rational_to_string(m_timeBase) +
           ", stream index " + std::to_string(m_data->stream_index);
}
} // namespace fpp
