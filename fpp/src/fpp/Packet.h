#pragma once
// One compressed packet: an FFmpeg packet (allocated with av_packet_alloc,
// time stamps 0 when new), its media type and the time base of its time
// stamps. Copies share the buffer through FFmpeg's reference counting.
// Thread: one at a time; after it is handed on as a shared pointer to const
// it is only read. Owner: whoever holds it (pipeline stages share it).
#include "fpp/FFmpegObject.h"
#include "fpp/MediaData.h"

#include <cstdint>

extern "C"
{
#include <libavcodec/packet.h>
}

namespace fpp
{
class Packet : public FFmpegObject<AVPacket>, public MediaData
{
public:
    explicit Packet(MediaType type);
    Packet(const Packet& other);
    Packet& operator=(const Packet& other);
    ~Packet() override;

    std::string toString() const override;

    // A new reference to the other's buffer; takes its time base, not its type.
    void ref(const Packet& other);

    std::int64_t pts() const { return m_data->pts; }
    std::int64_t dts() const { return m_data->dts; }
    std::int64_t duration() const { return m_data->duration; }
    bool isKeyframe() const { return (m_data->flags & AV_PKT_FLAG_KEY) != 0; }
    std::int64_t streamIndex() const { return m_data->stream_index; }
    AVRational timeBase() const { return m_timeBase; }

    void setPts(std::int64_t pts) { m_data->pts = pts; }
    void setDts(std::int64_t dts) { m_data->dts = dts; }
    void setDuration(std::int64_t duration) { m_data->duration = duration; }
    void setPos(std::int64_t pos) { m_data->pos = pos; }
    void setStreamIndex(int index) { m_data->stream_index = index; }
    void setTimeBase(AVRational timeBase) { m_timeBase = timeBase; }

private:
    void allocate();

    AVRational m_timeBase{0, 1};
};
} // namespace fpp
