#pragma once
// Converts video frames of the input parameters' size and pixel format into
// frames of the output parameters' (bicubic scaling).
// Thread: the producer thread that made it. Owner: that producer.
#include "fpp/Frame.h"
#include "fpp/IOParams.h"
#include "fpp/SharedFFmpegObject.h"

namespace fpp
{
class RescaleContext : public SharedFFmpegObject<SwsContext>
{
public:
    explicit RescaleContext(IOParams params);

    // One converted frame with the input's properties and time base. A frame
    // of another size or pixel format than the input parameters' throws
    // std::invalid_argument (the scaler would read past it); a failed
    // conversion throws FFmpegException.
    Frame scale(Frame frame);
    // The same into caller-owned planes of the output size and format (a
    // reused buffer); no properties are copied.
    void scaleInto(const Frame& frame, std::uint8_t* const data[], const int linesize[]);
    // Whether the frame has the input parameters' size and pixel format.
    bool fits(const Frame& frame) const;
    // An empty frame with buffers of the output size and format.
    Frame createFrame() const;

private:
    std::shared_ptr<Parameters> m_input;
    std::shared_ptr<Parameters> m_output;
};
} // namespace fpp
