#pragma once
// An encoder opened at construction: each encode sends one frame and returns
// every packet the encoder has ready, stamped with the parameters' stream
// index and the frame's time base.
// Thread: the one pipeline thread that owns it. Owner: that producer,
// through a std::shared_ptr.
#include "fpp/CodecContext.h"
#include "fpp/Frame.h"
#include "fpp/Packet.h"

#include <list>

namespace fpp
{
class EncoderContext : public CodecContext
{
public:
    EncoderContext(std::shared_ptr<Parameters> parameters, Options options = {});
    ~EncoderContext() override;

    std::list<Packet> encode(const Frame& frame);
    // At the end of the input: every packet the encoder still holds (its
    // look-ahead), stamped with the last frame's time base. The encoder
    // takes no frame afterwards.
    std::list<Packet> flush();

private:
    std::list<Packet> receivePackets(AVRational timeBase);
    AVRational m_lastTimeBase{0, 1};
};
} // namespace fpp
