#pragma once
// Runs one named bit-stream filter (such as "dump_extra") over the packets
// of a stream described by the parameters given at construction.
// Thread: the producer or consumer thread that made it. Owner: that stage.
#include "fpp/Packet.h"
#include "fpp/Parameters.h"
#include "fpp/SharedFFmpegObject.h"

#include <memory>
#include <string_view>

namespace fpp
{
class BitStreamFilterContext : public SharedFFmpegObject<AVBSFContext>
{
public:
    BitStreamFilterContext(std::shared_ptr<Parameters> parameters, std::string_view filterName);

    // Exactly one filtered packet per packet.
    Packet filter(Packet packet);
};
} // namespace fpp
