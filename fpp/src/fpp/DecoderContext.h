#pragma once
// A decoder opened at construction: each decode sends one packet and returns
// every frame the decoder has ready (an empty packet drains it). A video
// decoder decodes into a FramePool that keeps few idle pictures.
// Thread: the one pipeline thread that owns it. Owner: that producer,
// through a std::shared_ptr.
#include "fpp/CodecContext.h"
#include "fpp/Frame.h"
#include "fpp/FramePool.h"
#include "fpp/Packet.h"

#include <list>
#include <memory>

namespace fpp
{
class DecoderContext : public CodecContext
{
public:
    DecoderContext(std::shared_ptr<Parameters> parameters, Options options = {});
    ~DecoderContext() override;

    std::list<Frame> decode(const Packet& packet);

    // The pictures of a video decoder (null for other media).
    std::shared_ptr<const FramePool> framePool() const { return m_framePool; }

    // Returned pictures a video decoder keeps for reuse.
    static constexpr std::size_t IdlePictures = 2;

protected:
    void prepare(AVCodecContext* context) override;

private:
    std::shared_ptr<FramePool> m_framePool;
};
} // namespace fpp
