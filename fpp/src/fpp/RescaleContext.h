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

    // One converted frame with the input's properties and time base.
    Frame scale(Frame frame);
    // An empty frame with buffers of the output size and format.
    Frame createFrame() const;

private:
    std::shared_ptr<Parameters> m_input;
    std::shared_ptr<Parameters> m_output;
};
} // namespace fpp
