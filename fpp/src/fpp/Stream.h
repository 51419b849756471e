#pragma once
// One stream of a format context with its parameters. Stamps every packet
// that passes through its context with the stream's time base, fills in a
// missing duration and adds it to the parameters' duration. The FFmpeg
// stream belongs to its format context and is valid while that is open.
// Thread: the thread that owns the format context. Owner: the format
// context; its parameters are shared with the pipeline stages.
#include "fpp/FFmpegObject.h"
#include "fpp/MediaData.h"
#include "fpp/Packet.h"
#include "fpp/Parameters.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace fpp
{
class Stream : public FFmpegObject<AVStream>, public MediaData
{
public:
    // A stream of an input context: parameters read from the stream.
    explicit Stream(AVStream* stream);
    // A stream of an output context: the parameters are written into it.
    Stream(AVStream* stream, std::shared_ptr<Parameters> params);

    std::string toString() const override;

    AVCodecParameters* codecpar() const;
    void stampPacket(Packet& packet);
    bool timeIsOver() const;
    // The dts of the last stamped packet in the stream's time base
    // (AV_NOPTS_VALUE before the first one).
    std::int64_t lastDts() const { return m_lastDts; }

    std::shared_ptr<Parameters> parameters;

private:
    std::int64_t defaultDuration() const;

    std::int64_t m_startMs = 0;
    std::int64_t m_endMs = std::numeric_limits<std::int64_t>::max();
    std::int64_t m_lastDts = AV_NOPTS_VALUE;
};
} // namespace fpp
