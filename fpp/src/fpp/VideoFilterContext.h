#pragma once
// A video filter graph: a "buffer" source for frames of the parameters'
// size, pixel format and time base, and a "buffersink" held to that pixel
// format. Built at construction.
// Thread: the producer thread that made it. Owner: that producer.
#include "fpp/FilterContext.h"

namespace fpp
{
class VideoFilterContext : public FilterContext
{
public:
    VideoFilterContext(std::shared_ptr<Parameters> parameters, std::string description);

    // "VideoFltCtx: " + the filter description.
    std::string toString() const override;

protected:
    void initBufferSource() override;
    void initBufferSink() override;
};
} // namespace fpp
