#pragma once
// A decoder opened at construction: each decode sends one packet and returns
// every frame the decoder has ready (an empty packet drains it).
// Thread: the one pipeline thread that owns it. Owner: that producer,
// through a std::shared_ptr.
#include "fpp/CodecContext.h"
#include "fpp/Frame.h"
#include "fpp/Packet.h"

#include <list>

namespace fpp
{
class DecoderContext : public CodecContext
{
public:
    DecoderContext(std::shared_ptr<Parameters> parameters, Options options = {});
    ~DecoderContext() override;

    std::list<Frame> decode(const Packet& packet);
};
} // namespace fpp
